// Pieces shared by the two workbook readers; not for use outside workbook*.cpp.
#pragma once

#include "platform/workbook.h"

#include <string_view>

namespace platform::workbook_detail {

std::unique_ptr<Workbook> OpenXlsx(const std::filesystem::path& file, const WorkbookLimits& limits);
std::unique_ptr<Workbook> OpenXls(const std::filesystem::path& file, const WorkbookLimits& limits);

// "A1"-style reference to 1-based row and column; false when malformed.
bool ParseCellRef(std::string_view ref, int& row, int& column);

// Days since 30.12.1899 from a spreadsheet serial number of either date
// system (the 1900 system counts a 29 February 1900 that never was).
double SerialToDays(double serial, bool date1904);

// True when an Excel number format shows a date or a time.
bool IsDateFormatCode(std::string_view code);
bool IsBuiltInDateFormat(int numFmtId);

}  // namespace platform::workbook_detail
