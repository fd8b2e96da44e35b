/*
 * Turns price-list rows into product statements and passes them to the upload files. Both
 * WriteProduct overloads fill the shared fields_, WriteFields has the builder make the text, and
 * AddBuilt counts the product and writes it or leaves it out; products built elsewhere enter at
 * AddBuilt. OpenFirstFile must come before the first product, and Finish before Commit.
 */
#include "kestrel/core/sql/sql_writer.h"

#include "kestrel/core/readers/price_list_rows.h"
#include "kestrel/core/sql/sql_literal.h"
#include "platform/text/text.h"

namespace kestrel {

namespace {

// NumTov as the class library converts it.
int ParseNumTov(std::string_view text) {
    try {
        // A failed conversion leaves as SqlWriteError, so callers need not know the reader's error
        // type.
        return ToInteger(text, kProductsPerFileField);
    } catch (const PriceListError& e) {
        throw SqlWriteError(e.what());
    }
}

// The statement that links each file's products to the run's currency; none
// when the currency is ignored.
std::string CurrencyStatement(std::string_view valuta) {
    const std::string trimmed = platform::Trim(valuta);
    // Trimmed before the comparison, so blanks around the ignore word do not matter.
    if (trimmed == kIgnoreCurrency) return {};
    std::string s = "SELECT @currencyID := id from `orvalis_valuta` where iso=";
    AppendSqlLiteralUtf8(s, trimmed);
    s += ";\r\n";
    return s;
}

}  // namespace

// NumTov is parsed while files_ is initialised, so a bad value throws before a writer exists.
SqlWriter::SqlWriter(std::filesystem::path outFolder, const SqlWriterSettings& settings, RunMode runMode)
    : settings_(settings),
      runMode_(runMode),
      builder_(settings, runMode),
      files_(std::move(outFolder), ParseNumTov(settings.numTov), std::string(GalleryTableStatement()),
             CurrencyStatement(settings.valuta)) {}

void SqlWriter::CheckSettings(const SqlWriterSettings& settings) { ParseNumTov(settings.numTov); }

void SqlWriter::Commit() { files_.Commit(); }

void SqlWriter::OpenFirstFile() { files_.OpenFirst(); }

void SqlWriter::Close() { files_.Close(true); }

bool SqlWriter::WriteProduct(std::span<const SqlField> fields, const PictureLookup& pictures) {
    fields_.clear();
    // Trimming only decides whether the field counts as blank; the value itself is passed on
    // untrimmed.
    for (const SqlField& f : fields) fields_.push_back({f.key, f.value, platform::TrimView(f.value).empty(), false});
    return WriteFields(pictures);
}

bool SqlWriter::WriteProduct(std::span<const MappedValue> values, const PictureLookup& pictures) {
    ProductFieldsOf(values, fields_);
    return WriteFields(pictures);
}

bool SqlWriter::WriteFields(const PictureLookup& pictures) {
    // Said before anything is built.
    if (!fields_.empty() && !files_.IsOpen()) throw SqlWriteError("Файл upload_0.sql не открыт");
    // The first-product flag depends on products written: a skipped opening row leaves the count
    // at 0, so the next row is still built as the first.
    return AddBuilt(BuildProduct(builder_, fields_, productsWritten_ == 0, pictures));
}

bool SqlWriter::AddBuilt(const BuiltProduct& product) {
    lastNotes_ = product.notes;
    // Neither state counts as skipped or needs an open file, yet the notes above are already
    // replaced.
    if (product.state == BuiltProduct::State::Empty || product.state == BuiltProduct::State::Unchanged) return false;
    if (!files_.IsOpen()) throw SqlWriteError("Файл upload_0.sql не открыт");
    if (product.state == BuiltProduct::State::Skipped) {
        ++productsSkipped_;
        return false;
    }
    files_.AddProduct(product.text, product.written);
    ++productsWritten_;
    return true;
}

void SqlWriter::Finish(bool stockStatus) {
    if (stockStatus && files_.IsOpen()) files_.Append(StockStatusStatements(settings_.statusSklad));
    files_.Close(true);
}

void SqlWriter::FinishRun(bool stockStatus) {
    Finish(stockStatus);
    Commit();
}

std::string CheckUpdateMapping(std::span<const ColumnMapRow> rows) {
    for (const ColumnMapRow& row : rows) {
        if (CanonicalFieldKey(LabelKey(platform::Trim(row.label))) != kArticleKey) continue;
        // The column cell converted as the run converts it.
        try {
            // A column of 0 or a non-number does not end the search: article rows with "0" and
            // then "3" still pass.
            if (ToInteger(row.column) >= 1) return {};
        } catch (const PriceListError&) {
        }
    }
    return std::string(kUpdateNeedsArticleMessage);
}

}  // namespace kestrel
