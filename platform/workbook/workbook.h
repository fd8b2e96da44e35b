// Spreadsheet workbooks (.xlsx and .xls) read without a spreadsheet program.
//
// The kind of a file is told by its first bytes (a zip archive or an OLE2
// compound file), never by its name. Worksheets are numbered from 1 in workbook
// order (chart sheets are not worksheets and are not counted). Nothing in the
// file is executed: formulas give their cached values, macros are never looked
// at. Sizes that inflate beyond fixed limits are refused.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

class WorkbookError : public std::runtime_error {
public:
    enum class Kind {
        FileMissing,      // no such file, or it cannot be opened
        NotAWorkbook,     // neither a zip nor an OLE2 workbook
        Damaged,          // the right container, but its parts cannot be read
        SheetOutOfRange,  // no worksheet with that number
        TooLarge,         // a part inflates beyond the limits
        PasswordProtected,  // an encrypted workbook
        WebPage,          // a web page saved with a workbook's extension
        XmlSpreadsheet,   // an XML spreadsheet (2003) saved with a workbook's extension
    };
    WorkbookError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// The Russian message for an error of that kind about the file.
std::string WorkbookErrorText(WorkbookError::Kind kind, const std::string& file);

enum class WorkbookKind { Unknown, Xlsx, Xls };

// Looks at the file's first bytes: a zip archive, an OLE2 compound file or a
// bare BIFF2-4 stream. Throws WorkbookError(FileMissing) when the file cannot
// be opened.
WorkbookKind DetectWorkbookKind(const std::filesystem::path& file);

// One cell's value as the spreadsheet holds it.
struct CellValue {
    enum class Type { Empty, Text, Number, Boolean, Date };
    Type type = Type::Empty;
    std::string text;     // Text (UTF-8)
    double number = 0;    // Number; Date as days since 30.12.1899 (time as fraction)
    bool boolean = false; // Boolean
    // Text longer than WorkbookLimits::maxCellTextChars characters: `text`
    // holds only its first maxCellTextChars characters.
    bool cut = false;

    static CellValue MakeText(std::string s) { return {Type::Text, std::move(s), 0, false, false}; }
    static CellValue MakeNumber(double v) { return {Type::Number, {}, v, false, false}; }
    static CellValue MakeDate(double days) { return {Type::Date, {}, days, false, false}; }
    static CellValue MakeBoolean(bool b) { return {Type::Boolean, {}, 0, b, false}; }
};

// The cell as a Russian system shows a cell's value as text: numbers with up to
// 15 significant digits and "," as the decimal separator ("12,5", "1E20"),
// dates "dd.MM.yyyy" followed by " H:mm:ss" unless the time is midnight,
// booleans "True"/"False", empty and error cells "".
std::string CellText(const CellValue& cell);

// Number text in that form (shared with callers that format numbers alike).
std::string FormatNumberText(double value);
// Date text in that form for a day count since 30.12.1899.
std::string FormatDateText(double days);

// Row and column of the sheet's last used cell (one holding a value or a
// format): the largest used row and the largest used column. 0/0 when empty.
struct SheetExtent {
    int lastRow = 0;
    int lastColumn = 0;
};

// Rows of one worksheet, read forward once. The extent is measured from the
// cells (the stored dimension is not trusted). For .xlsx it comes from a first
// pass over the sheet and the rows from a second, streamed pass: only a few
// rows are held at a time. An .xls book is read by a program of its own, one
// sheet at a time: opening another sheet of the same book ends the rows of
// the one before.
class SheetReader {
public:
    virtual ~SheetReader() = default;
    virtual SheetExtent Extent() const = 0;
    // The next stored row: its 1-based number (ascending; rows that hold
    // nothing may be skipped) and its cells, cells[i] being column i + 1; the
    // vector ends after the row's last stored cell. False at the end.
    virtual bool NextRow(int& row, std::vector<CellValue>& cells) = 0;
};

// Limits against inflated or hostile files.
struct WorkbookLimits {
    std::uint64_t maxPartBytes = 2ull << 30;        // inflated size of a worksheet part
    std::uint64_t maxSmallPartBytes = 256ull << 20;  // workbook, styles, relationships
    std::uint64_t maxSharedStringsBytes = 1ull << 30;
    std::uint64_t maxSharedStrings = 16u << 20;      // entries of the string table
    // Text of the string table kept in memory; beyond it the text moves to an
    // unnamed temporary file and only an offset per string stays in memory.
    std::size_t sharedStringsInMemoryBytes = 8u << 20;
    std::uint64_t maxXlsFileBytes = 512ull << 20;
    // The .xls reading program: its memory, and how long each wait for its
    // answer may take (a base and more per MiB of the file).
    std::uint64_t xlsMemoryBytes = 2ull << 30;
    double xlsSeconds = 30;
    double xlsSecondsPerMiB = 2;
    int maxRow = 1 << 20;       // the largest sheet a spreadsheet program makes
    int maxColumn = 1 << 14;
    // A cell's text (an .xlsx shared string, inline string or formula text)
    // beyond this many characters is not kept: the cell holds its beginning
    // and is marked cut, so a string of any length costs a bounded memory.
    // (An .xls string holds at most 65 535 characters by its format.)
    std::size_t maxCellTextChars = std::size_t{1} << 20;
};

// A workbook and its readers are used from one thread at a time.
class Workbook {
public:
    virtual ~Workbook() = default;
    virtual WorkbookKind kind() const = 0;
    virtual int WorksheetCount() const = 0;
    // number is 1-based; throws WorkbookError(SheetOutOfRange) outside
    // 1..WorksheetCount().
    virtual std::unique_ptr<SheetReader> OpenSheet(int number) = 0;

    // Opens the workbook of either kind. Throws WorkbookError.
    static std::unique_ptr<Workbook> Open(const std::filesystem::path& file,
                                          const WorkbookLimits& limits = {});
};

}  // namespace platform
