// Pieces shared by the two workbook readers; not for use outside workbook*.cpp.
#pragma once

#include "platform/workbook/workbook.h"

#include <string_view>

namespace platform::workbook_detail {

std::unique_ptr<Workbook> OpenXlsx(const std::filesystem::path& file, const WorkbookLimits& limits);
std::unique_ptr<Workbook> OpenXls(const std::filesystem::path& file, const WorkbookLimits& limits);

// The program that reads .xls books (kit-xls-reader beside the running
// program, else the one of the build tree); tests put another in its place.
// An empty path gives the usual one back.
void SetXlsReaderProgram(const std::filesystem::path& program);

// "A1"-style reference to 1-based row and column; false when malformed.
bool ParseCellRef(std::string_view ref, int& row, int& column);

// Days since 30.12.1899 from a spreadsheet serial number of either date
// system (the 1900 system counts a 29 February 1900 that never was).
double SerialToDays(double serial, bool date1904);

// True when an Excel number format shows a date or a time.
bool IsDateFormatCode(std::string_view code);
bool IsBuiltInDateFormat(int numFmtId);

// True when a format code shows money: outside quotes a currency symbol
// ("₽", "р.", "руб", "$", "€", "£", "¥") or a "[$…]" token.
bool IsCurrencyFormatCode(std::string_view code);
// The built-in currency and accounting formats (5 to 8, 37 to 44).
bool IsBuiltInCurrencyFormat(int numFmtId);

// How a number cell under a format reads: as a number, as a date, or as money
// (rounded to 4 decimal places, as the spreadsheet program hands a Currency
// to automation).
enum class NumberFormatKind : unsigned char { Plain, Date, Currency };
// code is null for a format id the book does not define (a built-in one).
NumberFormatKind ClassifyNumberFormat(int numFmtId, const std::string* code);
// A number cell's value under a format of that kind.
CellValue NumberCell(double value, NumberFormatKind kind, bool date1904);
// A money amount rounded as the Currency type holds it (4 decimal places,
// halves to even); values beyond its range stay as they are.
double RoundCurrency(double value);

}  // namespace platform::workbook_detail
