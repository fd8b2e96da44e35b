// The in-place scanner against the parser it stands in for: the same start
// tags, end tags, attributes and text for every part the parser accepts, and
// the same refusals.
#include "platform/workbook/xml_scan.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using platform::WorkbookError;
using namespace platform::workbook_detail;

// What a reader hands over, as one line of text.
class Recorder : public SaxSink {
public:
    std::string log;
    bool Start(std::string_view name, const SaxAttribute* attrs, int count) override {
        log += '<';
        log += name;
        for (int i = 0; i < count; ++i) {
            log += ' ';
            log += attrs[i].name;
            log += "=[";
            log += attrs[i].value;
            log += ']';
        }
        log += '>';
        return name != "stop";
    }
    bool End(std::string_view name) override {
        log += "</";
        log += name;
        log += '>';
        return true;
    }
    void Text(const char* text, int length) override { log.append(text, static_cast<std::size_t>(length)); }
};

class XmlScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto file = dir_ / "part.zip";
        path_ = file;
    }
    void Write(const std::string& xml) {
        int err = 0;
        zip_t* z = zip_open(path_.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        zip_file_add(z, "part.xml", zip_source_buffer(z, xml.data(), xml.size(), 0), ZIP_FL_OVERWRITE);
        ASSERT_EQ(zip_close(z), 0);
    }
    std::optional<std::string> Parse() {
        const ZipArchive zip(path_);
        Recorder sink;
        try {
            SaxPart(zip, *zip.Find("part.xml"), "part.xml", 1u << 30, sink).ParseAll();
        } catch (const WorkbookError& e) {
            EXPECT_EQ(e.kind(), WorkbookError::Kind::Damaged);
            return std::nullopt;
        }
        return sink.log;
    }
    std::optional<std::string> Scan(std::size_t chunk = XmlScan::kChunk) {
        const ZipArchive zip(path_);
        Recorder sink;
        try {
            XmlScan scan(zip, *zip.Find("part.xml"), "part.xml", 1u << 30, chunk);
            EXPECT_TRUE(scan.Readable());
            while (scan.Feed(sink)) {
            }
        } catch (const WorkbookError& e) {
            EXPECT_EQ(e.kind(), WorkbookError::Kind::Damaged);
            return std::nullopt;
        }
        return sink.log;
    }
    bool Readable() {
        const ZipArchive zip(path_);
        return XmlScan(zip, *zip.Find("part.xml"), "part.xml", 1u << 30).Readable();
    }
    testsupport::TempDir dir_;
    std::filesystem::path path_;
};

TEST_F(XmlScanTest, GivesWhatTheParserGives) {
    const char* parts[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<a><b x=\"1\" y='2'/>t</a>",
        "\xEF\xBB\xBF<a>BOM</a>",
        // References in text and attributes; '>' in both.
        "<a v=\"&#1071;&amp;&lt;&gt;&quot;&apos;&#x42f;>\">&#1071;&amp;&lt;&gt;&quot;&apos;&#x42F;&#38;#38; ]] ></a>",
        // Line ends read "\n" in text; blanks in values read as spaces, referenced ones stay.
        "<a v=\"1\r\n2\r3\t4\n5&#10;6&#13;7&#9;\">x\r\ny\rz\n&#13;w</a>\r\n",
        // CDATA, comments and processing instructions between and inside.
        "<!-- c --><?pi x?><a><![CDATA[<c r=\"Q1\"/>&amp;\r\n]]><!-- <b/> --><?p?>t</a><!-- e --><?q?>\n",
        // Prefixes: local names; namespace declarations are no attributes.
        "<x:a xmlns:x=\"urn:x\" xmlns=\"urn:d\"><x:b x:r=\"A1\" r2 = \"q\"/><x:c></x:c></x:a>",
        // Names with more than one colon, or a colon the parser cannot split at.
        "<a xml::space=\"1\" x:y:z=\"2\" b:=\"3\" xmlns:x=\"u\"><x:b:c/><x:row/><c:/><x::d/></a>",
        // "xmlns:" and a prefix that is no name: an attribute, no declaration.
        "<sst xmlns:7777777778tt =\"1\" xmlns:-x=\"2\" xmlns:y.z=\"urn:y\">mt </sst>",
        // UTF-8 text and names, blanks in tags.
        "<лист ключ=\"значение\"  >Привет, мир €𝄞</лист >",
        // More attributes than the parser hands over.
        "<a a1=\"&#49;&amp;\" a2=\"2\" a3=\"3\" a4=\"4\" a5=\"5\" a6=\"6\" a7=\"7\" a8=\"8\" a9=\"9\" a10=\"10\" a11=\"1\" "
        "a12=\"1\" a13=\"1\" a14=\"1\" a15=\"1\" a16=\"1\" a17=\"1\" a18=\"1\" a19=\"1\" a20=\"1\" a21=\"1\" a22=\"1\" "
        "a23=\"1\" a24=\"1\" a25=\"1\" a26=\"1\" a27=\"1\" a28=\"1\" a29=\"1\" a30=\"1\" a31=\"1\" a32=\"1\" a33=\"1\" "
        "a34=\"&amp;&#50;\"/>",
        // Refused by both.
        "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>",
        "<a><b></a>",
        "<a/><b/>",
        "plain text",
        "<a/>text",
        "<a>&undefined;</a>",
        "<a>&#1;</a>",
        "<a>&#xD800;</a>",
        "<a>&#;</a>",
        "<a>& b</a>",
        "<a>\x01</a>",
        "<a>\xD0</a>",
        "<a>\xC0\x80</a>",
        "<a>\xED\xA0\x80</a>",
        "<a>\xEF\xBF\xBF</a>",
        "<a>]]></a>",
        "<a x=\"1\" x=\"2\"/>",
        "<a x=\"<\"/>",
        "<a x=\"&nope;\"/>",
        "<a x=1/>",
        "<a x=\"1\"y=\"2\"/>",
        "<a><!-- a -- b --></a>",
        "<a>",
        "<a></a",
        "",
        " <?xml version=\"1.0\"?><a/>",
        "<a><?xml version=\"1.0\"?></a>",
        "<![CDATA[x]]><a/>",
        "<a><stop/></a>",
        "<a></b>",
        "<1a/>",
        // Malformed declarations, names and comments that are no UTF-8.
        "<?xml version=\"1.0\"encoding=\"UTF-8\"?><a/>",
        "<?xml version=\"2.0\"?><a/>",
        "<?xml encoding=\"UTF-8\"?><a/>",
        "<?xml version=\"1.0\" standalone=\"maybe\"?><a/>",
        "<?xml version=\"1.0\" \xFF encoding=\"UTF-8\"?><a/>",
        "<?xml version='1.1' encoding='utf-8' standalone='no' ?><a/>",
        "<a\xFF/>",
        "<a b\xC3=\"1\"/>",
        "<a><!-- \xFF --></a>",
        "<a><?p \x01?></a>",
    };
    for (const char* xml : parts) {
        Write(xml);
        EXPECT_EQ(Scan(), Parse()) << xml;
    }
}

TEST_F(XmlScanTest, TheSameWhereverThePartIsCut) {
    std::string xml =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?><!-- a - comment --><x:worksheet xmlns:x=\"u\">"
        "<x:row r=\"12\" spans=\"1:2\"><c r=\"AB12\" t=\"inlineStr\"><is><t><![CDATA[ ]]> ]]&gt; &#1071;\r\n</t></is>"
        "</c><c v='a&amp;b\r\nc' ключ='1'>Цена: 12 €</c></x:row><?pi ?><row r='&#51;'/></x:worksheet>\r\n";
    Write(xml);
    const auto whole = Parse();
    ASSERT_TRUE(whole.has_value());
    for (std::size_t chunk = 1; chunk < 48; ++chunk) EXPECT_EQ(Scan(chunk), whole) << chunk;
}

TEST_F(XmlScanTest, PartsInOtherEncodingsAreLeftToTheParser) {
    for (const std::string& xml : {std::string("<?xml version=\"1.0\" encoding=\"windows-1251\"?><a>\xCF</a>"),
                                  std::string("\xFF\xFE<\0a\0/\0>\0", 10), std::string("<\0a\0/\0>\0", 8)}) {
        Write(xml);
        EXPECT_FALSE(Readable());
    }
    for (const char* xml : {"<?xml version='1.0' encoding='UTF-8'?><a/>", "<?xml version=\"1.0\"?><a/>", "<a/>"}) {
        Write(xml);
        EXPECT_TRUE(Readable()) << xml;
    }
}

}  // namespace
