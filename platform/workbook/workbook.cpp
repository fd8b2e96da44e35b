#include "platform/workbook/workbook.h"

#include "platform/text/date_time.h"
#include "platform/text/text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace platform {

std::string WorkbookErrorText(WorkbookError::Kind kind, const std::string& file) {
    using K = WorkbookError::Kind;
    switch (kind) {
        case K::FileMissing: return "Файл не найден: " + file;
        case K::NotAWorkbook: return "Файл не является книгой Excel: " + file;
        case K::Damaged: return "Книга Excel повреждена: " + file;
        case K::SheetOutOfRange: return "В книге нет листа с таким номером: " + file;
        case K::TooLarge: return "Книга Excel слишком велика: " + file;
        case K::PasswordProtected: return "Книга Excel защищена паролем, прочитать её нельзя: " + file;
        case K::WebPage:
            return "Файл является веб-страницей, а не книгой Excel (сохраните его в Excel как книгу Excel): " + file;
        case K::XmlSpreadsheet:
            return "Файл является таблицей XML 2003, а не книгой Excel (сохраните его в Excel как книгу Excel): " +
                   file;
    }
    return "Книга Excel повреждена: " + file;
}

std::string FormatNumberText(double value) {
    if (!std::isfinite(value)) return {};
    if (value == 0) return "0";
    char buf[64];
    // Whole numbers below 10^15 read as they are (what "%.15g" gives them),
    // without the general conversion.
    if (std::fabs(value) < 1e15 && value == std::trunc(value)) {
        const auto res = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(value));
        return std::string(buf, res.ptr);
    }
    // The same text as printf's "%.15g".
    const auto res = std::to_chars(buf, buf + sizeof buf - 1, value, std::chars_format::general, 15);
    *res.ptr = '\0';
    // "%g" gives "1.5e+20" / "1e-05"; the system shows "1,5E20" / "1E-5".
    std::string out;
    for (const char* p = buf; *p; ++p) {
        if (*p == '.') {
            out += ',';
        } else if (*p == 'e') {
            out += 'E';
            ++p;
            if (*p == '-') out += '-';
            else if (*p != '+') --p;
            ++p;
            while (*p == '0' && p[1] != '\0') ++p;
            out += p;
            break;
        } else {
            out += *p;
        }
    }
    return out;
}

std::string FormatDateText(double days) {
    // Beyond any year a spreadsheet can hold.
    if (!std::isfinite(days) || std::fabs(days) > 3.0e6) return {};
    return FormatDateTime(FromDayCount(days));
}

std::string CellText(const CellValue& cell) {
    switch (cell.type) {
        case CellValue::Type::Empty: return {};
        case CellValue::Type::Text: return cell.text;
        case CellValue::Type::Number: return FormatNumberText(cell.number);
        case CellValue::Type::Date: return FormatDateText(cell.number);
        case CellValue::Type::Boolean: return cell.boolean ? "True" : "False";
    }
    return {};
}

}  // namespace platform
