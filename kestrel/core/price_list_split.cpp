#include "kestrel/core/price_list_split.h"

#include <cstring>

namespace kestrel {

namespace {

// Characters 1..32 separate fields; in a price line the blank (32) does not.
bool IsSeparating(char ch, bool blankSeparates) {
    const auto u = static_cast<unsigned char>(ch);
    return u >= 1 && (u < 32 || (u == 32 && blankSeparates));
}

// Walks the line by the comma-text rule, with `comma` as the field separator;
// emit(begin, end, quoted) is called for every field, with the raw span
// (inside the quotes for a quoted field).
template <typename Emit>
void ScanCommaText(std::string_view line, char comma, bool blankSeparates, Emit&& emit) {
    // A NUL ends the text, as it ended the original's character pointer.
    if (const auto nul = line.find('\0'); nul != std::string_view::npos) line = line.substr(0, nul);
    const std::size_t n = line.size();
    std::size_t p = 0;
    while (p < n && IsSeparating(line[p], blankSeparates)) ++p;
    while (p < n) {
        if (line[p] == '"') {
            ++p;
            const std::size_t begin = p;
            // Runs to the next lone quote; "" inside stands for one quote.
            while (p < n) {
                if (line[p] == '"') {
                    if (p + 1 < n && line[p + 1] == '"') {
                        p += 2;
                        continue;
                    }
                    break;
                }
                ++p;
            }
            emit(begin, p, true);
            if (p < n) ++p;  // the closing quote
        } else {
            const std::size_t begin = p;
            while (p < n && !IsSeparating(line[p], blankSeparates) && line[p] != comma) ++p;
            emit(begin, p, false);
        }
        while (p < n && IsSeparating(line[p], blankSeparates)) ++p;
        if (p < n && line[p] == comma) {
            if (p + 1 == n) emit(n, n, false);
            do {
                ++p;
            } while (p < n && IsSeparating(line[p], blankSeparates));
        }
    }
}

// The text of a quoted field's inside: a doubled quote stands for one.
void Unquote(std::string_view raw, std::string& field) {
    field.clear();
    std::size_t from = 0;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '"' && i + 1 < raw.size() && raw[i + 1] == '"') {
            field.append(raw, from, i + 1 - from);
            from = i + 2;
            ++i;
        }
    }
    field.append(raw, from, std::string_view::npos);
}

// Every "_#" of the field becomes a blank.
void UnprotectBlanks(std::string& field) {
    std::size_t pos = field.find("_#");
    if (pos == std::string::npos) return;
    std::size_t out = pos;
    while (pos != std::string::npos) {
        field[out++] = ' ';
        std::size_t from = pos + 2;
        pos = field.find("_#", from);
        const std::size_t end = pos == std::string::npos ? field.size() : pos;
        std::memmove(&field[out], &field[from], end - from);
        out += end - from;
    }
    field.resize(out);
}

// Splits into `fields`, reusing the strings it already holds.
void Split(std::string_view line, bool blankSeparates, std::vector<std::string>& fields) {
    std::size_t count = 0;
    ScanCommaText(line, ',', blankSeparates, [&](std::size_t begin, std::size_t end, bool quoted) {
        if (count == fields.size()) fields.emplace_back();
        std::string& field = fields[count++];
        const std::string_view raw = line.substr(begin, end - begin);
        if (quoted) Unquote(raw, field);
        else field.assign(raw);
        if (!blankSeparates) UnprotectBlanks(field);
    });
    fields.resize(count);
}

}  // namespace

void SplitCommaText(std::string_view line, std::vector<std::string>& fields) {
    Split(line, true, fields);
}

std::size_t CountCommaTextFields(std::string_view line) {
    std::size_t count = 0;
    ScanCommaText(line, ',', true, [&](std::size_t, std::size_t, bool) { ++count; });
    return count;
}

std::size_t CountDelimitedFields(std::string_view line, bool semicolonDelimiter) {
    // The conversion of a ";" line turns its ";" into the commas that split and
    // its "," into points that do not; counting on the line as it is, with
    // ";" as the separator, gives the same number.
    std::size_t count = 0;
    ScanCommaText(line, semicolonDelimiter ? ';' : ',', true, [&](std::size_t, std::size_t, bool) { ++count; });
    return count;
}

std::string ConvertDelimitedLine(std::string line, bool semicolonDelimiter) {
    ConvertDelimitedLineInPlace(line, semicolonDelimiter);
    return line;
}

void ConvertDelimitedLineInPlace(std::string& line, bool semicolonDelimiter) {
    if (!semicolonDelimiter) return;
    for (char& ch : line) {
        if (ch == ',') ch = '.';
        else if (ch == ';') ch = ',';
    }
}

void SplitPriceLine(std::string_view line, std::vector<std::string>& fields) {
    // Protecting every blank as "_#" before the split and turning every "_#"
    // back into a blank after it comes to this: blanks do not separate fields,
    // and every "_#" of a field (the line's own ones too) becomes a blank.
    Split(line, false, fields);
}

}  // namespace kestrel
