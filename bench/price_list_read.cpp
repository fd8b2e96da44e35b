// Reads and maps a whole price list, for whole-program timing and peak memory:
//   price_list_read xls|txt <file>
// prints the row count, the seconds taken and the rows per second. A text list
// is read to its last line (a run's default stops it at line 10 000).
#include "kestrel/core/readers/price_list.h"
#include "kestrel/core/readers/price_list_mapping.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <limits>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: price_list_read xls|txt <file>\n");
        return 2;
    }
    using namespace kestrel;
    try {
        const auto start = std::chrono::steady_clock::now();
        PriceListOptions options;
        options.InputFile = argv[2];
        options.NomLastStr = std::string(argv[1]) == "txt" ? std::to_string(std::numeric_limits<int>::max()) : "";
        auto rows = OpenPriceList(InputKindOf("." + std::string(argv[1])), options);
        ColumnMapSettings table;
        for (int r = 1; r <= 10; ++r) table.SetCell(1, r, std::to_string(r));
        table.SetCell(0, 10, "ID категории");  // ten columns: the category is the tenth
        table.SetCell(0, 11, "Цена 5");
        const ColumnMapping mapping(table.Rows());
        const CleaningOptions cleaning{"1", RunMode::Interactive};
        std::vector<MappedValue> values;
        std::size_t bytes = 0;
        int count = 0;
        while (rows->Next()) {
            MapCurrentRow(mapping, *rows, cleaning, values);
            for (const auto& v : values) bytes += v.value.size();
            ++count;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("rows=%d columns=%d value_bytes=%zu seconds=%.3f rows_per_second=%.0f\n", count,
                    rows->ColumnCount(), bytes, seconds, count / seconds);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    return 0;
}
