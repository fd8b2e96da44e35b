// Inner loops of the SQL writer: a value as a Windows-1251 literal, and one
// product statement written into an upload file.
#include "kestrel/core/sql/sql_literal.h"
#include "kestrel/core/sql/sql_writer.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

namespace {

void BM_LiteralCyrillic(benchmark::State& state) {
    // Cyrillic text with entities in it; a Cyrillic letter takes two bytes in this UTF-8 source.
    const std::string value = "Стул офисный со спинкой &quot;Комфорт&quot; и подлокотниками";
    std::string out;
    for (auto _ : state) {
        // clear() keeps the capacity, so after the first passes the loop measures the conversion
        // and not the growth of the string.
        out.clear();
        kestrel::AppendSqlLiteralUtf8(out, value, platform::Unmappable::NumericReference);
        benchmark::DoNotOptimize(out.data());
    }
    // The rate counts UTF-8 input bytes, not the shorter Windows-1251 output.
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(value.size()));
}
BENCHMARK(BM_LiteralCyrillic);

void BM_LiteralAscii(benchmark::State& state) {
    // ASCII only, with two quotes and one backslash among ordinary characters.
    const std::string value = "A0012345-XL/black \"pro\" \\ 1250.50";
    std::string out;
    for (auto _ : state) {
        out.clear();
        kestrel::AppendSqlLiteralUtf8(out, value);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(value.size()));
}
BENCHMARK(BM_LiteralAscii);

// Products of six fields with two pictures each, 100 to a file.
void BM_WriteProduct(benchmark::State& state) {
    namespace fs = std::filesystem;
    // The process id keeps two runs at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("sql_writer_bench_" + std::to_string(getpid()));
    fs::create_directories(dir);
    {
        // The inner block destroys the writer before the folder beneath it is removed.
        kestrel::SqlWriterSettings settings;
        kestrel::SqlWriter writer(dir, settings, kestrel::RunMode::Interactive);
        writer.OpenFirstFile();
        const std::vector<kestrel::SqlField> fields = {
            {"Артикул", "A0012345"},
            {"Наименование", "Стул офисный со спинкой &quot;Комфорт&quot;"},
            {"Описание", "Мягкое сиденье.<br>Подлокотники"},
            {"Количество", "12"},
            {"Цена_1", "1250.50"},
            {"ID_категории", "17"},
        };
        const std::vector<std::string> pictures = {"A0012345_1", "A0012345_2"};
        // Returns a copy of the list on each call, so that copy is part of the time measured
        // whenever the writer asks for pictures.
        const kestrel::PictureLookup lookup = [&](const std::string&) { return pictures; };
        for (auto _ : state) writer.WriteProduct(fields, lookup);
        // Runs after the loop has stopped the timer, so closing the run is not counted.
        writer.FinishRun(true);
    }
    fs::remove_all(dir);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteProduct);

}  // namespace

BENCHMARK_MAIN();
