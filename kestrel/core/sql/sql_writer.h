// The SQL files of an import run: "upload_N.sql" with the product statements for
// the store's tables, split every NumTov products. The loader script on the
// store runs them file by file, cutting each file at every ";" followed by CR.
// The writer joins the statement builder (a product's text) and the upload
// files (split, heads, tail).
#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kestrel/core/sql/built_rows.h"
#include "kestrel/core/readers/column_map.h"
#include "kestrel/core/readers/price_list_mapping.h"
#include "kestrel/core/readers/run_mode.h"
#include "kestrel/core/sql/sql_write_error.h"
#include "kestrel/core/sql/sql_writer_settings.h"
#include "kestrel/core/sql/statement_builder.h"
#include "kestrel/core/sql/upload_files.h"

namespace kestrel {

// One taking-part mapping row of a price-list row: the field key ("Артикул",
// "Цена_1", ...) and its cleaned value (UTF-8).
struct SqlField {
    std::string key;
    std::string value;
};

class SqlWriter {
public:
    // outFolder: the staging folder of an FTP run or the output folder.
    // Throws SqlWriteError when NumTov is not an integer.
    SqlWriter(std::filesystem::path outFolder, const SqlWriterSettings& settings, RunMode runMode);
    SqlWriter(const SqlWriter&) = delete;
    // Throws SqlWriteError when NumTov is not an integer, as the constructor
    // would.
    static void CheckSettings(const SqlWriterSettings& settings);
    SqlWriter& operator=(const SqlWriter&) = delete;

    // Starts "upload_0.sql". A file that would replace one of the previous
    // run's is written under a temporary name (its name plus ".part") and
    // takes its own name only when the run is committed; a file whose name is
    // free is written under it. A run that fails or is stopped deletes what it
    // wrote, so the folder holds the previous run's files as they were.
    void OpenFirstFile();

    // Writes one product. `fields` are the taking-part mapping rows of one
    // price-list row in mapping order; the last one closes the statement. A
    // field whose value is blank counts as a blank cell (an update keeps the
    // store's price for it).
    // `pictures` is asked once, at the article's row, for a non-blank article.
    // Returns false when the product was left out: no fields, or in update mode
    // no article to address it by (it would change every product of the store).
    // Throws std::invalid_argument for a key that names no product field.
    bool WriteProduct(std::span<const SqlField> fields, const PictureLookup& pictures = {});
    // The same for the mapped values of a price-list row (their last value is
    // the closing one).
    bool WriteProduct(std::span<const MappedValue> values, const PictureLookup& pictures = {});

    // Adds a product built away from the writer (BuiltRows), as WriteProduct
    // would have written it.
    bool AddBuilt(const BuiltProduct& product);
    // Whether a product's statements stand on their own, so that products
    // may be built away from the writer: not in a YML run, whose first
    // product takes the start id.
    bool StatementsStandAlone() const { return !settings_.ymlInput; }
    const SqlWriterSettings& Settings() const { return settings_; }
    // The upload files, for builders that write whole files (BuiltRows).
    UploadFiles& Files() { return files_; }
    RunMode Mode() const { return runMode_; }

    // Ends the run: the stock-status statements when `stockStatus`, then the file
    // is closed and the run committed (Commit).
    void FinishRun(bool stockStatus);
    // The same without the commit: the files are complete, under their
    // temporary names, until Commit.
    void Finish(bool stockStatus);

    // Closes the open file (also done by the destructor, which reports nothing).
    void Close();
    // A stopped or failed run: what is not written yet is dropped at once, the
    // open file is closed without a word and the files written under their
    // temporary names are deleted. Nothing is reported.
    void Abandon() noexcept { files_.Abandon(); }

    // The run is complete: every file written takes its own name, replacing
    // the previous run's, and "upload_N.sql" files of the previous run beyond
    // this run's last are removed, so the folder holds one run's set. Without
    // a commit (a failure, a stop, the destructor) the files written are
    // deleted. Throws SqlWriteError when a file cannot be put in place.
    void Commit();

    // Called with the number of a file that a split closed (the scheduled run
    // logs it).
    void OnFileSplit(std::function<void(int fileNumber)> handler) { files_.OnSplit(std::move(handler)); }

    int FileNumber() const { return files_.FileNumber(); }      // n of the open (or last) file
    int FilesCreated() const { return files_.FilesCreated(); }  // upload files created
    int ProductsWritten() const { return productsWritten_; }
    int ProductsSkipped() const { return productsSkipped_; }  // left out in update mode
    // What the last product given (written or not) did to the store's prices.
    const ProductNotes& LastNotes() const { return lastNotes_; }
    std::filesystem::path FilePath(int number) const { return files_.FilePath(number); }          // its own name
    std::filesystem::path PartFilePath(int number) const { return files_.PartFilePath(number); }  // while it is written

private:
    bool WriteFields(const PictureLookup& pictures);  // the product in fields_

    SqlWriterSettings settings_;
    RunMode runMode_;
    StatementBuilder builder_;
    UploadFiles files_;
    int productsWritten_ = 0;
    int productsSkipped_ = 0;
    ProductNotes lastNotes_;
    std::vector<ProductField> fields_;  // the product being written
};

// The message of the run preparation for an update run whose mapping has no
// article column: such statements would have no where clause. Empty when the
// mapping can address products by article.
std::string CheckUpdateMapping(std::span<const ColumnMapRow> rows);

inline constexpr std::string_view kUpdateNeedsArticleMessage =
    "Для обновления товаров укажите номер колонки поля \"Артикул\"!";

}  // namespace kestrel
