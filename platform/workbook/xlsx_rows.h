// The rows of an .xlsx worksheet with their cells, read one at a time from
// the sheet part: by the scanner of xml_scan.h, or by the parser of
// xml_part.h for a part in an encoding the scanner does not read (and as the
// reference the scanner is checked against).
#pragma once

#include "platform/workbook/workbook_internal.h"
#include "platform/workbook/xlsx_shared_strings.h"

#include <memory>
#include <string>
#include <vector>

namespace platform::workbook_detail {

class SheetRows {
public:
    enum class Reader { Scan, Parse };
    // Throws WorkbookError (Damaged for a part refused from its start).
    SheetRows(const ZipArchive& zip, zip_uint64_t index, const std::string& part, const SharedStrings& strings,
              const std::vector<NumberFormatKind>& styleKinds, bool date1904, const WorkbookLimits& limits,
              Reader reader = Reader::Scan);
    ~SheetRows();
    SheetRows(const SheetRows&) = delete;
    SheetRows& operator=(const SheetRows&) = delete;

    // The next row with a cell or a row tag; false at the end. Throws
    // WorkbookError: Damaged, TooLarge.
    bool Next(int& row, std::vector<CellValue>& cells);

private:
    class Sink;
    std::unique_ptr<Sink> sink_;
    std::unique_ptr<class XmlScan> scan_;
    std::unique_ptr<class SaxPart> parser_;
};

}  // namespace platform::workbook_detail
