#include "platform/workbook/workbook_internal.h"

#include "platform/text/text.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace platform {

namespace workbook_detail {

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
    if (date1904) return serial + 1462;
    // Serial 1 is 01.01.1900 (day 2 of the day count); from 01.03.1900 on
    // (serial 61) the two counts agree. A time alone (below 1) stays.
    if (serial >= 1 && serial < 61) return serial + 1;
    return serial;
}

bool IsBuiltInDateFormat(int id) {
    return (id >= 14 && id <= 22) || (id >= 45 && id <= 47);
}

namespace {

// What a number format code holds outside its quoted text.
enum class FormatPiece { Char, Quoted, Literal, Padding, Bracket };

// Walks a number format code piece by piece: a plain character, a quoted
// text, a "\x" escape (text: x), "_x" / "*x" padding, a "[...]" part (text:
// what is inside). visit(piece, text, rest) gets rest, the code from the
// piece on, and returns how much of it it took (a plain character may take
// the letters after it along), or 0 to stop. An unclosed bracket ends it.
template <class Visit>
void WalkFormatCode(std::string_view code, Visit visit) {
    std::size_t i = 0;
    while (i < code.size()) {
        const std::string_view rest = code.substr(i);
        const char ch = rest[0];
        FormatPiece piece = FormatPiece::Char;
        std::string_view text = rest.substr(0, 1);
        std::size_t taken = 1;
        if (ch == '"') {
            const std::size_t close = rest.find('"', 1);
            piece = FormatPiece::Quoted;
            taken = close == std::string_view::npos ? rest.size() : close + 1;
            text = rest.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
        } else if ((ch == '\\' || ch == '_' || ch == '*') && rest.size() > 1) {
            piece = ch == '\\' ? FormatPiece::Literal : FormatPiece::Padding;
            text = rest.substr(1, 1);
            taken = 2;
        } else if (ch == '[') {
            const std::size_t close = rest.find(']');
            if (close == std::string_view::npos) return;
            piece = FormatPiece::Bracket;
            text = rest.substr(1, close - 1);
            taken = close + 1;
        }
        const std::size_t took = visit(piece, text, rest);
        if (took == 0) return;
        i += piece == FormatPiece::Char ? took : taken;
    }
}

}  // namespace

bool IsDateFormatCode(std::string_view code) {
    // Only the first section (positive numbers) decides.
    bool date = false;
    WalkFormatCode(code, [&](FormatPiece piece, std::string_view text, std::string_view rest) -> std::size_t {
        if (piece == FormatPiece::Bracket) {
            // Elapsed time [h], [mm], [ss] is a time; colours, conditions
            // and locale tags are not.
            date = !text.empty() && text.find_first_not_of("hHmMsS") == std::string_view::npos;
            return date ? 0 : 1;
        }
        if (piece != FormatPiece::Char) return 1;
        switch (rest[0]) {
            case ';': return 0;
            case 'd': case 'D': case 'm': case 'M': case 'y': case 'Y':
            case 'h': case 'H': case 's': case 'S':
                date = true;
                return 0;
            case 'G': case 'g':
                // "General", else an era name of an East Asian date.
                if (AsciiLower(rest.substr(0, 7)) == "general") return 7;
                date = true;
                return 0;
            case 'E': case 'e':
                // An exponent ("0.0E+00") has its sign next; else an era year.
                if (rest.size() > 1 && (rest[1] == '+' || rest[1] == '-')) return 2;
                date = true;
                return 0;
            default: return 1;
        }
    });
    return date;
}

bool IsBuiltInCurrencyFormat(int id) {
    return (id >= 5 && id <= 8) || (id >= 37 && id <= 44);
}

bool IsCurrencyFormatCode(std::string_view code) {
    // The code's text outside quotes, escapes resolved; quoted text and
    // padding leave a break so that nothing joins across them.
    std::string outside;
    bool money = false;
    WalkFormatCode(code, [&](FormatPiece piece, std::string_view text, std::string_view) -> std::size_t {
        switch (piece) {
            case FormatPiece::Char:
            case FormatPiece::Literal: outside += text; break;
            case FormatPiece::Quoted:
            case FormatPiece::Padding: outside += '\x01'; break;
            case FormatPiece::Bracket:
                // "[$€-407]", "[$USD]": a currency token; "[$-419]" names a
                // language only; colours and conditions are no money either.
                if (text.size() > 1 && text[0] == '$' && text[1] != '-') {
                    money = true;
                    return 0;
                }
                outside += '\x01';
                break;
        }
        return 1;
    });
    if (money) return true;
    for (const char* symbol : {"\u20BD", "\u0440.", "\u0440\u0443\u0431", "$", "\u20AC", "\u00A3", "\u00A5"}) {
        if (outside.find(symbol) != std::string::npos) return true;
    }
    return false;
}

NumberFormatKind ClassifyNumberFormat(int id, const std::string* code) {
    if (code ? IsDateFormatCode(*code) : IsBuiltInDateFormat(id)) return NumberFormatKind::Date;
    if (IsBuiltInCurrencyFormat(id) || (code && IsCurrencyFormatCode(*code))) return NumberFormatKind::Currency;
    return NumberFormatKind::Plain;
}

double RoundCurrency(double value) {
    // The Currency type holds 64-bit integers of ten-thousandths.
    if (!std::isfinite(value) || std::fabs(value) >= 922337203685477.0) return value;
    return std::nearbyint(value * 10000.0) / 10000.0;
}

CellValue NumberCell(double value, NumberFormatKind kind, bool date1904) {
    switch (kind) {
        case NumberFormatKind::Date: return CellValue::MakeDate(SerialToDays(value, date1904));
        case NumberFormatKind::Currency: return CellValue::MakeNumber(RoundCurrency(value));
        case NumberFormatKind::Plain: break;
    }
    return CellValue::MakeNumber(value);
}

}  // namespace workbook_detail

}  // namespace platform
