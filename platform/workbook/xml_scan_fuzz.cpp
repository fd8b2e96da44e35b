// Fuzz target: any bytes as an XML part, read by the in-place scanner (in
// pieces of a size the input picks) and by the parser. Whenever the parser
// accepts the part, the scanner must hand over the same tags, attributes and
// text; a difference aborts.
#include "platform/workbook/xml_scan.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

using namespace platform::workbook_detail;

class Recorder final : public SaxSink {
public:
    // Text pieces one after another are joined: where text is cut differs.
    std::string log;
    bool Start(std::string_view name, const SaxAttribute* attrs, int count) override {
        inText_ = false;
        log += '<';
        log += name;
        for (int i = 0; i < count; ++i) {
            log += '\x01';
            log += attrs[i].name;
            log += '\x02';
            log += attrs[i].value;
        }
        log += '>';
        return name != "stop";
    }
    bool End(std::string_view name) override {
        inText_ = false;
        log += "</";
        log += name;
        log += '>';
        return true;
    }
    // An empty piece (the parser hands one for "<![CDATA[]]>") says nothing.
    void Text(const char* text, int length) override {
        if (length == 0) return;
        if (!inText_) log += '\x03';
        inText_ = true;
        log.append(text, static_cast<std::size_t>(length));
    }

private:
    bool inText_ = false;
};

// Well-formed UTF-8: no overlong forms, surrogates or code points past U+10FFFF.
bool StrictUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        int more = 0;
        char32_t cp = 0;
        if (b < 0x80) {
            ++i;
            continue;
        }
        if (b >= 0xC2 && b <= 0xDF) {
            more = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            more = 2;
            cp = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            more = 3;
            cp = b & 0x07;
        } else {
            return false;
        }
        if (i + static_cast<std::size_t>(more) >= s.size()) return false;
        for (int k = 1; k <= more; ++k) {
            const auto c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        if ((more == 2 && cp < 0x800) || (more == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += static_cast<std::size_t>(more) + 1;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t chunk = 1 + data[0] % 64;
    const std::string xml(reinterpret_cast<const char*>(data + 1), size - 1);
    static const std::string path = [] {
        std::string p = "/tmp/xml_scan_fuzz_XXXXXX";
        const int fd = mkstemp(p.data());
        if (fd < 0) std::abort();
        close(fd);
        return p;
    }();
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) std::abort();
    const zip_int64_t i = zip_file_add(z, "p.xml", zip_source_buffer(z, xml.data(), xml.size(), 0), 0);
    if (i < 0) std::abort();
    zip_set_file_compression(z, static_cast<zip_uint64_t>(i), ZIP_CM_STORE, 0);
    if (zip_close(z) != 0) std::abort();

    try {
        const ZipArchive zip(path);
        Recorder parsed;
        try {
            SaxPart(zip, 0, "p.xml", 1u << 24, parsed).ParseAll();
        } catch (const platform::WorkbookError&) {
            return 0;
        }
        Recorder scanned;
        XmlScan scan(zip, 0, "p.xml", 1u << 24, chunk);
        if (!scan.Readable()) return 0;
        while (scan.Feed(scanned)) {
        }
        if (scanned.log != parsed.log) {
            std::fprintf(stderr, "parsed:  %s\nscanned: %s\n", parsed.log.c_str(), scanned.log.c_str());
            std::abort();
        }
    } catch (const platform::WorkbookError&) {
        // The scanner checks UTF-8 more strictly than the parser, which lets
        // some malformed sequences through (an overlong form in CDATA): a
        // refusal there is the safe side. Anything else is a mismatch.
        if (!StrictUtf8(xml)) return 0;
        std::abort();
    }
    return 0;
}
