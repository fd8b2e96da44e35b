/*
 * Turns a product's field values into one MySQL INSERT or UPDATE with its gallery rows, and
 * spreads the statements over numbered files. WriteProduct fills fields_; WriteFields resolves
 * each key through ColumnOf, builds the whole text in statement_ and only then writes it, moving
 * to the next file when the open one is full. OpenFirstFile must come before the first product,
 * and FinishRun or Commit after the last. Until then the files carry part names, and the
 * destructor deletes the ones not committed.
 */
#include "kestrel/core/sql_writer.h"

#include <cerrno>
#include <algorithm>
#include <cstring>

#include "kestrel/core/price_list.h"
#include "kestrel/core/sql_literal.h"
#include "kestrel/core/value_cleaning.h"
#include "platform/cp1251.h"
#include "platform/error_reason.h"
#include "platform/text.h"

namespace kestrel {

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kItemEnd = ",\r\n";  // after every item but the statement's last
constexpr std::string_view kArticleKey = "Артикул";
constexpr std::string_view kCategoryKey = "ID_категории";

constexpr std::string_view kFotoTable =
    "CREATE TABLE  IF NOT EXISTS `orvalis_foto` (`id` int(11) NOT NULL auto_increment,"
    "`parent` int(11) NOT NULL default '0',`name` varchar(64) NOT NULL default '',"
    "`num` tinyint(11) NOT NULL default '0',`info` varchar(255) NOT NULL default '',"
    "PRIMARY KEY  (`id`),KEY `parent` (`parent`)) ENGINE=MyISAM DEFAULT CHARSET=cp1251;";

constexpr std::size_t kFileBufferSize = 1 << 20;

// NumTov as the class library converts it.
int ParseNumTov(std::string_view text) {
    try {
        return ToInteger(text, kProductsPerFileField);
    } catch (const PriceListError& e) {
        throw SqlWriteError(e.what());
    }
}

}  // namespace

SqlWriter::SqlWriter(std::filesystem::path outFolder, SqlWriterSettings settings, RunMode runMode)
    : folder_(std::move(outFolder)), settings_(std::move(settings)), runMode_(runMode) {
    numTov_ = ParseNumTov(settings_.numTov);
    const std::string valuta = platform::Trim(settings_.valuta);
    ignoreCurrency_ = valuta == kIgnoreCurrency;
    // Sets a MySQL session variable that the products use as @currencyID. It lasts only as long as
    // the connection, so WriteFields puts this statement before the first product of each file,
    // not just of the run.
    currencyStatement_ = "SELECT @currencyID := id from `orvalis_valuta` where iso=";
    AppendSqlLiteralUtf8(currencyStatement_, valuta);
    currencyStatement_ += ';';
    currencyStatement_ += kCrLf;
    pictFolder_ = platform::Trim(settings_.namePictFolder);
    statement_.reserve(4096);
}

SqlWriter::~SqlWriter() {
    // Closed first, so the part file is no longer in use when it is deleted; errors go unreported,
    // as a destructor must not throw.
    CloseFile(false);
    DiscardParts();
}

std::filesystem::path SqlWriter::FilePath(int number) const {
    return folder_ / ("upload_" + std::to_string(number) + ".sql");
}

std::filesystem::path SqlWriter::PartFilePath(int number) const {
    return folder_ / ("upload_" + std::to_string(number) + ".sql.part");
}

void SqlWriter::DiscardParts() {
    if (firstPart_ < 0) return;
    for (int n = firstPart_; n <= lastPart_; ++n) {
        std::error_code ec;
        std::filesystem::remove(PartFilePath(n), ec);
    }
    firstPart_ = lastPart_ = -1;
}

void SqlWriter::Commit() {
    // Closing flushes the last buffered bytes, and a failure there throws before any file is
    // renamed.
    CloseFile(true);
    if (firstPart_ < 0) return;
    for (int n = firstPart_; n <= lastPart_; ++n) {
        std::error_code ec;
        std::filesystem::rename(PartFilePath(n), FilePath(n), ec);
        if (ec)
            throw SqlWriteError("Не удалось записать файл " + FilePath(n).string() + ": " + ec.message());
    }
    // The previous run's files beyond this run's last would be loaded with it.
    for (int n = lastPart_ + 1;; ++n) {
        std::error_code ec;
        // Ends at the first number not found: with lastPart_ 1 and old files 0 to 4, files 2, 3
        // and 4 go and 5 ends the loop.
        if (!std::filesystem::remove(FilePath(n), ec) || ec) break;
    }
    firstPart_ = lastPart_ = -1;
}

void SqlWriter::OpenFile(int number) {
    filePath_ = PartFilePath(number);
    file_ = std::fopen(filePath_.c_str(), "wb");
    if (!file_) {
        const int err = errno;
        throw SqlWriteError("Не удалось создать файл " + FilePath(number).string() + ": " + platform::RussianReason(err));
    }
    if (firstPart_ < 0 || number < firstPart_) firstPart_ = number;
    lastPart_ = std::max(lastPart_, number);
    fileBuffer_.resize(kFileBufferSize);
    // setvbuf must come before the first write to the stream. The stream uses fileBuffer_ until
    // fclose, so the buffer must not be resized or freed while a file uses it; both callers close
    // the old file first.
    std::setvbuf(file_, fileBuffer_.data(), _IOFBF, fileBuffer_.size());
    fileNumber_ = number;
    productCount_ = 0;
    ++filesCreated_;
}

void SqlWriter::CloseFile(bool report) {
    if (!file_) return;
    std::FILE* f = file_;
    // Cleared before the throw below, so neither a later call nor the destructor closes the same
    // stream twice.
    file_ = nullptr;
    // ferror has to be asked while the stream still exists. fclose writes out what is left in the
    // buffer, up to 1 MiB, so a full disk may show only in its result.
    const bool failed = std::ferror(f) != 0;
    const int closed = std::fclose(f);
    if (report && (failed || closed != 0))
        throw SqlWriteError("Ошибка записи в файл " + FilePath(fileNumber_).string());
}

void SqlWriter::Write(std::string_view bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
        // Saved first, since the fclose in CloseFile may change errno.
        const int err = errno;
        CloseFile(false);
        throw SqlWriteError("Ошибка записи в файл " + FilePath(fileNumber_).string() + ": " + platform::RussianReason(err));
    }
}

void SqlWriter::OpenFirstFile() {
    CloseFile(true);
    OpenFile(0);
}

void SqlWriter::Close() {
    CloseFile(true);
}

// Resolves a key once and keeps the result, looked up by the exact spelling given, so two
// spellings of one field get an entry each. Columns are held by pointer so that push_back does not
// move them: WriteFields keeps their addresses while it resolves the product's other keys.
const SqlWriter::Column& SqlWriter::ColumnOf(std::string_view key) {
    for (const auto& c : columns_) {
        if (c->key == key) return *c;
    }
    std::string column = FieldColumn(key);
    if (column.empty())
        throw std::invalid_argument("Неизвестное поле товара: " + std::string(key));
    std::string canonical = CanonicalFieldKey(key);
    // The fields that cleaning HTML-escapes are the ones where a character the
    // code page lacks becomes a character reference; elsewhere it becomes "?".
    const CleaningRules rules = CleaningRulesOf(canonical);
    const bool article = canonical == kArticleKey;
    const bool category = canonical == kCategoryKey;
    columns_.push_back(std::make_unique<Column>(Column{std::string(key), std::move(canonical), column + '=',
                                                       rules.html, article, category, rules.category}));
    return *columns_.back();
}

void SqlWriter::AppendFieldItem(std::string& out, const Column& column, std::string_view value) {
    out += column.assignment;
    AppendSqlLiteralUtf8(out, value,
                         column.htmlEscaped ? platform::Unmappable::NumericReference : platform::Unmappable::Question);
}

void SqlWriter::AppendPicturePath(std::string& out, std::string_view base,
                                  std::string_view suffix) const {
    // Built as one string first, so that it is escaped as one literal: folder "shop", base "12"
    // and suffix "s.jpg" give /UserFiles/Image/shop/12s.jpg, and an empty folder adds no second
    // slash.
    std::string path = "/UserFiles/Image/";
    if (!pictFolder_.empty()) {
        path += pictFolder_;
        path += '/';
    }
    path += base;
    path += suffix;
    AppendSqlLiteralUtf8(out, path);
}

bool SqlWriter::WriteProduct(std::span<const SqlField> fields, const PictureLookup& pictures) {
    fields_.clear();
    for (const SqlField& f : fields) fields_.push_back({f.key, f.value});
    return WriteFields(pictures);
}

bool SqlWriter::WriteProduct(std::span<const MappedValue> values, const PictureLookup& pictures) {
    fields_.clear();
    for (const MappedValue& v : values) fields_.push_back({v.key, v.value});
    return WriteFields(pictures);
}

// Writes one product and returns false when it is skipped. Fields before the last become items
// ending in a comma; the last one adds the default category and the currency where they apply,
// then closes the statement. As all of it is built in memory first, a skipped product or an
// unknown key neither splits a file nor leaves half a statement in it.
bool SqlWriter::WriteFields(const PictureLookup& pictures) {
    std::vector<FieldView>& fields = fields_;
    if (fields.empty()) return false;
    if (!file_) throw SqlWriteError("Файл upload_0.sql не открыт");

    // Every key must name a field before anything of the product is written;
    // keys are taken in the fields' own spelling from here on.
    bool hasCategory = false;
    const FieldView* article = nullptr;
    for (FieldView& f : fields) {
        f.column = &ColumnOf(f.key);
        f.key = f.column->canonical;
        if (f.column->marksCategory) hasCategory = true;
        if (!article && f.column->article) article = &f;
    }
    const bool update = settings_.updateMode;
    // An update without an article would have no where clause and change every
    // product of the store.
    if (update && (!article || platform::TrimView(article->value).empty())) {
        ++productsSkipped_;
        return false;
    }

    const bool interactive = runMode_ == RunMode::Interactive;
    // Separates only the gallery statements; the product's own lines end in CR LF in either mode.
    const std::string_view sep = interactive ? kCrLf : std::string_view("\r");
    const bool firstProduct = productsWritten_ == 0;

    std::string& s = statement_;
    s.clear();
    s += update ? "UPDATE `orvalis_products` SET\r\n" : "INSERT INTO `orvalis_products` SET\r\n";
    bool hasItem = false;  // anything between the first line and the closing item
    std::string where;
    std::string gallery;

    for (std::size_t i = 0; i < fields.size(); ++i) {
        const FieldView& f = fields[i];
        const bool isArticle = f.column->article;
        const bool closing = i + 1 == fields.size();
        // The run's first product of a YML input takes the given id right
        // after its article.
        const bool givesStartId = isArticle && !closing && !update && firstProduct && settings_.ymlInput &&
                                  !platform::TrimView(settings_.startIdYml).empty();

        if (isArticle) {
            std::vector<std::string> found;
            if (pictures && !platform::TrimView(f.value).empty()) found = pictures(std::string(f.value));
            if (!found.empty()) {
                // The first picture found also becomes the product's own, small and big; all of
                // them, the first included, go to the gallery.
                s += "pic_small=";
                AppendPicturePath(s, found.front(), "s.jpg");
                s += kItemEnd;
                s += "pic_big=";
                AppendPicturePath(s, found.front(), ".jpg");
                s += kItemEnd;
                hasItem = true;

                if (update) {
                    // Cleared first, so that a product missing from the store
                    // leaves the previous product's gallery alone.
                    gallery += sep;
                    gallery += "SET @productID := NULL;";
                    gallery += sep;
                    gallery += "SELECT @productID := id from `orvalis_products` where uid=";
                    AppendSqlLiteralUtf8(gallery, f.value);
                    gallery += ';';
                    // Without newPicture the old gallery rows are deleted and the found ones take
                    // their place; with it they are added to the old ones.
                    if (!settings_.newPicture) {
                        gallery += sep;
                        gallery += "DELETE from `orvalis_foto` where parent=@productID;";
                    }
                } else if (givesStartId) {
                    // A row inserted with an explicit id leaves LAST_INSERT_ID()
                    // alone, so the gallery takes the id that was given.
                    gallery += sep;
                    gallery += "SET @productID := ";
                    AppendSqlLiteralUtf8(gallery, platform::Trim(settings_.startIdYml));
                    gallery += ';';
                } else {
                    // A product whose INSERT failed must not lend its pictures
                    // to the product inserted before it.
                    gallery += sep;
                    // ROW_COUNT() reports on the statement just before it, so nothing may come
                    // between the INSERT and this line.
                    gallery += "SET @productID := IF(ROW_COUNT() > 0, LAST_INSERT_ID(), NULL);";
                }
                for (const std::string& base : found) {
                    gallery += sep;
                    gallery += "INSERT INTO `orvalis_foto` SET";
                    gallery += sep;
                    gallery += "parent=@productID,";
                    gallery += sep;
                    gallery += "name=";
                    AppendPicturePath(gallery, base, ".jpg");
                    gallery += ';';
                }
            }
            if (update) {
                where = " where uid=";
                AppendSqlLiteralUtf8(where, f.value);
            }
        }

        if (!closing) {
            // The article picks the row to update and goes into the where clause, so it is not
            // set.
            if (update && isArticle) continue;
            if (f.column->category && interactive) continue;
            AppendFieldItem(s, *f.column, f.value);
            s += kItemEnd;
            hasItem = true;
            if (givesStartId) {
                s += "id=";
                AppendSqlLiteralUtf8(s, platform::TrimView(settings_.startIdYml));
                s += kItemEnd;
            }
            continue;
        }

        // The closing row.
        if (!hasCategory && !(settings_.ymlInput && !settings_.createCatelogs)) {
            const std::string_view idCat = platform::TrimView(settings_.idCategory);
            s += "category=";
            AppendSqlLiteralUtf8(s, idCat.empty() ? kDefaultCategoryId : idCat);
            s += kItemEnd;
            hasItem = true;
        }
        const bool articleCloses = update && isArticle;
        if (!ignoreCurrency_) {
            // The comma depends on what follows: a closing article adds only the where clause, any
            // other closing field adds one more item.
            s += articleCloses ? "baseinputvaluta=@currencyID\r\n" : "baseinputvaluta=@currencyID,\r\n";
            hasItem = true;
        }
        if (articleCloses) {
            // Nothing to set: a statement "UPDATE ... SET where ..." would fail.
            if (!hasItem) {
                ++productsSkipped_;
                return false;
            }
            // The last item loses its comma.
            if (s.size() >= 3 && s.compare(s.size() - 3, 3, ",\r\n") == 0) s.erase(s.size() - 3, 1);
            // No space before where, as the text so far ends in a line break; the where string
            // used below follows a value on the same line and brings its own space.
            s += "where uid=";
            AppendSqlLiteralUtf8(s, f.value);
            s += ';';
        } else {
            // Just the closing field gets this: a category of exactly "0" is written as the
            // default one.
            const bool zeroCategory = f.column->category && f.value == "0";
            AppendFieldItem(s, *f.column, zeroCategory ? kDefaultCategoryId : f.value);
            if (update) s += where;
            s += ';';
        }
        s += gallery;
        s += kCrLf;
    }

    // Begin the product in its file: split, then the head statements.
    if (productCount_ >= numTov_) {
        // The split waits for a product that needs it, so no empty file follows the last product:
        // with numTov_ 500 the 501st product opens file 1. At 0 or less each product gets here,
        // and file 0 stays without one.
        const int closed = fileNumber_;
        CloseFile(true);
        OpenFile(closed + 1);
        if (onSplit_) onSplit_(closed);
    }
    if (productCount_ == 0) {
        if (!fotoTableWritten_) {
            Write(kFotoTable);
            Write(kCrLf);
            fotoTableWritten_ = true;
        }
        if (!ignoreCurrency_) Write(currencyStatement_);
    }
    Write(s);
    ++productCount_;
    ++productsWritten_;
    return true;
}

void SqlWriter::FinishRun(bool stockStatus) {
    if (stockStatus && file_) {
        // These updates cover the whole table, so they come after the run's last product. The
        // setting is compared untrimmed, and any other value writes nothing.
        if (settings_.statusSklad == kStockOffSale) {
            Write("update orvalis_products set enabled='0' where items<1;\r\n");
            Write("update orvalis_products set enabled='1', sklad='0'  where items>0;\r\n");
        } else if (settings_.statusSklad == kStockOnOrder) {
            Write("update orvalis_products set sklad='1' where items<1;\r\n");
            Write("update orvalis_products set sklad='0' where items>0;\r\n");
        }
    }
    Commit();
}

// Returns an empty string when some row maps the article to a column of 1 or more, else the
// message.
std::string CheckUpdateMapping(std::span<const ColumnMapRow> rows) {
    for (const ColumnMapRow& row : rows) {
        if (CanonicalFieldKey(LabelKey(platform::Trim(row.label))) != kArticleKey) continue;
        // The column cell converted as the run converts it.
        try {
            // A column text that does not convert counts as no mapping, and the next row is tried.
            if (ToInteger(row.column) >= 1) return {};
        } catch (const PriceListError&) {
        }
    }
    return std::string(kUpdateNeedsArticleMessage);
}

}  // namespace kestrel
