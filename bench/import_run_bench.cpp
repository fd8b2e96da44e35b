// The whole import run over a 100 000-row delimited price list (local
// delivery, no pictures, no preview) next to the pieces it drives:
//   BM_WriterOnly      the SQL writer alone, on the rows already mapped and cleaned;
//   BM_ReadMapWrite    the reader, the mapping and the writer in a bare loop;
//   BM_WholeRun        preparation plus DoProcess on a run's handle, its
//                      progress kept there as in the window's run.
// What the run adds is BM_WholeRun against BM_ReadMapWrite.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "kestrel/core/run/import_run.h"
#include "kestrel/core/readers/price_list.h"
#include "kestrel/core/readers/price_list_mapping.h"
#include "kestrel/core/stage/run_presenters.h"
#include "kestrel/core/run/run_stage_settings.h"
#include "kestrel/core/sql/sql_writer.h"
#include "kestrel/core/readers/value_cleaning.h"
#include "kestrel/core/run/run_start.h"
#include "kestrel/core/run/run_checks.h"
#include "kestrel/core/steps/run_steps.h"
#include "platform/text/cp1251.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrel;

constexpr int kRows = 100000;

struct Fixture {
    fs::path dir;
    fs::path input;
    fs::path out;
    KestrelSettings settings;

    Fixture() {
        dir = fs::temp_directory_path() / ("import_run_bench_" + std::to_string(::getpid()));
        fs::create_directories(dir / "out");
        input = dir / "price.csv";
        out = dir / "out";
        std::ofstream f(input, std::ios::binary);
        for (int i = 1; i <= kRows; ++i) {
            f << platform::ToCp1251("A" + std::to_string(i) + ";Стул офисный \"Комфорт\" №" + std::to_string(i) +
                                    ";Мягкое сиденье, подлокотники;12;1 250,50;" + std::to_string(i % 40) + "\r\n");
        }
        settings.InputFile = input.string();
        settings.OutFolder = out.string();
        settings.ImportOrder = true;
        settings.ReadBefore = false;
        settings.NomFirstStr = "1";
        settings.NomLastStr = std::to_string(kRows);
        settings.NumTov = "1000";
        settings.StatusSklad = "снимать с продаж";
        const char* columns[] = {"1", "2", "3", "", "4", "5", "", "", "", "", "6"};
        for (int r = 1; r <= ColumnMapSettings::kRows; ++r) settings.ColumnMapSettings.SetCell(1, r, columns[r - 1]);
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    SqlWriterSettings WriterSettings() const { return SqlWriterSettingsOf(settings, false); }

    std::unique_ptr<PriceListRows> OpenInput() const {
        return OpenTextPriceList(PriceListOptionsOf(settings, RunMode::Interactive));
    }
};

Fixture& Shared() {
    static Fixture f;
    return f;
}

// What a window shows of the run: nothing here. The progress goes into the
// run's handle, as in the window's run, whose timer reads it from there.
class QuietBoxes : public RunBoxes {
public:
    void Error(const std::string&, const std::string&) override {}
    void Info(const std::string&, const std::string&) override {}
    bool Ask(const std::string&, const std::string&) override { return false; }
    void Failure(const std::string& text) override { throw std::runtime_error(text); }
    void OpenFolder(const std::filesystem::path&) override {}
    void Status(const std::string&) override {}
    void Progress(int position, int) override { benchmark::DoNotOptimize(position); }
    void TrayHint(const std::string&) override {}
};

void BM_WriterOnly(benchmark::State& state) {
    Fixture& f = Shared();
    // The rows mapped and cleaned once, outside the timing.
    std::vector<std::vector<SqlField>> products;
    {
        auto rows = f.OpenInput();
        const ColumnMapping mapping(f.settings.ColumnMapSettings.Rows());
        std::vector<MappedValue> values;
        while (rows->Next()) {
            MapCurrentRow(mapping, *rows, CleaningOptions{}, values);
            std::vector<SqlField> fields;
            for (auto& v : values) fields.push_back({v.key, v.value});
            products.push_back(std::move(fields));
        }
    }
    for (auto _ : state) {
        SqlWriter writer(f.out, f.WriterSettings(), RunMode::Interactive);
        writer.OpenFirstFile();
        for (const auto& p : products) writer.WriteProduct(p);
        writer.FinishRun(true);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_WriterOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadMapWrite(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        SqlWriter writer(f.out, f.WriterSettings(), RunMode::Interactive);
        writer.OpenFirstFile();
        auto rows = f.OpenInput();
        const ColumnMapping mapping(f.settings.ColumnMapSettings.Rows());
        std::vector<MappedValue> values;
        while (rows->Next()) {
            MapCurrentRow(mapping, *rows, CleaningOptions{}, values);
            writer.WriteProduct(values);
        }
        writer.FinishRun(writer.ProductsWritten() > 0);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ReadMapWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WholeRun(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        PreparationInput in;
        in.settings = f.settings;
        QuietBoxes boxes;
        RunControl control(std::move(in), std::make_shared<BoxPresenter>(boxes));
        RunSteps steps;
        const std::string report = PrepareVarsAndStart(control, steps.hooks);
        if (!report.empty()) state.SkipWithError(report.c_str());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_WholeRun)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
