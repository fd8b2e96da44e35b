#include "kestrel/core/readers/price_list_split.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
        const std::string utf8 = decode(std::string(1, static_cast<char>(b)));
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

namespace {

// The kinds of the bytes of up to 64 bytes of a line, a bit a byte.
struct ByteKinds {
    std::uint64_t separator = 0;
    std::uint64_t stop = 0;  // a double quote or a character below 32: the line is split by the rule
    std::uint64_t kinds[5] = {};  // by mark: kMarkValue, kMarkEscape, kMarkHtml, kMarkPrice, kMarkHigh
};

#if defined(__SSE2__)
// The kinds of 16 bytes, at `shift` in `kinds`.
inline void Classify16(const char* p, char separator, int shift, ByteKinds& kinds) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto is = [&](char c) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(c)); };
    const auto bits = [&](__m128i m) {
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(m))) << shift;
    };
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(0x1F)), x);
    const __m128i comma = is(',');
    kinds.separator |= bits(is(separator));
    kinds.stop |= bits(_mm_or_si128(is('"'), control));
    kinds.kinds[0] |= bits(_mm_or_si128(_mm_or_si128(is('_'), comma), is(';')));
    kinds.kinds[1] |= bits(is('\\'));
    kinds.kinds[2] |= bits(_mm_or_si128(_mm_or_si128(is('&'), is('<')), _mm_or_si128(is('>'), is('\''))));
    kinds.kinds[3] |= bits(_mm_or_si128(is(' '), comma));
    kinds.kinds[4] |= bits(x);
}
#endif

// The kinds of the `size` (at most 64) bytes at p.
ByteKinds Classify(const char* p, std::size_t size, char separator) {
    ByteKinds kinds;
#if defined(__SSE2__)
    std::size_t done = 0;
    for (; size - done >= 16; done += 16) Classify16(p + done, separator, static_cast<int>(done), kinds);
    if (done == size) return kinds;
    // The last bytes from a copy: padding blanks are of no kind that matters.
    char last[16];
    std::memset(last, 'x', sizeof last);
    std::memcpy(last, p + done, size - done);
    Classify16(last, separator, static_cast<int>(done), kinds);
    const std::uint64_t valid = size == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << size) - 1;
    kinds.separator &= valid;
    return kinds;
#else
    for (std::size_t i = 0; i < size; ++i) {
        const auto b = static_cast<unsigned char>(p[i]);
        const std::uint64_t bit = std::uint64_t{1} << i;
        if (b == static_cast<unsigned char>(separator)) kinds.separator |= bit;
        if (b == '"' || b < 0x20) kinds.stop |= bit;
        if (b == '_' || b == ',' || b == ';') kinds.kinds[0] |= bit;
        if (b == '\\') kinds.kinds[1] |= bit;
        if (b == '&' || b == '<' || b == '>' || b == '\'') kinds.kinds[2] |= bit;
        if (b == ' ' || b == ',') kinds.kinds[3] |= bit;
        if (b >= 0x80) kinds.kinds[4] |= bit;
    }
    return kinds;
#endif
}

// The marks of the bytes `range` (a bit a byte) of `kinds`.
inline unsigned char MarksIn(const ByteKinds& kinds, std::uint64_t range) {
    unsigned char marks = 0;
    for (int k = 0; k < 5; ++k) marks |= static_cast<unsigned char>(((kinds.kinds[k] & range) != 0) << k);
    return marks;
}

// The bits from..to-1 (to at most 64).
inline std::uint64_t BitRange(unsigned from, unsigned to) {
    if (from >= to) return 0;
    const std::uint64_t upTo = to == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << to) - 1;
    return upTo & ~((std::uint64_t{1} << from) - 1);
}

// Splits a line without double quotes and characters below 32 at its
// separators, which is what the rule does with it; false for any other line.
bool SplitPlainLine(std::string_view line, char separator, std::vector<RawField>& fields, std::size_t& count) {
    count = 0;
    if (line.empty()) return true;  // no field at all
    const char* const p = line.data();
    const std::size_t n = line.size();
    std::size_t start = 0;  // of the field being split
    unsigned char marks = 0;
    const auto emit = [&](std::size_t end) {
        if (count == fields.size()) fields.emplace_back();
        fields[count++] = RawField{std::string_view(p + start, end - start), false, marks};
    };
    for (std::size_t base = 0; base < n; base += 64) {
        const std::size_t size = std::min<std::size_t>(64, n - base);
        const ByteKinds kinds = Classify(p + base, size, separator);
        if (kinds.stop != 0) return false;
        unsigned from = 0;
        for (std::uint64_t s = kinds.separator; s != 0; s &= s - 1) {
            const auto at = static_cast<unsigned>(std::countr_zero(s));
            marks |= MarksIn(kinds, BitRange(from, at));
            emit(base + at);
            start = base + at + 1;
            marks = 0;
            from = at + 1;
        }
        marks |= MarksIn(kinds, BitRange(from, static_cast<unsigned>(size)));
    }
    emit(n);
    return true;
}

}  // namespace

void SplitRawFields(std::string_view bytes, bool semicolonDelimiter, std::vector<RawField>& fields) {
    std::size_t count = 0;
    if (SplitPlainLine(bytes, semicolonDelimiter ? ';' : ',', fields, count)) {
        fields.resize(count);
        return;
    }
    count = 0;
    ScanCommaText(bytes, semicolonDelimiter ? kSemicolonPriceLine : kPriceLine, [&](std::string_view raw, bool quoted) {
        if (count == fields.size()) fields.emplace_back();
        fields[count++] = RawField{raw, quoted, kAllMarks};
    });
    fields.resize(count);
}

namespace {

// Which bytes of a raw field may change its value: "_" (of "_#"), the
// quote of a quoted field, and with the delimiter ";" the comma and the
// semicolon.
struct ValueMarks {
    bool quoted;
    bool semicolon;
    bool Any(platform::ByteBlock block) const {
        return platform::AnyByteIs(block, '_') || (quoted && platform::AnyByteIs(block, '"')) ||
               (semicolon && (platform::AnyByteIs(block, ',') || platform::AnyByteIs(block, ';')));
    }
    bool Is(char c) const { return c == '_' || (quoted && c == '"') || (semicolon && (c == ',' || c == ';')); }
};

// The length of the start of `bytes` that needs nothing done.
std::size_t PlainValueStart(std::string_view bytes, const ValueMarks& marks) {
    const char* const begin = bytes.data();
    const char* const end = begin + bytes.size();
    const char* p = begin;
    while (end - p >= 8 && !marks.Any(platform::LoadByteBlock(p))) p += 8;
    while (p != end && !marks.Is(*p)) ++p;
    return static_cast<std::size_t>(p - begin);
}

}  // namespace

std::string_view RawFieldValue(const RawField& field, bool semicolonDelimiter, std::string& room) {
    const std::string_view b = field.bytes;
    const ValueMarks marks{field.quoted, semicolonDelimiter};
    std::size_t i = PlainValueStart(b, marks);
    if (i == b.size()) return b;
    room.assign(b.data(), i);
    for (; i < b.size(); ++i) {
        const char c = b[i];
        const bool hasNext = i + 1 < b.size();
        if (c == '_' && hasNext && b[i + 1] == '#') {
            room += ' ';
            ++i;
        } else if (c == '"' && field.quoted && hasNext && b[i + 1] == '"') {
            room += '"';
            ++i;
        } else if (semicolonDelimiter && c == ',') {
            room += '.';
        } else if (semicolonDelimiter && c == ';') {
            room += ',';
        } else {
            room += c;
        }
    }
    return room;
}

void SplitDelimitedLine(std::string_view bytes, const DelimitedTextDecoder& decoder,
                        std::vector<std::string>& fields) {
    const bool semicolon = decoder.SemicolonDelimiter();
    std::string room;
    std::size_t count = 0;
    ScanCommaText(bytes, semicolon ? kSemicolonPriceLine : kPriceLine, [&](std::string_view raw, bool quoted) {
        if (count == fields.size()) fields.emplace_back();
        std::string& field = fields[count++];
        field.clear();
        decoder.Append(RawFieldValue(RawField{raw, quoted}, semicolon, room), field);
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
