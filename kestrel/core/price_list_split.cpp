#include "kestrel/core/price_list_split.h"

namespace kestrel {

namespace {

bool IsSpace(char ch) {
    const auto u = static_cast<unsigned char>(ch);
    return u >= 1 && u <= 32;
}

// Walks the line by the comma-text rule; emit(begin, end, quoted) is called for
// every field, with the raw span (inside the quotes for a quoted field).
template <typename Emit>
void ScanCommaText(std::string_view line, Emit&& emit) {
    // A NUL ends the text, as it ended the original's character pointer.
    if (const auto nul = line.find('\0'); nul != std::string_view::npos) line = line.substr(0, nul);
    const std::size_t n = line.size();
    std::size_t p = 0;
    while (p < n && IsSpace(line[p])) ++p;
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
            while (p < n && !IsSpace(line[p]) && line[p] != ',') ++p;
            emit(begin, p, false);
        }
        while (p < n && IsSpace(line[p])) ++p;
        if (p < n && line[p] == ',') {
            if (p + 1 == n) emit(n, n, false);
            do {
                ++p;
            } while (p < n && IsSpace(line[p]));
        }
    }
}

}  // namespace

void SplitCommaText(std::string_view line, std::vector<std::string>& fields) {
    fields.clear();
    ScanCommaText(line, [&](std::size_t begin, std::size_t end, bool quoted) {
        std::string_view raw = line.substr(begin, end - begin);
        if (!quoted) {
            fields.emplace_back(raw);
            return;
        }
        std::string field;
        field.reserve(raw.size());
        for (std::size_t i = 0; i < raw.size(); ++i) {
            field += raw[i];
            if (raw[i] == '"' && i + 1 < raw.size() && raw[i + 1] == '"') ++i;
        }
        fields.push_back(std::move(field));
    });
}

std::size_t CountCommaTextFields(std::string_view line) {
    std::size_t count = 0;
    ScanCommaText(line, [&](std::size_t, std::size_t, bool) { ++count; });
    return count;
}

std::string ConvertDelimitedLine(std::string line, bool semicolonDelimiter) {
    if (!semicolonDelimiter) return line;
    for (char& ch : line) {
        if (ch == ',') ch = '.';
        else if (ch == ';') ch = ',';
    }
    return line;
}

void SplitPriceLine(std::string_view line, std::vector<std::string>& fields) {
    std::string protectedLine;
    protectedLine.reserve(line.size() + 16);
    for (char ch : line) {
        if (ch == ' ') protectedLine += "_#";
        else protectedLine += ch;
    }
    SplitCommaText(protectedLine, fields);
    for (std::string& f : fields) {
        std::size_t pos = f.find("_#");
        if (pos == std::string::npos) continue;
        std::string out;
        out.reserve(f.size());
        std::size_t from = 0;
        while (pos != std::string::npos) {
            out.append(f, from, pos - from);
            out += ' ';
            from = pos + 2;
            pos = f.find("_#", from);
        }
        out.append(f, from, std::string::npos);
        f = std::move(out);
    }
}

}  // namespace kestrel
