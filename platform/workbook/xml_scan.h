// A large XML part (a worksheet, the shared strings) read in place over its
// bytes as start tags, end tags and text: what the parser of xml_part.h hands
// a sink, without its cost per character. It reads UTF-8 parts; a part in
// another encoding (UTF-16, a declared single-byte code page) is left to the
// parser (Readable() tells).
//
// The text and attribute values a sink gets are those the parser gives:
// entity and character references resolved, line ends made "\n", blanks in
// attribute values made spaces. What the parser refuses as not well-formed is
// refused here as far as a sink could see it: tags that do not match, a
// document type declaration, undefined entities, references to characters XML
// cannot hold, malformed UTF-8, control characters, markup outside the root
// element, an attribute given twice.
#pragma once

#include "platform/workbook/xml_part.h"

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::workbook_detail {

class XmlScan {
public:
    // The part's bytes from the zip, read chunk bytes at a time; the first of
    // them are read now. Throws WorkbookError (Damaged, TooLarge beyond the cap).
    XmlScan(const ZipArchive& zip, zip_uint64_t index, const std::string& part, std::uint64_t cap,
            std::size_t chunk = kChunk);
    XmlScan(const XmlScan&) = delete;
    XmlScan& operator=(const XmlScan&) = delete;

    // False when the part is in an encoding this reader does not read.
    bool Readable() const { return readable_; }

    // Reads the next piece of the part into the sink (with the parser's
    // sink methods: Start, End, Text; a sink with Full() may stop the piece
    // after an end tag); false once the whole part was read.
    // Throws WorkbookError: Damaged when the XML is not well-formed or the
    // sink refused it, TooLarge beyond the cap.
    template <class Sink>
    bool Feed(Sink& sink);

    [[noreturn]] void Damaged() const { stream_.Damaged(); }

    static constexpr std::size_t kChunk = 256 << 10;

private:
    // A tag, comment or processing instruction longer than this is refused
    // (the parser refuses text nodes of 10 000 000 bytes).
    static constexpr std::size_t kMaxBuffer = 16u << 20;
    static constexpr int kMaxAttributes = 32;  // as the parser hands over

    // Reads more of the part behind what is left; false at its end.
    bool Fill();
    void CheckStart();

    // Each returns where the construct ends, or null when the buffer ends
    // first (more is read and the construct is read again).
    template <class Sink>
    const char* StartTag(Sink& sink, const char* p, const char* e);
    template <class Sink>
    const char* EndTag(Sink& sink, const char* p, const char* e);
    template <class Sink>
    const char* Bang(Sink& sink, const char* p, const char* e);
    const char* Pi(const char* p, const char* e);
    // Damaged unless the bytes are characters XML can hold, in UTF-8.
    void CheckChars(const char* p, const char* e) const;
    // The same for a name, where only what is not ASCII needs a look.
    void CheckName(const char* p, const char* e) const;
    void CheckDeclaration(std::string_view declaration) const;

    // Text from p to e (whole references only) decoded into text_; the view
    // of the result (in place when nothing needs decoding).
    std::string_view DecodeText(const char* p, const char* e, bool cdata);
    std::string_view DecodeAttribute(const char* p, const char* e, std::string& out);
    // Where text that the buffer's end cuts may be read up to.
    static const char* SafeTextEnd(const char* p, const char* e);

    PartStream stream_;
    std::unique_ptr<char[]> buffer_;
    std::size_t capacity_ = 0;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool eof_ = false;
    bool pending_ = false;  // read, not yet offered to a sink
    bool paused_ = false;   // the sink stopped the last piece before its end
    bool done_ = false;
    bool readable_ = true;
    bool atStart_ = true;     // nothing but the declaration may come yet
    bool rootSeen_ = false;
    bool rootClosed_ = false;
    std::string names_;                 // the open elements' names, one after another
    std::vector<std::uint32_t> nameAt_;  // where each begins in names_
    std::array<SaxAttribute, kMaxAttributes> attrs_;
    std::array<std::string_view, kMaxAttributes> qnames_;
    std::array<std::string, kMaxAttributes> decoded_;  // values that needed decoding
    std::string spare_;                                 // for those past the ones handed over
    std::string text_;
};

namespace xml_scan_detail {

inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Characters of names: ASCII letters, digits and ".-_:", and every byte of
// a multi-byte UTF-8 sequence (1: may start a name, 2: may follow).
struct NameTable {
    unsigned char kind[256] = {};
    constexpr NameTable() {
        for (int c = 0x80; c < 0x100; ++c) kind[c] = 1;
        for (int c = 'a'; c <= 'z'; ++c) kind[c] = 1;
        for (int c = 'A'; c <= 'Z'; ++c) kind[c] = 1;
        kind[static_cast<unsigned char>('_')] = 1;
        kind[static_cast<unsigned char>(':')] = 1;
        for (int c = '0'; c <= '9'; ++c) kind[c] = 2;
        kind[static_cast<unsigned char>('.')] = 2;
        kind[static_cast<unsigned char>('-')] = 2;
    }
};
inline constexpr NameTable kNames;
inline bool IsNameChar(char c) { return kNames.kind[static_cast<unsigned char>(c)] != 0; }
inline bool IsNameStart(char c) { return kNames.kind[static_cast<unsigned char>(c)] == 1; }

// The local name of a qualified name as the parser splits it: after the
// first ':' when a name follows it there ("x:c" -> "c", "a:b:c" -> "b:c"),
// else the whole name (":c", "a:", "xml::space").
inline std::string_view LocalPart(std::string_view name) {
    std::size_t colon = 0;  // names are short: no call to search them
    while (colon < name.size() && name[colon] != ':') ++colon;
    if (colon == name.size() || colon == 0 || colon + 1 >= name.size() ||
        name[colon + 1] == ':' || !IsNameStart(name[colon + 1])) {
        return name;
    }
    return name.substr(colon + 1);
}

}  // namespace xml_scan_detail

template <class Sink>
bool XmlScan::Feed(Sink& sink) {
    using namespace xml_scan_detail;
    if (done_) return false;
    if (!pending_ && !paused_) Fill();
    pending_ = paused_ = false;
    const char* const base = buffer_.get();
    const char* p = base + begin_;
    const char* const e = base + end_;
    while (p < e) {
        if (*p != '<') {
            const char* lt = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(e - p)));
            const char* stop = lt ? lt : e;
            if (!lt && !eof_) {
                stop = SafeTextEnd(p, e);
                if (stop == p) break;
            }
            if (nameAt_.empty()) {
                // Outside the root element only blanks.
                for (const char* q = p; q < stop; ++q) {
                    if (!IsBlank(*q)) Damaged();
                }
                atStart_ = false;
            } else {
                const std::string_view text = DecodeText(p, stop, false);
                if (!text.empty()) sink.Text(text.data(), static_cast<int>(text.size()));
            }
            p = stop;
            continue;
        }
        if (e - p < 2) break;
        const char* next = nullptr;
        if (p[1] == '/') {
            next = EndTag(sink, p, e);
            // A sink that has enough for now (the rows of a sheet) stops the piece.
            if constexpr (requires { sink.Full(); }) {
                if (next && sink.Full()) {
                    paused_ = true;
                    p = next;
                    break;
                }
            }
        } else if (p[1] == '!') {
            next = Bang(sink, p, e);
        } else if (p[1] == '?') {
            next = Pi(p, e);
        } else {
            next = StartTag(sink, p, e);
        }
        if (!next) break;
        p = next;
    }
    begin_ = static_cast<std::size_t>(p - base);
    if (paused_) return true;
    if (eof_) {
        if (begin_ != end_ || !nameAt_.empty() || !rootSeen_) Damaged();
        done_ = true;
        return false;
    }
    return true;
}

template <class Sink>
const char* XmlScan::StartTag(Sink& sink, const char* p, const char* e) {
    using namespace xml_scan_detail;
    const char* const name = p + 1;
    const char* q = name;
    if (q >= e) return nullptr;
    if (!IsNameStart(*q)) Damaged();
    bool colon = false;
    unsigned char high = 0;
    while (q < e && IsNameChar(*q)) {
        colon |= *q == ':';
        high |= static_cast<unsigned char>(*q);
        ++q;
    }
    if (q >= e) return nullptr;
    const char* const nameEnd = q;
    if (high & 0x80) CheckName(name, nameEnd);
    if (rootClosed_) Damaged();  // a second root element
    int count = 0;
    bool empty = false;
    for (;;) {
        const char* const before = q;
        while (q < e && IsBlank(*q)) ++q;
        if (q >= e) return nullptr;
        if (*q == '>') {
            ++q;
            break;
        }
        if (*q == '/') {
            if (q + 1 >= e) return nullptr;
            if (q[1] != '>') Damaged();
            q += 2;
            empty = true;
            break;
        }
        if (q == before || !IsNameStart(*q)) Damaged();  // attributes stand apart
        const char* const an = q;
        bool prefixed = false;
        unsigned char anHigh = 0;
        while (q < e && IsNameChar(*q)) {
            prefixed |= *q == ':';
            anHigh |= static_cast<unsigned char>(*q);
            ++q;
        }
        const char* const anEnd = q;
        if (q >= e) return nullptr;  // the name may go on
        if (anHigh & 0x80) CheckName(an, anEnd);
        while (q < e && IsBlank(*q)) ++q;
        if (q >= e) return nullptr;
        if (*q != '=') Damaged();
        ++q;
        while (q < e && IsBlank(*q)) ++q;
        if (q >= e) return nullptr;
        const char quote = *q;
        if (quote != '"' && quote != '\'') Damaged();
        const char* const v = q + 1;
        const char* const close = static_cast<const char*>(std::memchr(v, quote, static_cast<std::size_t>(e - v)));
        if (!close) return nullptr;
        q = close + 1;
        const std::string_view qname(an, static_cast<std::size_t>(anEnd - an));
        const std::string_view value =
            DecodeAttribute(v, close, count < kMaxAttributes ? decoded_[static_cast<std::size_t>(count)] : spare_);
        // Namespace declarations are no attributes of the element. "xmlns:"
        // followed by no name the parser can split off ("xmlns:", "xmlns:7a")
        // declares nothing: it stays an attribute of that whole name.
        if (qname.starts_with("xmlns") &&
            (qname.size() == 5 || (qname[5] == ':' && LocalPart(qname).size() != qname.size())))
            continue;
        // An attribute given twice is an error.
        for (int i = 0; i < count && i < kMaxAttributes; ++i) {
            if (qnames_[static_cast<std::size_t>(i)] == qname) Damaged();
        }
        // The parser hands the first attributes over, up to its number.
        if (count < kMaxAttributes) {
            attrs_[static_cast<std::size_t>(count)] = {prefixed ? LocalPart(qname) : qname, value};
            qnames_[static_cast<std::size_t>(count)] = qname;
            ++count;
        }
    }
    const std::string_view whole(name, static_cast<std::size_t>(nameEnd - name));
    const std::string_view local = colon ? LocalPart(whole) : whole;
    rootSeen_ = true;
    atStart_ = false;
    if (!empty) {
        nameAt_.push_back(static_cast<std::uint32_t>(names_.size()));
        names_.append(name, static_cast<std::size_t>(nameEnd - name));
    }
    if (!sink.Start(local, attrs_.data(), count)) Damaged();
    if (empty) {
        if (!sink.End(local)) Damaged();
        if (nameAt_.empty()) rootClosed_ = true;
    }
    return q;
}

template <class Sink>
const char* XmlScan::EndTag(Sink& sink, const char* p, const char* e) {
    using namespace xml_scan_detail;
    const char* const gt = static_cast<const char*>(std::memchr(p, '>', static_cast<std::size_t>(e - p)));
    if (!gt) return nullptr;
    if (nameAt_.empty()) Damaged();
    const char* const name = p + 2;
    const char* q = name;
    while (q < gt && IsNameChar(*q)) ++q;
    const char* const nameEnd = q;
    while (q < gt && IsBlank(*q)) ++q;
    if (q != gt) Damaged();
    const std::string_view open = std::string_view(names_).substr(nameAt_.back());
    if (open != std::string_view(name, static_cast<std::size_t>(nameEnd - name))) Damaged();
    const std::string_view whole(name, static_cast<std::size_t>(nameEnd - name));  // in the buffer
    names_.resize(nameAt_.back());
    nameAt_.pop_back();
    if (!sink.End(LocalPart(whole))) Damaged();
    if (nameAt_.empty()) rootClosed_ = true;
    return gt + 1;
}

template <class Sink>
const char* XmlScan::Bang(Sink& sink, const char* p, const char* e) {
    if (e - p < 4) {
        if (eof_) Damaged();
        return nullptr;
    }
    if (std::memcmp(p, "<!--", 4) == 0) {
        // Up to the first "--", which must close it.
        for (const char* q = p + 4; q + 2 < e; ++q) {
            if (q[0] == '-' && q[1] == '-') {
                if (q[2] != '>') Damaged();
                CheckChars(p + 4, q);
                atStart_ = false;
                return q + 3;
            }
        }
        if (eof_) Damaged();
        return nullptr;
    }
    if (e - p < 9) {
        if (eof_) Damaged();
        return nullptr;
    }
    if (std::memcmp(p, "<![CDATA[", 9) == 0) {
        if (nameAt_.empty()) Damaged();
        for (const char* q = p + 9; q + 2 < e; ++q) {
            if (q[0] == ']' && q[1] == ']' && q[2] == '>') {
                const std::string_view text = DecodeText(p + 9, q, true);
                if (!text.empty()) sink.Text(text.data(), static_cast<int>(text.size()));
                return q + 3;
            }
        }
        if (eof_) Damaged();
        return nullptr;
    }
    // A document type declaration (refused, as the parser is told to) or
    // no markup at all.
    Damaged();
}

}  // namespace platform::workbook_detail
