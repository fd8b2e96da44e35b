// The extent of an .xlsx worksheet: its last used row and column, measured
// from every stored cell (with a value or a format) and every formatted row,
// never taken from the stored dimension.
//
// Found by a scan of the part's bytes for the start tags of rows and cells
// (comments, CDATA sections, processing instructions and other tags skipped,
// character references in attribute values resolved): much cheaper than
// parsing the XML, and it gives what the full parse gives for every part the
// full parse accepts. A part not in an ASCII-compatible encoding is parsed.
#pragma once

#include "platform/workbook/workbook.h"
#include "platform/workbook/xml_part.h"

#include <string>
#include <string_view>

namespace platform::workbook_detail {

// Throws WorkbookError: Damaged (a row or cell the sheet cannot have),
// TooLarge beyond the part's cap.
SheetExtent ScanSheetExtent(const ZipArchive& zip, zip_uint64_t index, const std::string& part,
                            const WorkbookLimits& limits);

// The extent from the full parse (the reference the scan is checked against).
SheetExtent ParseSheetExtent(const ZipArchive& zip, zip_uint64_t index, const std::string& part,
                             const WorkbookLimits& limits);

// The scanner itself, fed the part's bytes in pieces of any size.
class ExtentScanner {
public:
    explicit ExtentScanner(const WorkbookLimits& limits) : limits_(limits) {}
    // False when the part holds a row or cell the sheet cannot have.
    bool Feed(std::string_view bytes);
    SheetExtent extent;

private:
    enum class State { Text, Lt, Bang, Comment, CData, Pi, Name, Attrs, SkipTag };
    bool Element(std::string_view attributes);
    // A tag that starts at lt and ends before end, read in place: the place
    // after it, or null when it needs the byte-by-byte states. ok turns false
    // for a row or cell the sheet cannot have.
    const char* WholeTag(const char* lt, const char* end, bool& ok);

    const WorkbookLimits& limits_;
    State state_ = State::Text;
    std::string buf_;     // the bang, the name or the attributes being read
    char quote_ = 0;      // inside an attribute value of a tag
    int match_ = 0;       // characters of "-->", "]]>" or "?>" seen
    bool isRow_ = false;
    int row_ = 0;
    int column_ = 0;
};

}  // namespace platform::workbook_detail
