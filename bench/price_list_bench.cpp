// Inner loops of the price-list readers: splitting a line, cleaning values,
// mapping a row.
#include "kestrel/core/readers/price_list.h"
#include "kestrel/core/readers/price_list_mapping.h"
#include "kestrel/core/readers/price_list_split.h"
#include "kestrel/core/readers/value_cleaning.h"
#include "platform/workbook/workbook.h"

#include <benchmark/benchmark.h>

namespace {

// Ten fields parted by semicolons; some also hold commas or quotes, so the conversion to comma
// text has to keep those apart from the separators.
const std::string kLine =
    "A0012345;Стул офисный со спинкой \"Комфорт\";Мягкое сиденье, подлокотники;Подробно;12;1 250,50;1 100;"
    "990,5;0;17";

void BM_SplitPriceLine(benchmark::State& state) {
    std::vector<std::string> fields;
    for (auto _ : state) {
        // Converting is timed along with splitting here, while BM_CountFields converts once before
        // its loop and times the count alone. The vector is declared outside the loop so that its
        // storage can be reused.
        kestrel::SplitPriceLine(kestrel::ConvertDelimitedLine(kLine, true), fields);
        benchmark::DoNotOptimize(fields.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SplitPriceLine);

void BM_CountFields(benchmark::State& state) {
    const std::string line = kestrel::ConvertDelimitedLine(kLine, true);
    for (auto _ : state) benchmark::DoNotOptimize(kestrel::CountCommaTextFields(line));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CountFields);

void BM_CleanName(benchmark::State& state) {
    const kestrel::CleaningOptions options{"1", kestrel::RunMode::Interactive};
    for (auto _ : state) {
        auto v = kestrel::CleanValue("Наименование", "Стул офисный со спинкой \"Комфорт\" & <подлокотники>", options);
        benchmark::DoNotOptimize(v.value.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CleanName);

void BM_CleanPrice(benchmark::State& state) {
    const kestrel::CleaningOptions options{"1", kestrel::RunMode::Interactive};
    for (auto _ : state) {
        // The sample has both a space between thousands and a decimal comma.
        auto v = kestrel::CleanValue("Цена_1", "1 250,50", options);
        benchmark::DoNotOptimize(v.value.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CleanPrice);

void BM_MapRow(benchmark::State& state) {
    kestrel::ColumnMapSettings table;
    // Row r names column r, so the ten columns of kLine are mapped one to one.
    for (int r = 1; r <= 10; ++r) table.SetCell(1, r, std::to_string(r));
    const kestrel::ColumnMapping mapping(table.Rows());
    const kestrel::CleaningOptions options{"1", kestrel::RunMode::Interactive};
    std::vector<std::string> lines(1024, kestrel::ConvertDelimitedLine(kLine, true));
    std::vector<kestrel::MappedValue> values;
    for (auto _ : state) {
        // Reading uses the rows up, so each iteration needs a new reader. Its construction is kept
        // out of the timing, but its destruction at the end of the body is timed.
        state.PauseTiming();
        auto rows = kestrel::MakeLinePriceList(lines, 50, kestrel::RunMode::Interactive);
        state.ResumeTiming();
        while (rows->Next()) {
            kestrel::MapCurrentRow(mapping, *rows, options, values);
            benchmark::DoNotOptimize(values.data());
        }
    }
    // One iteration maps all 1024 lines, so the rate is per row.
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_MapRow);

void BM_NumberText(benchmark::State& state) {
    double v = 1250.5;
    for (auto _ : state) {
        benchmark::DoNotOptimize(platform::FormatNumberText(v));
        // The step varies the decimals (1250.5, 1250.75, 1251, 1251.25), and 0.25 is exact in
        // binary, so no rounding error builds up at these sizes.
        v += 0.25;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NumberText);

}  // namespace

BENCHMARK_MAIN();
