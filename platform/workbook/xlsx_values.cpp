/*
 * Converts the raw text of cell values and part names into numbers, day counts, decoded strings
 * and package paths. The parsers take the whole text or fail, so a valid beginning followed by
 * something else is refused. The helpers for long strings complement each other: RawTextCap gives
 * a byte bound for text still holding escapes, AppendCapped collects pieces up to such a bound,
 * and CutToChars trims by characters.
 */
#include "platform/workbook/xlsx_values.h"

#include "platform/text/cp1251.h"
#include "platform/text/date_time.h"
#include "platform/text/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace platform::workbook_detail {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// A name without a slash gives an empty folder, which makes ResolveTarget start at the package
// root.
std::string DirOf(const std::string& part) {
    const auto slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// A leading "/" makes the target start at the package root and baseDir is ignored. Each ".." drops
// the piece before it, and at the root it drops nothing.
std::string ResolveTarget(const std::string& baseDir, std::string_view target) {
    std::string path = (!target.empty() && target[0] == '/') ? std::string(target.substr(1))
                                                              : baseDir + std::string(target);
    std::vector<std::string> parts;
    std::size_t start = 0;
    // start may equal the size, for an empty path or after a final "/"; that last piece is empty
    // and is skipped.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string piece = path.substr(start, end - start);
        if (piece == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!piece.empty() && piece != ".") {
            parts.push_back(piece);
        }
        start = end + 1;
    }
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out += '/';
        out += p;
    }
    return out;
}

// For maxChars 10 this is 85 bytes, room for 12 whole escapes.
std::size_t RawTextCap(std::size_t maxChars) { return 7 * (maxChars + 1) + 8; }

void AppendCapped(std::string& s, const char* piece, std::size_t length, std::size_t cap) {
    // Also keeps the subtraction below from wrapping around.
    if (s.size() >= cap) return;
    s.append(piece, std::min(length, cap - s.size()));
}

bool CutToChars(std::string& s, std::size_t maxChars) {
    if (s.size() <= maxChars) return false;  // never more characters than bytes
    std::size_t chars = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Continuation bytes (10xxxxxx) are not counted, so the cut falls on the first byte of a
        // character. "aяb" has 4 bytes; with maxChars 2 it is cut at byte 3, leaving "aя".
        if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
        if (chars == maxChars) {
            s.resize(i);
            return true;
        }
        ++chars;
    }
    return false;
}

void DecodeEscapes(std::string& s) {
    const auto first = s.find("_x");
    if (first == std::string::npos) return;
    std::string out = s.substr(0, first);
    for (std::size_t i = first; i < s.size();) {
        if (s[i] == '_' && i + 6 < s.size() && s[i + 1] == 'x' && s[i + 6] == '_') {
            int cp = 0;
            bool ok = true;
            for (int k = 2; k < 6; ++k) {
                const int h = HexDigit(s[i + k]);
                if (h < 0) {
                    ok = false;
                    break;
                }
                cp = cp * 16 + h;
            }
            if (ok) {
                AppendUtf8(out, static_cast<char32_t>(cp));
                // Decoded output is not scanned again: "_x005F_x0041_" becomes the literal text
                // "_x0041_", not "A".
                i += 7;
                continue;
            }
        }
        // Only one byte is copied when no escape starts here, so one that begins inside a failed
        // try is still found: "_x00_x0041_" gives "_x00A".
        out += s[i++];
    }
    s = std::move(out);
}

bool ParseDouble(std::string_view text, double& value) {
    text = TrimView(text);
    // std::from_chars does not accept a leading "+".
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    // "1,5" stops at the comma and fails here, though value already holds 1; callers must not use
    // value after false.
    return res.ec == std::errc() && res.ptr == text.data() + text.size();
}

// Stricter than ParseDouble: blanks and signs are refused, and so is a number beyond 64 bits.
bool ParseUnsigned(std::string_view text, std::uint64_t& value) {
    if (text.empty()) return false;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    return res.ec == std::errc() && res.ptr == text.data() + text.size();
}

std::optional<double> ParseIsoDate(std::string_view s) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
    double sec = 0;
    const std::string text(TrimView(s));
    // A colon at index 2 marks a time alone, since a date has its year there. Seconds are
    // optional: "06:00" gives 21600 / 86400 = 0.25.
    if (text.size() >= 3 && text[2] == ':') {
        const int n = std::sscanf(text.c_str(), "%d:%d:%lf", &h, &mi, &sec);
        if (n < 2 || h < 0 || h > 23 || mi < 0 || mi > 59 || sec < 0 || sec >= 61) return std::nullopt;
        return (h * 3600.0 + mi * 60.0 + sec) / 86400.0;
    }
    const int n = std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%lf", &y, &mo, &d, &h, &mi, &sec);
    if (n < 3 || mo < 1 || mo > 12 || d < 1 || d > 31) return std::nullopt;
    // DateTime takes whole seconds, so the fraction is added as a part of a day.
    const double whole = std::floor(sec);
    return ToDayCount(DateTime{y, mo, d, h, mi, static_cast<int>(whole)}) + (sec - whole) / 86400.0;
}

}  // namespace platform::workbook_detail
