#include "kestrel/core/readers/price_list_split.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/text/byte_blocks.h"

namespace kestrel {

namespace {

// What a character means to the comma-text rule. A field without quotes runs
// over kOther and kQuote characters.
enum CharClass : unsigned char {
    kOther,
    kQuote,  // the double quote
    kSpace,  // characters 1..32 (in a price line, the blank is kOther)
    kComma,  // the field separator
    kEnd,    // a NUL ends the text, as it ended the original's character pointer
};

struct CharClasses {
    std::array<CharClass, 256> of{};
    unsigned char comma;
    unsigned char endsBelow;  // the characters below it end a field without quotes, as the comma does
    constexpr CharClasses(char commaChar, bool blankSeparates)
        : comma(static_cast<unsigned char>(commaChar)), endsBelow(blankSeparates ? 0x21 : 0x20) {
        for (int c = 1; c < 32; ++c) of[c] = kSpace;
        of[' '] = blankSeparates ? kSpace : kOther;
        of['"'] = kQuote;
        of[comma] = kComma;
        of[0] = kEnd;
    }
    // Whether any of eight bytes ends a field without quotes.
    constexpr bool AnyEndsField(platform::ByteBlock block) const {
        return platform::AnyByteBelow(block, endsBelow) || platform::AnyByteIs(block, comma);
    }
};
constexpr CharClasses kCommaText(',', true);
constexpr CharClasses kSemicolonText(';', true);  // a ";" line counted before its conversion
constexpr CharClasses kPriceLine(',', false);
constexpr CharClasses kSemicolonPriceLine(';', false);  // a ";" line split before its conversion
static_assert([] {
    for (const CharClasses* classes : {&kCommaText, &kSemicolonText, &kPriceLine, &kSemicolonPriceLine}) {
        for (int b = 0; b < 256; ++b) {
            const bool ends = classes->of[b] > kQuote;
            if (ends != classes->AnyEndsField(platform::EveryByte(static_cast<unsigned char>(b)))) return false;
        }
    }
    return true;
}());

// Walks the line by the comma-text rule; emit(field, quoted) is called for every
// field, with its raw text (inside the quotes for a quoted field).
template <typename Emit>
void ScanCommaText(std::string_view line, const CharClasses& classes, Emit&& emit) {
    const char* p = line.data();
    const char* const end = p + line.size();
    const auto cls = [&](const char* at) { return at < end ? classes.of[static_cast<unsigned char>(*at)] : kEnd; };
    while (cls(p) == kSpace) ++p;
    while (cls(p) != kEnd) {
        if (cls(p) == kQuote) {
            const char* const begin = ++p;
            // Runs to the next lone quote; "" inside stands for one quote.
            for (CharClass c; (c = cls(p)) != kEnd; ++p) {
                if (c != kQuote) continue;
                if (cls(p + 1) != kQuote) break;
                ++p;
            }
            emit(std::string_view(begin, static_cast<std::size_t>(p - begin)), true);
            if (cls(p) == kQuote) ++p;  // the closing quote
        } else {
            const char* const begin = p;
            while (end - p >= 8 && !classes.AnyEndsField(platform::LoadByteBlock(p))) p += 8;
            while (cls(p) <= kQuote) ++p;
            emit(std::string_view(begin, static_cast<std::size_t>(p - begin)), false);
        }
        while (cls(p) == kSpace) ++p;
        if (cls(p) == kComma) {
            ++p;
            if (cls(p) == kEnd) emit(std::string_view(p, 0), false);  // a comma at the very end: one more field
            while (cls(p) == kSpace) ++p;
        }
    }
}

// A doubled quote of a quoted field's inside stands for one.
void UndoubleQuotes(std::string& field) {
    const std::size_t first = field.find("\"\"");
    if (first == std::string::npos) return;
    std::size_t out = first;
    for (std::size_t i = first; i < field.size(); ++i) {
        field[out++] = field[i];
        if (field[i] == '"' && i + 1 < field.size() && field[i + 1] == '"') ++i;
    }
    field.resize(out);
}

// Appends the text of a quoted field's inside: a doubled quote stands for one.
void Unquote(std::string_view raw, std::string& field) {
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

// Splits into `fields`, reusing the strings it already holds; a price line's
// fields get their protected blanks back.
void Split(std::string_view line, const CharClasses& classes, bool priceLine, std::vector<std::string>& fields) {
    const bool unprotect = priceLine && line.find("_#") != std::string_view::npos;
    std::size_t count = 0;
    ScanCommaText(line, classes, [&](std::string_view raw, bool quoted) {
        if (count == fields.size()) fields.emplace_back();
        std::string& field = fields[count++];
        field.clear();
        if (quoted) Unquote(raw, field);
        else field.append(raw);
        if (unprotect) UnprotectBlanks(field);
    });
    fields.resize(count);
}

}  // namespace

DelimitedTextDecoder::DelimitedTextDecoder(ByteDecoder decode, bool semicolonDelimiter)
    : semicolon_(semicolonDelimiter) {
    for (int b = 0; b < 256; ++b) {
        const std::string converted = ConvertDelimitedLine(std::string(1, static_cast<char>(b)), semicolonDelimiter);
        const std::string utf8 = decode(converted);
        Sequence& seq = table_[static_cast<std::size_t>(b)];
        seq.size = static_cast<unsigned>(utf8.size());
        std::memcpy(seq.bytes, utf8.data(), utf8.size());
    }
}

char* DelimitedTextDecoder::Write(std::string_view bytes, char* o) const {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    const auto put = [&](unsigned char b) {
        const Sequence& seq = table_[b];
        std::memcpy(o, seq.bytes, sizeof seq.bytes);
        o += seq.size;
    };
    for (; end - p >= 4; p += 4) {  // four bytes a turn: the loop's own steps are a good part of the cost
        put(p[0]);
        put(p[1]);
        put(p[2]);
        put(p[3]);
    }
    for (; p != end; ++p) put(*p);
    return o;
}

void DelimitedTextDecoder::Append(std::string_view bytes, std::string& out) const {
    // A byte gives at most three UTF-8 bytes; each copy writes four. Short
    // texts (most fields) are decoded on the stack and appended.
    constexpr std::size_t kStackRoom = 512;
    const std::size_t room = 3 * bytes.size() + 1;
    if (room <= kStackRoom) {
        char text[kStackRoom];
        out.append(text, static_cast<std::size_t>(Write(bytes, text) - text));
        return;
    }
    const std::size_t start = out.size();
    out.resize(start + room);
    out.resize(static_cast<std::size_t>(Write(bytes, out.data() + start) - out.data()));
}

void SplitDelimitedLine(std::string_view bytes, const DelimitedTextDecoder& decoder,
                        std::vector<std::string>& fields) {
    const bool unprotect = bytes.find("_#") != std::string_view::npos;
    std::size_t count = 0;
    const CharClasses& classes = decoder.SemicolonDelimiter() ? kSemicolonPriceLine : kPriceLine;
    ScanCommaText(bytes, classes, [&](std::string_view raw, bool quoted) {
        if (count == fields.size()) fields.emplace_back();
        std::string& field = fields[count++];
        field.clear();
        decoder.Append(raw, field);
        if (quoted) UndoubleQuotes(field);
        if (unprotect) UnprotectBlanks(field);
    });
    fields.resize(count);
}

void SplitCommaText(std::string_view line, std::vector<std::string>& fields) {
    Split(line, kCommaText, false, fields);
}

std::size_t CountCommaTextFields(std::string_view line) {
    std::size_t count = 0;
    ScanCommaText(line, kCommaText, [&](std::string_view, bool) { ++count; });
    return count;
}

std::size_t CountDelimitedFields(std::string_view line, bool semicolonDelimiter) {
    // The conversion of a ";" line turns its ";" into the commas that split and
    // its "," into points that do not; counting on the line as it is, with
    // ";" as the separator, gives the same number.
    std::size_t count = 0;
    ScanCommaText(line, semicolonDelimiter ? kSemicolonText : kCommaText, [&](std::string_view, bool) { ++count; });
    return count;
}

namespace {

// One more than the line's characters 1..(spaceBelow - 1), separators and
// double quotes.
std::size_t FieldMarks(std::string_view line, bool semicolonDelimiter, unsigned char spaceBelow) {
    // Every field after the first follows a character 1..32 (1..31 where the
    // blank does not separate), a separator or a quote of its own (the comma
    // before the empty field at the very end too). Counted in parts of at
    // most 255 characters, so that a byte-sized counter will do and the
    // compiler tests many characters at a time.
    const auto comma = static_cast<unsigned char>(semicolonDelimiter ? ';' : ',');
    const auto spaces = static_cast<unsigned char>(spaceBelow - 1);
    const auto* p = reinterpret_cast<const unsigned char*>(line.data());
    std::size_t left = line.size();
    std::size_t marks = 0;
    while (left > 0) {
        const std::size_t part = std::min<std::size_t>(left, 255);
        unsigned char partMarks = 0;
        for (std::size_t i = 0; i < part; ++i) {
            const unsigned char u = p[i];
            partMarks +=
                static_cast<unsigned char>((static_cast<unsigned char>(u - 1) < spaces) | (u == comma) | (u == '"'));
        }
        marks += partMarks;
        p += part;
        left -= part;
    }
    return marks + 1;
}

}  // namespace

std::size_t DelimitedFieldsAtMost(std::string_view line, bool semicolonDelimiter) {
    return FieldMarks(line, semicolonDelimiter, 0x21);
}

std::size_t PriceLineFieldsAtMost(std::string_view line, bool semicolonDelimiter) {
    return FieldMarks(line, semicolonDelimiter, 0x20);
}

std::size_t CountPriceLineFields(std::string_view line, bool semicolonDelimiter) {
    std::size_t count = 0;
    ScanCommaText(line, semicolonDelimiter ? kSemicolonPriceLine : kPriceLine,
                  [&](std::string_view, bool) { ++count; });
    return count;
}

std::string ConvertDelimitedLine(std::string line, bool semicolonDelimiter) {
    if (!semicolonDelimiter) return line;
    for (char& ch : line) ch = ch == ',' ? '.' : ch == ';' ? ',' : ch;
    return line;
}

void SplitPriceLine(std::string_view line, std::vector<std::string>& fields) {
    // Protecting every blank as "_#" before the split and turning every "_#"
    // back into a blank after it comes to this: blanks do not separate fields,
    // and every "_#" of a field (the line's own ones too) becomes a blank.
    Split(line, kPriceLine, true, fields);
}

}  // namespace kestrel
