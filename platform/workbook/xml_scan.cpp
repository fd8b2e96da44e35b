/*
 * Buffers the bytes of one zip entry, checks them as UTF-8 XML and decodes text and attribute
 * values for Feed and its tag readers. The constructor makes the first read and settles the
 * encoding, so Readable() has its answer before the first Feed. From then on Feed alternates Fill
 * with parsing: a construct cut by the buffer's end yields null, stays in the buffer and is read
 * again from its first byte after the next read. Views handed out point into buffer_ or a decoding
 * string and last only until the next Fill or the next decode into that string.
 */
#include "platform/workbook/xml_scan.h"

#include "platform/text/cp1251.h"
#include "platform/text/text.h"

#include <algorithm>

namespace platform::workbook_detail {

namespace {

using namespace xml_scan_detail;

// Characters XML can hold.
bool IsXmlChar(char32_t c) {
    // The gaps leave out the surrogates D800 to DFFF, and FFFE and FFFF.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Bytes that need a closer look in text: references, line ends, control
// characters, "]]>" and what is not ASCII.
struct TextTable {
    bool special[256] = {};
    constexpr TextTable() {
        // '\r' stays special because DecodeText rewrites it. Tab and '\n' pass unchanged in text;
        // DecodeAttribute, which makes them spaces, tests for them itself.
        for (int c = 0; c < 0x20; ++c) special[c] = c != '\t' && c != '\n';
        for (int c = 0x80; c < 0x100; ++c) special[c] = true;
        special[static_cast<unsigned char>('&')] = true;
        special[static_cast<unsigned char>(']')] = true;
        special[static_cast<unsigned char>('<')] = true;
    }
};
constexpr TextTable kText;

// A whole UTF-8 sequence of a character XML can hold at p: its length, 0
// when it is none.
int Utf8Sequence(const unsigned char* p, const unsigned char* e, char32_t& c) {
    const unsigned char b = p[0];
    int n = 0;
    // C0 and C1 could only begin overlong forms, and F5 upwards lies past U+10FFFF, so none of
    // them is a lead byte here.
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        c = b & 0x07;
    } else {
        return 0;
    }
    if (e - p < n) return 0;
    for (int k = 1; k < n; ++k) {
        if ((p[k] & 0xC0) != 0x80) return 0;
        c = (c << 6) | (p[k] & 0x3F);
    }
    // Overlong forms: E0 80 AF decodes to 0x2F, below 0x800, and is refused. Two bytes need no
    // test, as C2 already gives at least 0x80. Surrogates such as ED A0 80 (0xD800) fall to
    // IsXmlChar.
    if ((n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF))) return 0;
    return IsXmlChar(c) ? n : 0;
}

// A reference at p ("&...;"): its character appended to out, the place after
// it returned; null when it is no reference the parser accepts.
const char* Reference(const char* p, const char* e, std::string& out) {
    // A reference may take 64 bytes at most, '&' and ';' included. SafeTextEnd looks back over the
    // same 64 bytes, so the two limits must change together.
    const char* semi = static_cast<const char*>(std::memchr(p, ';', static_cast<std::size_t>(std::min<std::ptrdiff_t>(e - p, 64))));
    if (!semi) return nullptr;
    const std::string_view ref(p + 1, static_cast<std::size_t>(semi - p - 1));
    if (ref.size() >= 2 && ref[0] == '#') {
        const bool hex = ref[1] == 'x';
        // "&#x41;" has digits from index 2: 4, then 4 * 16 + 1 = 65, 'A'. "&#x;" has none and is
        // refused.
        const std::size_t first = hex ? 2 : 1;
        if (ref.size() == first) return nullptr;
        std::uint32_t cp = 0;
        for (std::size_t k = first; k < ref.size(); ++k) {
            const char c = ref[k];
            std::uint32_t d = 0;
            if (c >= '0' && c <= '9') d = static_cast<std::uint32_t>(c - '0');
            else if (hex && c >= 'a' && c <= 'f') d = static_cast<std::uint32_t>(c - 'a' + 10);
            else if (hex && c >= 'A' && c <= 'F') d = static_cast<std::uint32_t>(c - 'A' + 10);
            else return nullptr;
            cp = cp * (hex ? 16 : 10) + d;
            // Holding the value just past the last code point keeps long digit runs from wrapping
            // round to a valid character: 0x110000 * 16 + 15 still fits 32 bits, and IsXmlChar
            // refuses 0x110000.
            if (cp > 0x110000) cp = 0x110000;
        }
        if (!IsXmlChar(cp)) return nullptr;
        AppendUtf8(out, static_cast<char32_t>(cp));
    } else if (ref == "lt") {
        out += '<';
    } else if (ref == "gt") {
        out += '>';
    } else if (ref == "amp") {
        out += '&';
    } else if (ref == "quot") {
        out += '"';
    } else if (ref == "apos") {
        out += '\'';
    } else {
        return nullptr;  // no document type, so no other entity
    }
    return semi + 1;
}

}  // namespace

// A chunk of 0 is raised to 1, since Fill grows the buffer by doubling and needs room to read
// into. pending_ makes the first Feed parse the bytes read here before it asks for more.
XmlScan::XmlScan(const ZipArchive& zip, zip_uint64_t index, const std::string& part, std::uint64_t cap,
                 std::size_t chunk)
    : stream_(zip, index, part, cap), buffer_(std::make_unique_for_overwrite<char[]>(std::max<std::size_t>(chunk, 1))),
      capacity_(std::max<std::size_t>(chunk, 1)) {
    Fill();
    pending_ = true;
    CheckStart();
}

// Moves the unread bytes to the front, so pointers and views into the buffer are void afterwards;
// Feed takes its pointers after this call. eof_ is set only by a read that returns nothing, so the
// last bytes are first parsed with eof_ still false.
bool XmlScan::Fill() {
    if (begin_ > 0) {
        std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (end_ == capacity_) {
        // One construct fills the buffer: room for more of it.
        if (capacity_ >= kMaxBuffer) Damaged();
        // From the default 256 KiB, six doublings reach the 16 MiB limit. Only a buffer with
        // nothing consumed at its front gets here, as the move above otherwise frees room.
        auto bigger = std::make_unique_for_overwrite<char[]>(capacity_ * 2);
        std::memcpy(bigger.get(), buffer_.get(), end_);
        buffer_ = std::move(bigger);
        capacity_ *= 2;
    }
    const zip_int64_t n = stream_.Read(buffer_.get() + end_, capacity_ - end_);
    // A negative count must not reach the cast below, where it would become a huge size and ruin
    // end_.
    if (n < 0) stream_.ThrowFailure();
    if (n == 0) eof_ = true;
    end_ += static_cast<std::size_t>(n);
    return n > 0;
}

void XmlScan::CheckStart() {
    // The first bytes and the whole declaration, however small the chunks.
    while (!eof_ && end_ < 4) Fill();
    const auto declared = [&] {
        const std::string_view all(buffer_.get(), end_);
        return all.find("?>") != std::string_view::npos || all.size() >= 4096;
    };
    if (std::string_view(buffer_.get(), end_).find("<?xml") <= 3) {
        while (!eof_ && !declared()) Fill();
    }
    const auto* b = reinterpret_cast<const unsigned char*>(buffer_.get());
    const std::size_t n = end_;
    // Past the end this gives 0x100, which no byte equals, so a very short or empty part matches
    // none of the tests below.
    const auto at = [&](std::size_t i) { return i < n ? static_cast<unsigned>(b[i]) : 0x100u; };
    // UTF-16 (a byte-order mark, or "<" and a zero byte) or EBCDIC: the
    // parser reads it.
    if ((at(0) == 0xFF && at(1) == 0xFE) || (at(0) == 0xFE && at(1) == 0xFF) || at(0) == 0 || at(1) == 0 ||
        (at(0) == 0x4C && at(1) == 0x6F)) {
        readable_ = false;
        return;
    }
    // The mark is skipped so that Feed meets "<?xml" first; left in, it would count as text
    // outside the root element.
    if (at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) begin_ = 3;
    const std::string_view head(buffer_.get() + begin_, std::min<std::size_t>(n - begin_, 4096));
    if (!head.starts_with("<?xml") || head.size() < 6 || !IsBlank(head[5])) return;
    const std::size_t close = head.find("?>");
    const std::string_view decl = head.substr(0, close);
    const std::size_t enc = decl.find("encoding");
    if (enc == std::string_view::npos) return;
    // Only a loose look for the quoted value. A malformed declaration returns with readable_ still
    // true, and CheckDeclaration refuses it when Feed gets there.
    std::size_t i = enc + 8;
    while (i < decl.size() && (IsBlank(decl[i]) || decl[i] == '=')) ++i;
    if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\'')) return;
    const std::size_t end = decl.find(decl[i], i + 1);
    if (end == std::string_view::npos) return;
    const std::string name = AsciiLower(decl.substr(i + 1, end - i - 1));
    // Any other name goes to the parser, even "us-ascii", whose bytes would read the same.
    if (name != "utf-8" && name != "utf8") readable_ = false;
}

// A sequence that runs past e counts as damaged, so callers pass only ranges whose end they have
// found.
void XmlScan::CheckChars(const char* p, const char* e) const {
    while (p < e) {
        const auto u = static_cast<unsigned char>(*p);
        if (u < 0x80) {
            if (u < 0x20 && u != '\t' && u != '\n' && u != '\r') Damaged();
            ++p;
            continue;
        }
        char32_t c = 0;
        const int n = Utf8Sequence(reinterpret_cast<const unsigned char*>(p), reinterpret_cast<const unsigned char*>(e), c);
        if (n == 0) Damaged();
        p += n;
    }
}

// The name table lets every byte from 0x80 up through, so malformed UTF-8 in a name is caught only
// here.
void XmlScan::CheckName(const char* p, const char* e) const {
    for (const char* q = p; q < e; ++q) {
        if (static_cast<unsigned char>(*q) >= 0x80) {
            CheckChars(q, e);
            return;
        }
    }
}

// The XML declaration, from after "<?xml" to before "?>": a version, then an
// encoding and a standalone flag if given, each after blanks.
void XmlScan::CheckDeclaration(std::string_view d) const {
    // The cursor both lambdas advance; it never passes d.size(), which the substr calls rely on.
    std::size_t i = 0;
    const auto blanks = [&] {
        const std::size_t from = i;
        while (i < d.size() && IsBlank(d[i])) ++i;
        return i > from;
    };
    // name="value" (or '...'): the value, or Damaged.
    const auto pseudo = [&](std::string_view name) -> std::string_view {
        // An empty view means the name is not there. It cannot be mistaken for an empty value,
        // because that is refused below.
        if (d.substr(i, name.size()) != name) return {};
        i += name.size();
        blanks();
        if (i >= d.size() || d[i] != '=') Damaged();
        ++i;
        blanks();
        if (i >= d.size() || (d[i] != '"' && d[i] != '\'')) Damaged();
        const std::size_t close = d.find(d[i], i + 1);
        if (close == std::string_view::npos || close == i + 1) Damaged();
        const std::string_view value = d.substr(i + 1, close - i - 1);
        i = close + 1;
        return value;
    };
    // An encoding's name: a letter, then letters, digits and "._-".
    const auto encodingName = [](std::string_view v) {
        for (std::size_t k = 0; k < v.size(); ++k) {
            const char c = v[k];
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            if (k == 0 ? !letter : !(letter || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-')) {
                return false;
            }
        }
        return true;
    };
    if (!blanks()) Damaged();
    const std::string_view version = pseudo("version");
    // "1." and digits (the parser takes any 1.x).
    if (version.size() < 2 || version[0] != '1' || version[1] != '.') Damaged();
    for (const char c : version.substr(2)) {
        if (c < '0' || c > '9') Damaged();
    }
    // Remembers whether a blank came before the next item. In version="1.0"encoding="utf-8" there
    // is none, both branches are skipped and the leftover text is refused at the end. The same end
    // check refuses an encoding placed after standalone.
    bool blank = blanks();
    if (i < d.size() && blank && d.substr(i, 8) == "encoding") {
        if (!encodingName(pseudo("encoding"))) Damaged();
        blank = blanks();
    }
    if (i < d.size() && blank && d.substr(i, 10) == "standalone") {
        const std::string_view v = pseudo("standalone");
        if (v != "yes" && v != "no") Damaged();
        blanks();
    }
    if (i != d.size()) Damaged();
}

// Changes no state before the closing "?>" is found, so reading the same instruction again after a
// null is harmless.
const char* XmlScan::Pi(const char* p, const char* e) {
    const char* target = p + 2;
    const char* q = target;
    while (q < e && IsNameChar(*q)) ++q;
    // A target that touches the buffer's end may go on in the next read.
    if (q >= e) {
        if (eof_) Damaged();
        return nullptr;
    }
    if (q == target || !IsNameStart(*target)) Damaged();
    CheckName(target, q);
    const std::string_view name(target, static_cast<std::size_t>(q - target));
    // The declaration only at the very start.
    const bool declaration = name == "xml";
    if (declaration && !atStart_) Damaged();
    if (!(q[0] == '?' || IsBlank(q[0]))) Damaged();
    // The body starts right after the target, blank included, which is why CheckDeclaration asks
    // for a blank first. A '?' as the last byte waits for the next read to show whether '>'
    // follows.
    for (const char* body = q; q + 1 < e; ++q) {
        if (q[0] == '?' && q[1] == '>') {
            if (declaration) CheckDeclaration(std::string_view(body, static_cast<std::size_t>(q - body)));
            else CheckChars(body, q);
            // Any instruction ends the start of the part, so a second declaration is refused.
            atStart_ = false;
            return q + 2;
        }
    }
    if (eof_) Damaged();
    return nullptr;
}

// Feed calls this when no '<' is in sight and more bytes may come. A result equal to p tells it to
// wait for them.
const char* XmlScan::SafeTextEnd(const char* p, const char* e) {
    const char* q = e;
    // A reference, a line end, a "]]>" or a character the end cuts.
    const char* const from = std::max(p, e - 64);
    for (const char* r = e; r > from; --r) {
        // A ';' met first shows that no reference is open at the end. In "a &am" the '&' comes
        // first, so only "a " is released.
        if (r[-1] == ';') break;
        if (r[-1] == '&') {
            q = r - 1;
            break;
        }
    }
    // Holds back "\r", which may be half of "\r\n", "]]", which a '>' may follow, and up to four
    // bytes of UTF-8. Two three-byte characters lose four bytes, which leaves the cut inside the
    // first one; the loop below moves it back to that character's start.
    for (int k = 0; k < 4 && q > p; ++k) {
        const auto u = static_cast<unsigned char>(q[-1]);
        if (u == '\r' || u == ']' || u >= 0x80) --q;
        else break;
    }
    // Not inside a UTF-8 sequence.
    while (q > p && q < e && (static_cast<unsigned char>(*q) & 0xC0) == 0x80) --q;
    return q;
}

// Copies only from the first special byte on. The result may lie in text_, which the next call
// overwrites, so the sink gets it at once.
std::string_view XmlScan::DecodeText(const char* p, const char* e, bool cdata) {
    const char* q = p;
    while (q < e && !kText.special[static_cast<unsigned char>(*q)]) ++q;
    if (q == e) return std::string_view(p, static_cast<std::size_t>(e - p));
    text_.assign(p, static_cast<std::size_t>(q - p));
    while (q < e) {
        const char* run = q;
        while (q < e && !kText.special[static_cast<unsigned char>(*q)]) ++q;
        text_.append(run, static_cast<std::size_t>(q - run));
        if (q >= e) break;
        const auto u = static_cast<unsigned char>(*q);
        if (u >= 0x80) {
            char32_t c = 0;
            const int n = Utf8Sequence(reinterpret_cast<const unsigned char*>(q), reinterpret_cast<const unsigned char*>(e), c);
            if (n == 0) Damaged();
            text_.append(q, static_cast<std::size_t>(n));
            q += n;
        } else if (u == '\r' && cdata) {
            text_ += *q++;  // the parser leaves line ends in CDATA sections as they are
        } else if (u == '\r') {
            // Line ends read "\n".
            text_ += '\n';
            ++q;
            // "\r\n" gives one "\n", and so does a lone "\r". SafeTextEnd keeps the pair from
            // being split between two pieces.
            if (q < e && *q == '\n') ++q;
        } else if (cdata) {
            // In CDATA '&', ']' and '<' are plain characters and are copied.
            if (u < 0x20) Damaged();
            text_ += *q++;
        } else if (u == '&') {
            q = Reference(q, e, text_);
            if (!q) Damaged();
        } else if (u == ']') {
            // Tested at each ']', so "]]]>" is refused at its second one.
            if (e - q >= 3 && q[1] == ']' && q[2] == '>') Damaged();
            text_ += *q++;
        } else {
            Damaged();  // a control character; '<' never comes here
        }
    }
    return text_;
}

// Takes the string to decode into from the caller, because the values of one tag must all stay
// valid until the sink's Start.
std::string_view XmlScan::DecodeAttribute(const char* p, const char* e, std::string& out) {
    const char* q = p;
    while (q < e && !kText.special[static_cast<unsigned char>(*q)] && *q != '\t' && *q != '\n') ++q;
    if (q == e) return std::string_view(p, static_cast<std::size_t>(e - p));
    // Assigns rather than appends: a start tag cut by the buffer's end is read again and decodes
    // its first values into the same strings.
    out.assign(p, static_cast<std::size_t>(q - p));
    while (q < e) {
        const auto u = static_cast<unsigned char>(*q);
        if (u >= 0x80) {
            char32_t c = 0;
            const int n = Utf8Sequence(reinterpret_cast<const unsigned char*>(q), reinterpret_cast<const unsigned char*>(e), c);
            if (n == 0) Damaged();
            out.append(q, static_cast<std::size_t>(n));
            q += n;
        } else if (u == '\r' || u == '\n' || u == '\t') {
            // Blanks read as spaces, a line end as one.
            out += ' ';
            ++q;
            // "\r\n" becomes one space, "\n\n" two.
            if (u == '\r' && q < e && *q == '\n') ++q;
        } else if (u == '&') {
            // The resolved character is not looked at again: "&#10;" stays a line feed instead of
            // a space, and "&amp;lt;" ends as "&lt;".
            q = Reference(q, e, out);
            if (!q) Damaged();
        } else if (u == '<' || u < 0x20) {
            Damaged();
        } else {
            // Only ']' and bytes outside the special set come here; "]]>" is allowed in a value.
            out += *q++;
        }
    }
    return out;
}

}  // namespace platform::workbook_detail
