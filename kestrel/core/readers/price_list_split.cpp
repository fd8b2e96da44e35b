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
    std::uint64_t stop = 0;    // a double quote or a character below 32: the line is split by the rule
    std::uint64_t work = 0;    // "_", ",", ";", "\\": kMarkValue and kMarkEscape
    std::uint64_t html = 0;    // kMarkHtml
    std::uint64_t price = 0;   // kMarkPrice
    std::uint64_t high = 0;    // kMarkHigh
};

#if defined(__SSE2__)
// The kinds of the 16 bytes x, as bits `shift` and up (the lowest `drop` of
// them dropped: bytes looked at before).
inline void Classify16(__m128i x, char separator, unsigned shift, unsigned drop, ByteKinds& kinds) {
    const auto is = [&](char c) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(c)); };
    const auto bits = [&](__m128i m) {
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(m)) >> drop) << shift;
    };
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(0x1F)), x);
    const __m128i comma = is(',');
    kinds.separator |= bits(is(separator));
    kinds.stop |= bits(_mm_or_si128(is('"'), control));
    kinds.work |= bits(_mm_or_si128(_mm_or_si128(is('_'), comma), _mm_or_si128(is(';'), is('\\'))));
    kinds.html |= bits(_mm_or_si128(_mm_or_si128(is('&'), is('<')), _mm_or_si128(is('>'), is('\''))));
    kinds.price |= bits(_mm_or_si128(is(' '), comma));
    kinds.high |= bits(x);
}
#endif

// The kinds of the `size` (at most 64) bytes at line + base (the bytes before
// them are the line's too).
inline ByteKinds Classify(const char* line, std::size_t base, std::size_t size, char separator) {
    ByteKinds kinds;
    const char* const p = line + base;
#if defined(__SSE2__)
    std::size_t done = 0;
    for (; size - done >= 16; done += 16)
        Classify16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + done)), separator,
                   static_cast<unsigned>(done), 0, kinds);
    if (done == size) return kinds;
    const std::size_t left = size - done;
    if (base + size >= 16) {
        // The last 16 bytes of the line so far, the ones looked at dropped.
        Classify16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + size - 16)), separator,
                   static_cast<unsigned>(done), static_cast<unsigned>(16 - left), kinds);
        return kinds;
    }
    // A line shorter than 16 bytes, from a copy: the padding is of no kind.
    char last[16];
    std::memset(last, 'x', sizeof last);
    std::memcpy(last, p + done, left);
    Classify16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(last)), separator, static_cast<unsigned>(done), 0,
               kinds);
    return kinds;
#else
    for (std::size_t i = 0; i < size; ++i) {
        const auto b = static_cast<unsigned char>(p[i]);
        const std::uint64_t bit = std::uint64_t{1} << i;
        if (b == static_cast<unsigned char>(separator)) kinds.separator |= bit;
        if (b == '"' || b < 0x20) kinds.stop |= bit;
        if (b == '_' || b == ',' || b == ';' || b == '\\') kinds.work |= bit;
        if (b == '&' || b == '<' || b == '>' || b == '\'') kinds.html |= bit;
        if (b == ' ' || b == ',') kinds.price |= bit;
        if (b >= 0x80) kinds.high |= bit;
    }
    return kinds;
#endif
}

// The marks of the bytes `range` (a bit a byte) of `kinds`.
inline unsigned char MarksIn(const ByteKinds& kinds, std::uint64_t range) {
    return static_cast<unsigned char>(((kinds.work & range) != 0 ? kMarkValue | kMarkEscape : 0) |
                                      ((kinds.html & range) != 0 ? kMarkHtml : 0) |
                                      ((kinds.price & range) != 0 ? kMarkPrice : 0) |
                                      ((kinds.high & range) != 0 ? kMarkHigh : 0));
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
        const ByteKinds kinds = Classify(p, base, size, separator);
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
    // The value is never longer than the field: written in place.
    room.resize(b.size());
    char* const begin = room.data();
    std::memcpy(begin, b.data(), i);
    char* o = begin + i;
    for (; i < b.size(); ++i) {
        const char c = b[i];
        const bool hasNext = i + 1 < b.size();
        if (c == '_' && hasNext && b[i + 1] == '#') {
            *o++ = ' ';
            ++i;
        } else if (c == '"' && field.quoted && hasNext && b[i + 1] == '"') {
            *o++ = '"';
            ++i;
        } else if (semicolonDelimiter && c == ',') {
            *o++ = '.';
        } else if (semicolonDelimiter && c == ';') {
            *o++ = ',';
        } else {
            *o++ = c;
        }
    }
    room.resize(static_cast<std::size_t>(o - begin));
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

FieldBounds FieldsAtMost(std::string_view line, bool semicolonDelimiter) {
    std::size_t done = 0;
    std::size_t delimited = 0;
    std::size_t priceLine = 0;
#if defined(__SSE2__)
    const char* const p = line.data();
    const std::size_t n = line.size();
    if (n >= 16) {
        const __m128i one = _mm_set1_epi8(1);
        const __m128i below32 = _mm_set1_epi8(31);
        const __m128i below31 = _mm_set1_epi8(30);
        const __m128i separator = _mm_set1_epi8(semicolonDelimiter ? ';' : ',');
        const __m128i quote = _mm_set1_epi8('"');
        // The marks of 16 bytes as 0xFF lanes, counted in byte lanes (at most
        // 255 steps), then added up.
        __m128i countDelimited = _mm_setzero_si128();
        __m128i countPriceLine = _mm_setzero_si128();
        int steps = 0;
        const auto flush = [&] {
            const auto sum = [](__m128i c) {
                const __m128i s = _mm_sad_epu8(c, _mm_setzero_si128());
                return static_cast<std::size_t>(_mm_cvtsi128_si32(s)) +
                       static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(s, 8)));
            };
            delimited += sum(countDelimited);
            priceLine += sum(countPriceLine);
            countDelimited = countPriceLine = _mm_setzero_si128();
            steps = 0;
        };
        const auto add = [&](__m128i x, __m128i keep) {
            const __m128i t = _mm_sub_epi8(x, one);  // characters 1..32 become 0..31
            const __m128i marks = _mm_or_si128(_mm_cmpeq_epi8(x, separator), _mm_cmpeq_epi8(x, quote));
            const __m128i d = _mm_or_si128(marks, _mm_cmpeq_epi8(_mm_min_epu8(t, below32), t));
            const __m128i q = _mm_or_si128(marks, _mm_cmpeq_epi8(_mm_min_epu8(t, below31), t));
            countDelimited = _mm_sub_epi8(countDelimited, _mm_and_si128(d, keep));
            countPriceLine = _mm_sub_epi8(countPriceLine, _mm_and_si128(q, keep));
            if (++steps == 255) flush();
        };
        const __m128i all = _mm_set1_epi8(-1);
        for (; n - done >= 16; done += 16) add(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + done)), all);
        if (done < n) {
            // The last 16 bytes, the ones counted already left out.
            const __m128i lanes = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
            const auto counted = static_cast<char>(16 - (n - done));
            const __m128i keep = _mm_cmpgt_epi8(lanes, _mm_set1_epi8(static_cast<char>(counted - 1)));
            add(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16)), keep);
            done = n;
        }
        flush();
    }
#endif
    const std::string_view rest = line.substr(done);
    return {delimited + DelimitedFieldsAtMost(rest, semicolonDelimiter),
            priceLine + PriceLineFieldsAtMost(rest, semicolonDelimiter)};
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
