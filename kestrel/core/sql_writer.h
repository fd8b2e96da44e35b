// The SQL files of an import run: "upload_N.sql" with the product statements for
// the store's tables, split every NumTov products. The loader script on the
// store runs them file by file, cutting each file at every ";" followed by CR.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "kestrel/core/column_map.h"
#include "kestrel/core/price_list_mapping.h"
#include "kestrel/core/run_mode.h"

namespace kestrel {

// The settings the writer reads, as the run has them (untrimmed texts; the
// writer trims where the store expects it).
struct SqlWriterSettings {
    bool updateMode = false;           // UpdateTov: UPDATE by article, else INSERT
    std::string valuta = "RUR";        // Valuta; "Игнорировать" writes no currency link
    std::string numTov = "100";        // NumTov: products per file (an integer)
    std::string idCategory;            // IDCategory: default category id
    std::string statusSklad;           // StatusSklad: stock status handling
    std::string namePictFolder = "Image01";  // NamePictFolder: picture folder on the store
    bool newPicture = true;            // NewPicture: add to the gallery, else replace it
    bool ymlInput = false;             // the input is a YML catalogue
    bool createCatelogs = false;       // CreateCatelogs (YML only)
    std::string startIdYml;            // StartIdYML (YML only): id of the run's first product
};

inline constexpr std::string_view kIgnoreCurrency = "Игнорировать";
inline constexpr std::string_view kStockOffSale = "снимать с продаж";
inline constexpr std::string_view kStockOnOrder = "под заказ";
inline constexpr std::string_view kDefaultCategoryId = "1000002";

// One taking-part mapping row of a price-list row: the field key ("Артикул",
// "Цена_1", ...) and its cleaned value (UTF-8).
struct SqlField {
    std::string key;
    std::string value;
};

// Finds and prepares a product's pictures for its article; returns the picture
// base names (small copy base + "s.jpg", big base + ".jpg").
using PictureLookup = std::function<std::vector<std::string>(const std::string& article)>;

// Thrown for a file that cannot be created or written, and for a NumTov that is
// not an integer. The open file is closed before the error leaves the writer.
class SqlWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SqlWriter {
public:
    // outFolder: the staging folder of an FTP run or the output folder.
    // Throws SqlWriteError when NumTov is not an integer.
    SqlWriter(std::filesystem::path outFolder, SqlWriterSettings settings, RunMode runMode);
    ~SqlWriter();
    SqlWriter(const SqlWriter&) = delete;
    SqlWriter& operator=(const SqlWriter&) = delete;

    // Starts "upload_0.sql". Each file is written under a temporary name
    // (its name plus ".part") and takes its own name only when the run is
    // committed, so a run that fails or is stopped leaves the files of the
    // previous run as they were.
    void OpenFirstFile();

    // Writes one product. `fields` are the taking-part mapping rows of one
    // price-list row in mapping order; the last one closes the statement.
    // `pictures` is asked once, at the article's row, for a non-blank article.
    // Returns false when the product was left out: no fields, or in update mode
    // no article to address it by (it would change every product of the store).
    // Throws std::invalid_argument for a key that names no product field.
    bool WriteProduct(std::span<const SqlField> fields, const PictureLookup& pictures = {});
    // The same for the mapped values of a price-list row (their last value is
    // the closing one).
    bool WriteProduct(std::span<const MappedValue> values, const PictureLookup& pictures = {});

    // Ends the run: the stock-status statements when `stockStatus`, then the file
    // is closed and the run committed (Commit).
    void FinishRun(bool stockStatus);

    // Closes the open file (also done by the destructor, which reports nothing).
    void Close();

    // The run is complete: every file written takes its own name, replacing
    // the previous run's, and "upload_N.sql" files of the previous run beyond
    // this run's last are removed, so the folder holds one run's set. Without
    // a commit (a failure, a stop, the destructor) the files written are
    // deleted. Throws SqlWriteError when a file cannot be put in place.
    void Commit();

    // Called with the number of a file that a split closed (the scheduled run
    // logs it).
    void OnFileSplit(std::function<void(int fileNumber)> handler) { onSplit_ = std::move(handler); }

    int FileNumber() const { return fileNumber_; }            // n of the open (or last) file
    int FilesCreated() const { return filesCreated_; }        // upload files created
    int ProductsWritten() const { return productsWritten_; }
    int ProductsSkipped() const { return productsSkipped_; }  // left out in update mode
    std::filesystem::path FilePath(int number) const;      // its own name
    std::filesystem::path PartFilePath(int number) const;  // while it is written

private:
    struct Column;
    struct FieldView {
        std::string_view key;
        std::string_view value;
        const Column* column = nullptr;  // of the key, once looked up
    };
    bool WriteFields(const PictureLookup& pictures);  // the product in fields_
    void OpenFile(int number);
    void DiscardParts();
    void CloseFile(bool report);
    void Write(std::string_view bytes);
    void AppendFieldItem(std::string& out, const Column& column, std::string_view value);
    void AppendPicturePath(std::string& out, std::string_view base, std::string_view suffix) const;
    struct Column {
        std::string key;        // as the run gave it
        std::string canonical;  // the field's own key ("Артикул", ...)
        std::string assignment;  // its column of orvalis_products and "="
        bool htmlEscaped;       // names and descriptions: a character Windows-1251
                                // lacks becomes a character reference
        bool article;           // the article field
        bool category;          // the category field
        bool marksCategory;     // a key beginning with "ID": the product has a category
    };
    const Column& ColumnOf(std::string_view key);

    std::filesystem::path folder_;
    SqlWriterSettings settings_;
    RunMode runMode_;
    long long numTov_ = 0;
    bool ignoreCurrency_ = false;
    std::string currencyStatement_;
    std::string pictFolder_;  // trimmed NamePictFolder

    std::FILE* file_ = nullptr;
    std::filesystem::path filePath_;
    std::vector<char> fileBuffer_;
    int fileNumber_ = 0;
    long long productCount_ = 0;  // products in the open file
    bool fotoTableWritten_ = false;
    int filesCreated_ = 0;
    int firstPart_ = -1;  // numbers of the files written under temporary names
    int lastPart_ = -1;
    int productsWritten_ = 0;
    int productsSkipped_ = 0;
    std::function<void(int)> onSplit_;

    std::vector<FieldView> fields_;  // the product being written
    std::string statement_;          // its text being assembled
    std::vector<std::unique_ptr<Column>> columns_;  // keys seen so far (stable addresses)
};

// The message of the run preparation for an update run whose mapping has no
// article column: such statements would have no where clause. Empty when the
// mapping can address products by article.
std::string CheckUpdateMapping(std::span<const ColumnMapRow> rows);

inline constexpr std::string_view kUpdateNeedsArticleMessage =
    "Для обновления товаров укажите номер колонки поля \"Артикул\"!";

}  // namespace kestrel
