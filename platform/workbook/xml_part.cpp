/*
 * Feeds a zip part to libxml2's push parser and passes its events on to a SaxSink. Feed reads a
 * chunk, and during xmlParseChunk the parser calls the static callbacks, which find their SaxPart
 * through the context pointer. A callback does not throw on a refusal: it calls Reject, which sets
 * rejected_, and Feed throws Damaged once the parser has returned.
 */
#include "platform/workbook/xml_part.h"

#include <cstring>
#include <memory>
#include <string>

namespace platform::workbook_detail {

namespace {

std::string_view View(const xmlChar* s) {
    return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

constexpr std::size_t kChunk = 1 << 16;

}  // namespace

SaxPart::SaxPart(const ZipArchive& zip, zip_uint64_t index, const std::string& part, std::uint64_t cap,
                 SaxSink& sink)
    : stream_(zip, index, part, cap), sink_(sink), buffer_(std::make_unique_for_overwrite<char[]>(kChunk)) {
    xmlSAXHandler handler;
    std::memset(&handler, 0, sizeof handler);
    // Without this mark libxml2 would not use the namespace-aware start and end callbacks.
    // Callbacks left null by the memset are skipped.
    handler.initialized = XML_SAX2_MAGIC;
    handler.startElementNs = &SaxPart::OnStart;
    handler.endElementNs = &SaxPart::OnEnd;
    handler.characters = &SaxPart::OnText;
    handler.cdataBlock = &SaxPart::OnText;
    handler.internalSubset = &SaxPart::OnDoctype;  // refused: no declarations, no entities
    ctxt_ = xmlCreatePushParserCtxt(&handler, this, nullptr, 0, nullptr);
    if (!ctxt_) Damaged();
    xmlCtxtUseOptions(ctxt_, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
}

SaxPart::~SaxPart() { xmlFreeParserCtxt(ctxt_); }

bool SaxPart::Feed() {
    if (ended_) return false;
    const zip_int64_t n = stream_.Read(buffer_.get(), kChunk);
    if (n < 0) stream_.ThrowFailure();
    // An empty read is the end of the part. The terminating call makes the parser check that the
    // document is complete, so an unclosed root fails here.
    const int terminate = n == 0 ? 1 : 0;
    const int rc = xmlParseChunk(ctxt_, buffer_.get(), static_cast<int>(n), terminate);
    if (rc != 0 || rejected_ || !ctxt_->wellFormed) Damaged();
    if (terminate) ended_ = true;
    // The call that reaches the end already returns false, and later calls do so without reading.
    return !ended_;
}

void SaxPart::ParseAll() {
    while (Feed()) {
    }
}

void SaxPart::Reject() {
    rejected_ = true;
    // The callbacks also test rejected_, so the sink gets no event after a refusal.
    xmlStopParser(ctxt_);
}

void SaxPart::OnStart(void* ctx, const xmlChar* localname, const xmlChar*, const xmlChar*, int, const xmlChar**,
                      int count, int, const xmlChar** attributes) {
    auto* self = static_cast<SaxPart*>(ctx);
    if (self->rejected_) return;
    int used = 0;
    // Attributes beyond the first kMaxAttributes are not passed on.
    for (int i = 0; i < count && used < kMaxAttributes; ++i) {
        // libxml2 gives five pointers per attribute: local name, prefix, namespace, value start
        // and value end. The value has no terminating zero, so its length comes from the last two.
        const xmlChar* const* a = attributes + 5 * i;
        std::string_view value(reinterpret_cast<const char*>(a[3]), static_cast<std::size_t>(a[4] - a[3]));
        // The parser hands an "&" of a value over as "&#38;" (without entity
        // substitution it keeps that one reference).
        if (value.find("&#38;") != std::string_view::npos) {
            // Each attribute has its own string, so that all views stay valid together during
            // Start. The next tag reuses them, so a sink must copy what it keeps.
            std::string& decoded = self->decoded_[static_cast<std::size_t>(used)];
            decoded.clear();
            for (std::size_t k = 0; k < value.size(); ++k) {
                if (value.compare(k, 5, "&#38;") == 0) {
                    decoded += '&';
                    // With the loop's own step this skips the 5 bytes of the reference. The result
                    // is not decoded again: "&#38;lt;" becomes the text "&lt;".
                    k += 4;
                } else {
                    decoded += value[k];
                }
            }
            value = decoded;
        }
        self->attrs_[static_cast<std::size_t>(used++)] = {View(a[0]), value};
    }
    if (!self->sink_.Start(View(localname), self->attrs_.data(), used)) self->Reject();
}

void SaxPart::OnEnd(void* ctx, const xmlChar* localname, const xmlChar*, const xmlChar*) {
    auto* self = static_cast<SaxPart*>(ctx);
    if (self->rejected_) return;
    if (!self->sink_.End(View(localname))) self->Reject();
}

void SaxPart::OnText(void* ctx, const xmlChar* text, int length) {
    auto* self = static_cast<SaxPart*>(ctx);
    if (!self->rejected_) self->sink_.Text(reinterpret_cast<const char*>(text), length);
}

void SaxPart::OnDoctype(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    static_cast<SaxPart*>(ctx)->Reject();
}

}  // namespace platform::workbook_detail
