// The records of a BIFF2-8 workbook stream (the part of an .xls file that
// holds the book), read without any library: the book's globals once, then
// any worksheet as rows.
//
// Worksheets are counted in workbook order without chart, macro and dialog
// sheets. A formula cell gives its cached result. Cells are sorted by row and
// column whatever order the writer used, and a sheet's extent is measured from
// its cells, not taken from its stored dimension. Text in 8-bit records reads
// in the book's code page, Windows-1251 when it declares none.
#pragma once

#include "platform/workbook/workbook.h"
#include "platform/workbook/workbook_internal.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::xls {

struct Styles {
    std::vector<std::uint16_t> xfFormat;  // format id of each XF record
    std::vector<std::pair<int, std::string>> formats;  // id and code of each FORMAT record
    int implicitFormats = 0;  // BIFF2-4 number their formats in file order
    std::vector<workbook_detail::NumberFormatKind> Kinds() const;
};

class Book {
public:
    // Parses the globals. Throws WorkbookError (Damaged, PasswordProtected,
    // TooLarge); the messages name no file.
    Book(std::string stream, const WorkbookLimits& limits);
    ~Book();
    Book(const Book&) = delete;
    Book& operator=(const Book&) = delete;

    int WorksheetCount() const { return static_cast<int>(sheets_.size()); }
    // number is 1-based and within the count. The reader uses the book, which
    // must outlive it. Throws WorkbookError.
    std::unique_ptr<SheetReader> OpenSheet(int number) const;

    // Internals the sheet reader shares.
    int biff() const { return biff_; }
    bool date1904() const { return date1904_; }
    const std::string& stream() const { return stream_; }
    const WorkbookLimits& limits() const { return limits_; }
    const Styles& styles() const { return styles_; }
    // Text of 8-bit records in the book's code page, as UTF-8.
    std::string Decode8(std::string_view bytes) const;
    void SetCodePage(int codePage) const;
    bool SharedString(std::uint32_t index, std::string& out) const;

private:
    void ReadGlobals();
    void ReadSharedStrings(std::vector<std::string_view> segments);
    bool IsWorksheet(std::size_t offset) const;

    std::string stream_;
    WorkbookLimits limits_;
    int biff_ = 8;
    bool date1904_ = false;
    mutable int codePage_ = 1251;
    // The iconv descriptor of a code page other than 1251 (closed also when
    // the constructor throws).
    struct Converter {
        void* cd = nullptr;
        int page = 0;
        ~Converter();
    };
    mutable Converter converter_;
    Styles styles_;
    std::vector<std::size_t> sheets_;  // offsets of the worksheets' BOF records
    std::string strings_;  // the shared strings, one after another
    std::vector<std::uint32_t> stringEnds_;
};

}  // namespace platform::xls
