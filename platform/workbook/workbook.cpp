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

namespace {

// "%g"'s text ("1.5e+20", "1e-05") as the system shows it ("1,5E20", "1E-5").
std::string ShownNumber(const char* p) {
    std::string out;
    for (; *p; ++p) {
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

// The text "%.15g" gives a value of 0.0001 to 10^15 without a whole number,
// found as the integer r and the places k of a decimal r / 10^k of at most 15
// significant digits that reads back as the value: r / 10^k is then exactly
// the value in double arithmetic, and a decimal of up to 15 significant digits
// is what a (normal) double rounded to 15 digits gives back, so these are the
// digits "%.15g" gives. A multiplication and a division a place, instead of
// the exact rounding "%.15g" does. False when no such decimal is found.
bool FixedNumberText(double value, std::string& out) {
    static constexpr double kTens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                                       1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};
    const double a = std::fabs(value);
    if (!(a >= 1e-4 && a < 1e15)) return false;
    for (int k = 1; k <= 18; ++k) {
        const double r = std::nearbyint(a * kTens[k]);
        if (r >= 1e15) return false;  // more than 15 significant digits
        if (r / kTens[k] != a) continue;
        char digits[24];
        const auto res = std::to_chars(digits, digits + sizeof digits, static_cast<long long>(r));
        int n = static_cast<int>(res.ptr - digits);
        int places = k;
        while (places > 0 && digits[n - 1] == '0') {  // "%g" drops trailing zeros
            --n;
            --places;
        }
        out.clear();
        if (value < 0) out += '-';
        if (n <= places) {
            out += "0,";
            out.append(static_cast<std::size_t>(places - n), '0');
            out.append(digits, static_cast<std::size_t>(n));
        } else {
            out.append(digits, static_cast<std::size_t>(n - places));
            if (places > 0) {
                out += ',';
                out.append(digits + n - places, static_cast<std::size_t>(places));
            }
        }
        return true;
    }
    return false;
}

}  // namespace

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
    std::string out;
    if (FixedNumberText(value, out)) return out;
    // The same text as printf's "%.15g".
    const auto res = std::to_chars(buf, buf + sizeof buf - 1, value, std::chars_format::general, 15);
    *res.ptr = '\0';
    return ShownNumber(buf);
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
