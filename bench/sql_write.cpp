// Whole-program run of the SQL writer for timing: a delimited price list read,
// mapped, cleaned and written as upload files, as an import run does it.
//   sql_write <price list.csv> <output folder> [NumTov]
// With SQL_WRITE_TIME_WRITER set it also reports the writer's own share.
// Columns: 1 article, 2 name, 3 description, 4 price, 5 quantity, 6 category.
#include "kestrel/core/price_list.h"
#include "kestrel/core/price_list_mapping.h"
#include "kestrel/core/sql_writer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: sql_write <price list.csv> <output folder> [NumTov]\n");
        return 2;
    }
    using namespace kestrel;
    try {
        const auto start = std::chrono::steady_clock::now();
        PriceListOptions options;
        options.InputFile = argv[1];
        options.NomLastStr = "2000000";
        auto rows = OpenPriceList(kestrel::InputKind::Text, options);

        ColumnMapSettings table;  // default labels, in the field list's order
        table.SetCell(1, 1, "1");   // Артикул
        table.SetCell(1, 2, "2");   // Наименование
        table.SetCell(1, 3, "3");   // Описание
        table.SetCell(1, 5, "5");   // Количество
        table.SetCell(1, 6, "4");   // Цена 1
        table.SetCell(1, 11, "6");  // ID категории (closes the statement)
        const ColumnMapping mapping(table.Rows());
        const CleaningOptions cleaning{"", RunMode::Interactive};

        SqlWriterSettings settings;
        settings.numTov = argc == 4 ? argv[3] : "100";
        settings.statusSklad = "игнорировать";
        SqlWriter writer(argv[2], settings, RunMode::Interactive);
        writer.OpenFirstFile();
        // The writer's share is timed only when asked: two clock readings a
        // product are a cost of their own.
        const bool timeWriter = std::getenv("SQL_WRITE_TIME_WRITER") != nullptr;
        std::chrono::steady_clock::duration writing{};  // spent in the writer
        // As an import run without pictures builds the products: by threads,
        // beside the writing.
        BuiltRows built(*rows, mapping, cleaning, writer.Settings(), writer.Mode());
        while (built.Next()) {
            if (!timeWriter) {
                writer.AddBuilt(built.Product());
                continue;
            }
            const auto before = std::chrono::steady_clock::now();
            writer.AddBuilt(built.Product());
            writing += std::chrono::steady_clock::now() - before;
        }
        const auto before = std::chrono::steady_clock::now();
        writer.FinishRun(writer.ProductsWritten() > 0);
        writing += std::chrono::steady_clock::now() - before;
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double writerSeconds = std::chrono::duration<double>(writing).count();
        std::printf("products=%d files=%d seconds=%.3f products_per_second=%.0f writer_seconds=%.3f "
                    "writer_products_per_second=%.0f\n",
                    writer.ProductsWritten(), writer.FilesCreated(), seconds, writer.ProductsWritten() / seconds,
                    writerSeconds, writer.ProductsWritten() / writerSeconds);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    return 0;
}
