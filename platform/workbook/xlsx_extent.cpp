/*
 * Finds the last row and column a worksheet uses by looking only at its row and cell start tags.
 * ScanSheetExtent reads the part in pieces and feeds them in order to an ExtentScanner, which
 * keeps its state between pieces because a tag can be cut anywhere. Feed finds the tags and
 * Element applies the rules for numbering and limits. If the first bytes show an encoding without
 * ASCII tags, ParseSheetExtent does the work through the full parser and ExtentSink. Both ways
 * apply the same rules, so a change to Element belongs in ExtentSink::Start as well.
 */
#include "platform/workbook/xlsx_extent.h"

#include "platform/text/cp1251.h"
#include "platform/text/text.h"
#include "platform/workbook/xlsx_values.h"
#include "platform/workbook/xml_scan.h"
#include "platform/workbook/workbook_internal.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace platform::workbook_detail {

namespace {

// Bounds buf_, which grows only while a tag is cut between pieces; tags that lie whole in one
// piece are read in place.
constexpr std::size_t kMaxTag = 1 << 20;  // a row or cell tag longer than this is no sheet of ours

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// As the parser splits a qualified name.
std::string_view LocalName(std::string_view name) { return xml_scan_detail::LocalPart(name); }

// Moves p on to the '>' that ends a tag, stepping over quoted attribute
// values; quote carries a value left open across pieces (0: none).
// Returns the '>' or end.
const char* TagEnd(const char* p, const char* end, char& quote) {
    // A '>' inside quotes is data: in a="x>y" the first one is passed over, and only the same kind
    // of quote closes the value. If the piece ends inside the value, quote still holds the opening
    // character and the next call resumes there.
    for (; p < end; ++p) {
        if (quote) {
            if (*p == quote) quote = 0;
        } else if (*p == '"' || *p == '\'') {
            quote = *p;
        } else if (*p == '>') {
            break;
        }
    }
    return p;
}

// An attribute value with its entity and character references resolved, as
// the parser hands it over.
std::string Unescape(std::string_view v) {
    if (v.find('&') == std::string_view::npos) return std::string(v);
    std::string out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i] != '&') {
            out += v[i];
            continue;
        }
        const auto semi = v.find(';', i);
        // A '&' with no ';' after it is copied as it stands, with all that follows.
        if (semi == std::string_view::npos) return out + std::string(v.substr(i));
        const std::string_view ref = v.substr(i + 1, semi - i - 1);
        if (ref == "amp") out += '&';
        else if (ref == "lt") out += '<';
        else if (ref == "gt") out += '>';
        else if (ref == "quot") out += '"';
        else if (ref == "apos") out += '\'';
        else if (ref.size() > 1 && ref[0] == '#') {
            // Decimal and hexadecimal references end up alike: #49 and #x31 both give 49, the
            // digit 1. A reference with a wrong digit, or a name not listed above, adds nothing to
            // the result.
            std::uint64_t cp = 0;
            bool ok = ref.size() > 1;
            const bool hex = ref[1] == 'x';
            for (std::size_t k = hex ? 2 : 1; k < ref.size() && ok; ++k) {
                const char c = ref[k];
                int d = -1;
                if (c >= '0' && c <= '9') d = c - '0';
                else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
                else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
                if (d < 0) ok = false;
                else cp = cp * (hex ? 16 : 10) + static_cast<std::uint64_t>(d);
                // Tested after each digit, so cp stays small enough that a long run of digits
                // cannot overflow it.
                if (cp > 0x10FFFF) ok = false;
            }
            if (ok) AppendUtf8(out, static_cast<char32_t>(cp));
        }
        i = semi;
    }
    return out;
}

// The first pass as the full parse makes it (kept as the reference, and for
// parts in encodings the scan cannot read).
class ExtentSink : public SaxSink {
public:
    // Keeps a reference, so the limits must outlive the sink.
    explicit ExtentSink(const WorkbookLimits& limits) : limits_(limits) {}
    SheetExtent extent;

    bool Start(std::string_view name, const SaxAttribute* attrs, int count) override {
        if (name == "row") {
            int r = row_ + 1;
            bool formatted = false;
            for (int i = 0; i < count; ++i) {
                std::uint64_t u = 0;
                if (attrs[i].name == "r") {
                    if (!ParseUnsigned(attrs[i].value, u) || u < 1) return false;
                    // The number is capped at one past the limit before it becomes an int. With
                    // maxRow 1048576, r="99999999999" turns into 1048577, which the check below
                    // refuses, instead of an overflowed value that might pass.
                    r = static_cast<int>(std::min<std::uint64_t>(u, limits_.maxRow + 1ull));
                } else if (attrs[i].name == "customFormat") {
                    formatted = attrs[i].value == "1" || attrs[i].value == "true";
                }
            }
            if (r > limits_.maxRow) return false;
            row_ = r;
            column_ = 0;
            // A row with its own format counts even without cells; a plain row counts only once a
            // cell is met in it.
            if (formatted) extent.lastRow = std::max(extent.lastRow, row_);
        } else if (name == "c") {
            int c = column_ + 1;
            for (int i = 0; i < count; ++i) {
                int rr = 0, cc = 0;
                // An unreadable cell reference is ignored and the cell takes the next column,
                // whereas an unreadable row number refuses the sheet. The row in the reference is
                // not used: a cell with r="C9" inside row 4 counts as row 4, column 3.
                if (attrs[i].name == "r" && ParseCellRef(attrs[i].value, rr, cc)) c = cc;
            }
            if (c > limits_.maxColumn) return false;
            column_ = c;
            extent.lastRow = std::max(extent.lastRow, row_);
            extent.lastColumn = std::max(extent.lastColumn, column_);
        }
        return true;
    }
    bool End(std::string_view) override { return true; }
    void Text(const char*, int) override {}

private:
    const WorkbookLimits& limits_;
    int row_ = 0;
    int column_ = 0;
};

}  // namespace

// A state machine over the bytes of one piece. When the piece ends, state_, buf_, quote_ and
// match_ hold what is needed to go on, so pieces must come in order and to the same scanner. False
// means that a tag was too long or that Element refused a row or cell.
bool ExtentScanner::Feed(std::string_view bytes) {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end) {
        switch (state_) {
            case State::Text: {
                // Most text between tags is short: look at it before asking memchr.
                const char* lt = p;
                for (int k = 0; k < 16 && lt < end && *lt != '<'; ++k) ++lt;
                if (lt < end && *lt != '<') {
                    lt = static_cast<const char*>(std::memchr(lt, '<', static_cast<std::size_t>(end - lt)));
                }
                if (!lt || lt >= end) return true;
                // A whole tag inside this piece is read in place.
                bool ok = true;
                // No result means that the tag runs past this piece or is a comment, CDATA
                // section, declaration or processing instruction; the states below then take it
                // character by character.
                if (const char* after = WholeTag(lt, end, ok)) {
                    if (!ok) return false;
                    p = after;
                    break;
                }
                p = lt + 1;
                state_ = State::Lt;
                break;
            }
            case State::Lt: {
                const char c = *p++;
                buf_.clear();
                if (c == '!') {
                    state_ = State::Bang;
                } else if (c == '?') {
                    state_ = State::Pi;
                    match_ = 0;
                } else if (c == '/') {
                    state_ = State::SkipTag;
                    quote_ = 0;
                } else {
                    buf_ += c;
                    state_ = State::Name;
                }
                break;
            }
            case State::Bang: {
                // Up to seven characters are gathered to tell the cases apart: "--" is settled
                // after two, "[CDATA[" after seven, and so is "DOCTYPE", which matches neither.
                buf_ += *p++;
                if (buf_ == "--") {
                    state_ = State::Comment;
                    match_ = 0;
                } else if (buf_ == "[CDATA[") {
                    state_ = State::CData;
                    match_ = 0;
                } else if (buf_.size() >= 7 || (buf_.size() == 2 && buf_[0] == '-')) {
                    // A declaration: the parse refuses the part anyway.
                    state_ = State::SkipTag;
                    quote_ = 0;
                }
                break;
            }
            case State::Comment:
            case State::CData: {
                // Both kinds end with their closing character twice and then '>', so they share
                // the code. Counting instead of matching a fixed string lets "]]]>" end a section
                // too. Tags inside are not counted as cells.
                const char close = state_ == State::Comment ? '-' : ']';
                const char c = *p++;
                if (c == close) {
                    ++match_;
                } else if (c == '>' && match_ >= 2) {
                    state_ = State::Text;
                } else {
                    match_ = 0;
                }
                break;
            }
            case State::Pi: {
                const char c = *p++;
                // The test comes before match_ is updated, since it asks about the character
                // before this one.
                if (c == '>' && match_ == 1) state_ = State::Text;
                match_ = c == '?' ? 1 : 0;
                break;
            }
            case State::Name: {
                const char c = *p;
                // The character that ends the name is not consumed. If it is '>', TagEnd must
                // still see it in the next state, or the tag would run on into the one after it.
                if (IsSpace(c) || c == '/' || c == '>') {
                    const std::string_view local = LocalName(buf_);
                    isRow_ = local == "row";
                    if (isRow_ || local == "c") {
                        state_ = State::Attrs;
                        // local is a view into buf_, so the buffer may be reused for the
                        // attributes only after the comparisons.
                        buf_.clear();
                    } else {
                        state_ = State::SkipTag;
                    }
                    quote_ = 0;
                    break;
                }
                buf_ += c;
                ++p;
                if (buf_.size() > kMaxTag) return false;
                break;
            }
            case State::SkipTag: {
                // Up to the '>' that is outside any attribute value.
                p = TagEnd(p, end, quote_);
                if (p < end) {
                    ++p;
                    state_ = State::Text;
                }
                break;
            }
            case State::Attrs: {
                const char* start = p;
                p = TagEnd(p, end, quote_);
                // Everything between the name and the '>' is gathered, across pieces if need be,
                // so Element sees the same text as it gets from WholeTag.
                buf_.append(start, static_cast<std::size_t>(p - start));
                if (buf_.size() > kMaxTag) return false;
                if (p < end) {
                    ++p;
                    state_ = State::Text;
                    if (!Element(buf_)) return false;
                }
                break;
            }
        }
    }
    return true;
}

// Returns the place after the tag, or nullptr when the caller has to take the slower way. A
// refusal by Element comes back through ok, with a non-null result, so the two cases stay apart.
const char* ExtentScanner::WholeTag(const char* lt, const char* end, bool& ok) {
    const char* s = lt + 1;
    if (s >= end) return nullptr;
    if (*s == '/') {
        // An end tag: no attributes, so its '>' ends it (a short way off).
        while (s < end && *s != '>') ++s;
        return s < end ? s + 1 : nullptr;
    }
    if (*s == '!' || *s == '?') return nullptr;
    const char* n = s;
    while (n < end && !IsSpace(*n) && *n != '/' && *n != '>') ++n;
    if (n >= end) return nullptr;
    const std::string_view local = LocalName(std::string_view(s, static_cast<std::size_t>(n - s)));
    char quote = 0;
    const char* t = TagEnd(n, end, quote);
    // Element has not been called yet, so the tag is not counted twice when the states read it
    // again.
    if (t >= end) return nullptr;
    if (local == "row" || local == "c") {
        isRow_ = local == "row";
        ok = Element(std::string_view(n, static_cast<std::size_t>(t - n)));
    }
    return t + 1;
}

// A row or cell start tag: a holds its attributes.
bool ExtentScanner::Element(std::string_view a) {
    // Without an "r" attribute, a row follows the last row and a cell the last column. After a
    // cell with r="C1", a cell with no reference is in column 4.
    int newRow = row_ + 1;
    bool formatted = false;
    int newColumn = column_ + 1;
    std::size_t i = 0;
    while (i < a.size()) {
        while (i < a.size() && (IsSpace(a[i]) || a[i] == '/')) ++i;
        const std::size_t nameStart = i;
        while (i < a.size() && a[i] != '=' && !IsSpace(a[i])) ++i;
        const std::string_view name = a.substr(nameStart, i - nameStart);
        while (i < a.size() && IsSpace(a[i])) ++i;
        // Malformed text ends the reading of attributes; the tag still counts with what was found
        // before it.
        if (i >= a.size() || a[i] != '=') break;
        ++i;
        while (i < a.size() && IsSpace(a[i])) ++i;
        if (i >= a.size() || (a[i] != '"' && a[i] != '\'')) break;
        const char q = a[i++];
        const std::size_t close = a.find(q, i);
        if (close == std::string_view::npos) break;
        const std::string_view raw = a.substr(i, close - i);
        i = close + 1;
        // Only "r" (and a row's "customFormat") count; namespace declarations
        // are no attributes of the element.
        std::string_view local = name;
        if (name.size() != 1) {
            // This must come before the prefix is cut off: the local part of xmlns:r is "r", and
            // its value would be taken for a row number or cell reference.
            if (name.size() >= 5 && (name == "xmlns" || name.starts_with("xmlns:"))) continue;
            local = LocalName(name);
            if (local != "r" && (!isRow_ || local != "customFormat")) continue;
        } else if (name[0] != 'r') {
            continue;
        }
        const bool escaped = std::memchr(raw.data(), '&', raw.size()) != nullptr;
        if (isRow_) {
            if (local == "r") {
                std::uint64_t u = 0;
                // The view points into a temporary string that lives until the end of this
                // condition, so it must not be kept in a variable. Values without '&' are read in
                // place, without a copy.
                if (!ParseUnsigned(escaped ? std::string_view(Unescape(raw)) : raw, u) || u < 1) return false;
                newRow = static_cast<int>(std::min<std::uint64_t>(u, limits_.maxRow + 1ull));
            } else if (local == "customFormat") {
                const std::string v = Unescape(raw);
                formatted = v == "1" || v == "true";
            }
        } else if (local == "r") {
            int rr = 0, cc = 0;
            if (ParseCellRef(escaped ? std::string_view(Unescape(raw)) : raw, rr, cc)) newColumn = cc;
        }
    }
    if (isRow_) {
        if (newRow > limits_.maxRow) return false;
        // Set only after all attributes were read and the limit was checked. Columns start again
        // in each row, while the extent keeps the maximum, as row numbers may also go down.
        row_ = newRow;
        column_ = 0;
        if (formatted) extent.lastRow = std::max(extent.lastRow, row_);
    } else {
        if (newColumn > limits_.maxColumn) return false;
        column_ = newColumn;
        extent.lastRow = std::max(extent.lastRow, row_);
        extent.lastColumn = std::max(extent.lastColumn, column_);
    }
    return true;
}

SheetExtent ParseSheetExtent(const ZipArchive& zip, zip_uint64_t index, const std::string& part,
                             const WorkbookLimits& limits) {
    ExtentSink sink(limits);
    SaxPart(zip, index, part, limits.maxPartBytes, sink).ParseAll();
    return sink.extent;
}

SheetExtent ScanSheetExtent(const ZipArchive& zip, zip_uint64_t index, const std::string& part,
                            const WorkbookLimits& limits) {
    PartStream stream(zip, index, part, limits.maxPartBytes);
    constexpr std::size_t kChunk = 1 << 16;
    const auto buffer = std::make_unique_for_overwrite<char[]>(kChunk);
    ExtentScanner scanner(limits);
    bool first = true;
    for (;;) {
        const zip_int64_t n = stream.Read(buffer.get(), kChunk);
        if (n < 0) stream.ThrowFailure();
        if (n == 0) break;
        const std::string_view chunk(buffer.get(), static_cast<std::size_t>(n));
        if (first) {
            first = false;
            // UTF-16 (a byte-order mark, or "<" followed by a zero byte) or
            // another encoding without ASCII tags: the parser reads it.
            const auto b = [&](std::size_t i) { return i < chunk.size() ? static_cast<unsigned char>(chunk[i]) : 0x100u; };
            // Past the end of the chunk b gives 0x100, which equals no byte, so a very short first
            // chunk is not mistaken for another encoding.
            if ((b(0) == 0xFF && b(1) == 0xFE) || (b(0) == 0xFE && b(1) == 0xFF) || b(0) == 0 || b(1) == 0 ||
                (b(0) == 0x4C && b(1) == 0x6F)) {
                // Nothing has been fed to the scanner yet, and the parser opens the part anew, so
                // the piece already read is not missed.
                return ParseSheetExtent(zip, index, part, limits);
            }
        }
        if (!scanner.Feed(chunk)) stream.Damaged();
    }
    return scanner.extent;
}

}  // namespace platform::workbook_detail
