/*
 * Tells the kind of a workbook file from its first bytes, opens it through the matching reader,
 * and turns cell values into shown text with a decimal comma. Open relies on DetectWorkbookKind
 * and hands the file to OpenXlsx or OpenXls; CellText picks the number or date formatter by the
 * cell's type. The workbook_detail helpers read cell references, turn date serials into the day
 * count FormatDateText takes, and tell date formats from others. The functions share no mutable
 * state, so they need no order of calls.
 */
#include "platform/workbook.h"

#include "platform/workbook_internal.h"

#include "platform/date_time.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace platform {

namespace {

constexpr unsigned char kZipMagic[4] = {'P', 'K', 0x03, 0x04};
constexpr unsigned char kOle2Magic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

}  // namespace

WorkbookKind DetectWorkbookKind(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // Opening a directory as a stream can succeed on some systems, so it is refused explicitly,
    // with the same error as an absent file.
    if (!in || std::filesystem::is_directory(file)) {
        throw WorkbookError(WorkbookError::Kind::FileMissing, "Файл не найден: " + file.string());
    }
    unsigned char head[8] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    const auto got = in.gcount();
    // The count of bytes read is checked first: a shorter file leaves the rest of head zero. The
    // signature alone decides, so any zip archive that starts this way counts as Xlsx.
    if (got >= 4 && std::memcmp(head, kZipMagic, 4) == 0) return WorkbookKind::Xlsx;
    if (got >= 8 && std::memcmp(head, kOle2Magic, 8) == 0) return WorkbookKind::Xls;
    return WorkbookKind::Unknown;
}

std::unique_ptr<Workbook> Workbook::Open(const std::filesystem::path& file, const WorkbookLimits& limits) {
    switch (DetectWorkbookKind(file)) {
        case WorkbookKind::Xlsx: return workbook_detail::OpenXlsx(file, limits);
        case WorkbookKind::Xls: return workbook_detail::OpenXls(file, limits);
        case WorkbookKind::Unknown: break;
    }
    throw WorkbookError(WorkbookError::Kind::NotAWorkbook,
                        "Файл не является книгой Excel: " + file.string());
}

std::string FormatNumberText(double value) {
    if (!std::isfinite(value)) return {};
    // Negative zero also compares equal to 0, so it gives "0" and not "-0".
    if (value == 0) return "0";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", value);
    // "%g" gives "1.5e+20" / "1e-05"; the system shows "1,5E20" / "1E-5".
    std::string out;
    for (const char* p = buf; *p; ++p) {
        if (*p == '.') {
            out += ',';
        } else if (*p == 'e') {
            // The exponent loses its plus sign and leading zeros: for "1e-05" the minus is kept, p
            // passes it and the zero, and "5" is appended, giving "1E-5". The last digit is kept
            // even when it is 0.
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

namespace workbook_detail {

// Reads references such as "$AB$12": letters are base 26 with A as 1, so AB is 1 * 26 + 2 = 28,
// and the row is 12. row and column are written only on success; a missing part, row 0 or trailing
// characters give false.
bool ParseCellRef(std::string_view ref, int& row, int& column) {
    std::size_t i = 0;
    long long col = 0;
    while (i < ref.size() && ref[i] == '$') ++i;
    const std::size_t letters = i;
    while (i < ref.size()) {
        char ch = ref[i];
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        if (ch < 'A' || ch > 'Z') break;
        col = col * 26 + (ch - 'A' + 1);
        // Checked at each letter, so a long run of letters is refused long before col could
        // overflow; the row digits below have the same guard.
        if (col > (1 << 20)) return false;
        ++i;
    }
    if (i == letters) return false;
    if (i < ref.size() && ref[i] == '$') ++i;
    long long r = 0;
    const std::size_t digits = i;
    while (i < ref.size() && ref[i] >= '0' && ref[i] <= '9') {
        r = r * 10 + (ref[i] - '0');
        if (r > (1 << 24)) return false;
        ++i;
    }
    if (i == digits || i != ref.size() || r < 1) return false;
    row = static_cast<int>(r);
    column = static_cast<int>(col);
    return true;
}

double SerialToDays(double serial, bool date1904) {
    // Day 0 of the 1904 system is 01.01.1904, which is day 1462 counted from 30.12.1899.
    if (date1904) return serial + 1462;
    // Serial 1 is 01.01.1900 (day 2 of the day count); from 01.03.1900 on
    // (serial 61) the two counts agree. A time alone (below 1) stays.
    if (serial >= 1 && serial < 61) return serial + 1;
    return serial;
}

// Both ranges include their ends: 22 and 45 are dates, 23 to 44 are not. A format with its own
// code is judged by IsDateFormatCode.
bool IsBuiltInDateFormat(int id) {
    return (id >= 14 && id <= 22) || (id >= 45 && id <= 47);
}

bool IsDateFormatCode(std::string_view code) {
    // Only the first section (positive numbers) decides.
    bool inQuotes = false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char ch = code[i];
        if (inQuotes) {
            // Letters within quotes never count, and a quote left open hides the rest of the code.
            if (ch == '"') inQuotes = false;
            continue;
        }
        switch (ch) {
            case '"': inQuotes = true; break;
            case '\\':
            case '_':
            case '*': ++i; break;  // the next character is literal / padding
            case ';': return false;
            case '[': {
                const std::size_t close = code.find(']', i);
                if (close == std::string_view::npos) return false;
                const std::string_view inside = code.substr(i + 1, close - i - 1);
                // Elapsed time [h], [mm], [ss] is a time; colours, conditions
                // and locale tags are not.
                if (!inside.empty() &&
                    inside.find_first_not_of("hHmMsS") == std::string_view::npos) {
                    return true;
                }
                // Continues after the bracket, so the letters of "[Red]" are not taken for date
                // parts.
                i = close;
                break;
            }
            case 'd': case 'D': case 'm': case 'M': case 'y': case 'Y':
            case 'h': case 'H': case 's': case 'S':
                return true;
            // Skipping six here and one in the loop passes all seven letters of "General".
            case 'G': case 'g':
                // "General"
                if (code.substr(i, 7) == "General" || code.substr(i, 7) == "general") i += 6;
                else return false;
                break;
            case 'E': case 'e':
                ++i;  // exponent sign follows
                break;
            default: break;
        }
    }
    return false;
}

}  // namespace workbook_detail

}  // namespace platform
