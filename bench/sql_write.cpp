// Whole-program run of the SQL writer for timing: a delimited price list read,
// mapped, cleaned and written as upload files, as an import run does it.
//   sql_write <price list.csv> <output folder> [NumTov]
// Columns: 1 article, 2 name, 3 description, 4 price, 5 quantity, 6 category.
// The last line is set to the largest row number, so the whole list is read
// (a run's default stops a text list at line 10 000); the line count read and
// the products written are printed, and a list that was not read to its end
// fails.
#include "kestrel/core/readers/price_list_text.h"
#include "kestrel/core/readers/price_list_mapping.h"
#include "kestrel/core/sql/sql_writer.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <limits>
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
        options.NomLastStr = std::to_string(std::numeric_limits<int>::max());
        auto rows = OpenTextPriceList(options);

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
        // As an import run without pictures builds the products: by threads,
        // beside the writing.
        BuiltRows built(*rows, mapping, cleaning, writer.Settings(), writer.Mode(), 0, {}, &writer.Files());
        int rowsBuilt = 0;
        while (built.Next()) {
            writer.AddBuilt(built.Product());
            ++rowsBuilt;
        }
        writer.FinishRun(writer.ProductsWritten() > 0);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("lines=%d products=%d files=%d seconds=%.3f products_per_second=%.0f\n", rows->RowCount(),
                    writer.ProductsWritten(), writer.FilesCreated(), seconds, writer.ProductsWritten() / seconds);
        if (rows->LinesLeftUnread() || rowsBuilt != rows->RowCount()) {
            std::fprintf(stderr, "error: the list was read to line %d of %d\n", rowsBuilt, rows->RowCount());
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    return 0;
}
