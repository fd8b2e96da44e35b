// The rows of a price list, whatever its form: the base the readers fill, the
// options they take from the settings, and their error.
#pragma once

#include "kestrel/core/readers/run_mode.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

// What the readers take from the settings (texts as the settings hold them).
struct PriceListOptions {
    std::string InputFile;
    std::string NomLista = "1";     // sheet number of a workbook
    std::string NomFirstStr = "1";  // first row; blank or 0: the first
    std::string NomLastStr;         // last row; blank or 0: the sheet's last used
                                    // row, or line 10000 of a text file
    std::string Delimiter = ";";    // of a text file: ";" or ","
    RunMode mode = RunMode::Interactive;
};

// A price list that cannot be read. The message is meant for the user.
class PriceListError : public std::runtime_error {
public:
    enum class Kind {
        FileMissing,      // no such file, or it cannot be opened
        NotAWorkbook,     // a spreadsheet input that is no workbook
        Damaged,          // a workbook whose parts cannot be read, or too large
        SheetOutOfRange,  // no worksheet with the sheet number
        NotAnInteger,     // a sheet, row or column number that is not an integer
        BadRange,         // a row number a spreadsheet cannot have
        TooLong,          // a value or a line beyond the bounds below
    };
    PriceListError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// The integer value of a settings number (blanks around it ignored), as the
// class library converted it. Throws PriceListError(NotAnInteger) saying, in
// Russian, which field holds what: "<field>: «x» не является целым числом!"
// ("«x» не является целым числом!" without a field).
int ToInteger(std::string_view text, std::string_view field = {});
// A row-number setting (NomFirstStr, NomLastStr): blank or 0 gives `otherwise`.
int RowNumberOr(std::string_view text, int otherwise, std::string_view field = {});

// The longest value a run takes (a price-list cell, a YML element's text or
// attribute), in characters, each of which is one byte of Windows-1251: 1 MiB.
// A longer one stops the run (PriceListError(TooLong)) with a message naming
// its row and field; no store takes a statement that long.
inline constexpr std::size_t kMaxValueChars = std::size_t{1} << 20;
// The longest line of a text price list, in bytes: 64 MiB. A longer one stops
// the reading at that line, so a file without line ends is never held whole.
inline constexpr std::size_t kMaxTextLineBytes = std::size_t{64} << 20;
// ": значение длиннее 1 МиБ.", the end of the message about a value.
inline constexpr std::string_view kValueTooLongText = ": значение длиннее 1 МиБ.";

// The number of characters of UTF-8 text (bytes that begin one).
std::size_t Utf8CharCount(std::string_view text);
// More than kMaxValueChars characters.
bool ValueTooLong(std::string_view value);
// Throws PriceListError(TooLong): `where` (the row and the field) +
// kValueTooLongText.
[[noreturn]] void ThrowValueTooLong(const std::string& where);

// The fields' captions as the window shows them, for messages.
inline constexpr std::string_view kSheetNumberField = "№ листа книги Excel";
inline constexpr std::string_view kFirstRowField = "№ первой строки файла";
inline constexpr std::string_view kLastRowField = "№ последней строки файла";
inline constexpr std::string_view kProductsPerFileField = "Количество товаров в файле";

// The rows of a price list, numbered 1..RowCount(), read forward once. The row
// count and the column count are known before the first row, so a run can size
// its progress bar; the rows themselves are read as Next() reaches them.
class PriceListRows {
public:
    virtual ~PriceListRows() = default;

    int RowCount() const { return rowCount_; }        // R
    int ColumnCount() const { return columnCount_; }  // C
    int CurrentRow() const { return current_; }       // 0 before the first Next()
    // The current row's number in the source as the user sees it there (the
    // line of a text file, the row of a sheet), for messages.
    int SourceRow() const { return firstSourceRow_ + current_ - 1; }
    // The opener says which row of the source is row 1 (default 1).
    void SetFirstSourceRow(int row) { firstSourceRow_ = row; }
    // The columns that hold data: a workbook's last used column (0 for an
    // empty sheet), the most fields a text file's row is split into (blanks
    // inside a field separating none). A mapped column beyond it would only
    // ever read empty.
    int UsedColumnCount() const { return usedColumnCount_; }
    // A text file with no last row set that holds lines after the default
    // last one: those lines are not read.
    bool LinesLeftUnread() const { return linesLeftUnread_; }

    // Moves to the next row; false after row R.
    bool Next();

    // Field n (1-based) of the current row: the empty text when n is outside
    // 1..C or beyond the end of a shorter row.
    const std::string& Field(int n) const {
        if (n < 1 || n > columnCount_ || static_cast<std::size_t>(n) > fields_.size()) return kNoField;
        return fields_[static_cast<std::size_t>(n - 1)];
    }
    // Field n of the current row is longer than kMaxValueChars: its text is,
    // or the reader kept only the beginning of a longer value.
    bool FieldTooLong(int n) const {
        return ValueTooLong(Field(n)) || std::find(cut_.begin(), cut_.end(), n) != cut_.end();
    }

protected:
    PriceListRows(int rowCount, int columnCount)
        : rowCount_(rowCount), columnCount_(columnCount), usedColumnCount_(columnCount) {}
    void SetUsedColumnCount(int count) { usedColumnCount_ = count; }
    void SetLinesLeftUnread(bool unread) { linesLeftUnread_ = unread; }
    // Puts the fields of row j into `fields` (called for j = 1, 2, ... in
    // order), in place of the previous row's, whose strings may be reused.
    virtual void LoadRow(int j, std::vector<std::string>& fields) = 0;
    // Said by LoadRow of a field whose value it did not keep whole (a cell
    // beyond the reader's bound): the field counts as too long.
    void MarkFieldCut(int n) { cut_.push_back(n); }

private:
    static const std::string kNoField;  // the empty text
    int rowCount_;
    int columnCount_;
    int usedColumnCount_;
    bool linesLeftUnread_ = false;
    int current_ = 0;
    int firstSourceRow_ = 1;
    std::vector<std::string> fields_;
    std::vector<int> cut_;  // of the current row, MarkFieldCut
};

// The column count of a YML catalogue's rows.
inline constexpr int kYmlColumnCount = 50;
// The last line of a text file read when no last row is set.
inline constexpr int kDefaultLastTextLine = 10000;
// The smallest column count of a text file's rows.
inline constexpr int kMinTextColumnCount = 50;

}  // namespace kestrel
