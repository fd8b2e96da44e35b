// One XML part of a package read as a stream of start tags, end tags and
// text (libxml2's push parser, fed a chunk at a time: no node tree, so a
// large worksheet takes little memory). The .xlsx reader reads its small
// parts this way, and large ones in an encoding other than UTF-8; large UTF-8
// parts (worksheets, shared strings) are scanned in place by xml_scan.h,
// which is checked against this parser. A document type declaration is
// refused: no entities, nothing loaded from outside.
#pragma once

#include "platform/workbook/zip_part.h"

#include <libxml/parser.h>

#include <array>
#include <memory>
#include <string>
#include <string_view>

namespace platform::workbook_detail {

struct SaxAttribute {
    std::string_view name;   // local name
    std::string_view value;  // character references resolved
};

class SaxSink {
public:
    virtual ~SaxSink() = default;
    // False stops the parse: the part is damaged.
    virtual bool Start(std::string_view name, const SaxAttribute* attrs, int count) = 0;
    virtual bool End(std::string_view name) = 0;
    virtual void Text(const char* text, int length) = 0;
};

class SaxPart {
public:
    // The part's bytes from the zip; throws WorkbookError.
    SaxPart(const ZipArchive& zip, zip_uint64_t index, const std::string& part, std::uint64_t cap, SaxSink& sink);
    ~SaxPart();
    SaxPart(const SaxPart&) = delete;
    SaxPart& operator=(const SaxPart&) = delete;

    // Parses the next chunk; false once the whole part was parsed. Throws
    // WorkbookError (Damaged when the XML is not well-formed or the sink
    // refused it, TooLarge beyond the cap).
    bool Feed();
    void ParseAll();

    [[noreturn]] void Damaged() const { stream_.Damaged(); }
    [[noreturn]] void TooLarge() const { stream_.TooLarge(); }

private:
    static void OnStart(void* ctx, const xmlChar* localname, const xmlChar*, const xmlChar*, int, const xmlChar**,
                        int count, int, const xmlChar** attributes);
    static void OnEnd(void* ctx, const xmlChar* localname, const xmlChar*, const xmlChar*);
    static void OnText(void* ctx, const xmlChar* text, int length);
    static void OnDoctype(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*);
    void Reject();

    PartStream stream_;
    SaxSink& sink_;
    std::unique_ptr<char[]> buffer_;  // one chunk of the part, not zeroed
    xmlParserCtxtPtr ctxt_ = nullptr;
    bool rejected_ = false;
    bool ended_ = false;
    static constexpr int kMaxAttributes = 32;
    std::array<SaxAttribute, kMaxAttributes> attrs_;
    std::array<std::string, kMaxAttributes> decoded_;  // values that needed decoding
};

}  // namespace platform::workbook_detail
