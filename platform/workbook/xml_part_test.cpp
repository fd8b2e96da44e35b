/*
 * Runs small XML texts through a real zip file and SaxPart, and compares what reaches the sink.
 * The fixture's Parse writes the archive, reopens it and parses its one part into a Recorder,
 * whose log is then matched against the expected text or whose refusal must surface as an error.
 */
#include "platform/workbook/xml_part.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace {

using platform::WorkbookError;
using namespace platform::workbook_detail;

// Writes what the parser hands over as one line of text.
class Recorder : public SaxSink {
public:
    std::string log;
    std::string refuse;  // an element name the sink refuses
    bool Start(std::string_view name, const SaxAttribute* attrs, int count) override {
        log += '<';
        log += name;
        for (int i = 0; i < count; ++i) {
            log += ' ';
            log += attrs[i].name;
            log += '=';
            log += attrs[i].value;
        }
        log += '>';
        return name != refuse;
    }
    bool End(std::string_view name) override {
        log += "</";
        log += name;
        log += '>';
        return true;
    }
    // Pieces are joined without a mark, so the log does not depend on how the parser splits a
    // text.
    void Text(const char* text, int length) override { log.append(text, static_cast<std::size_t>(length)); }
};

class XmlPartTest : public ::testing::Test {
protected:
    std::string Parse(const std::string& xml, Recorder& sink) {
        const auto file = dir_ / "part.zip";
        int err = 0;
        // Truncating gives each call a fresh archive, as one test parses several texts under the
        // same file name.
        zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        // The source points into xml without copying it, so xml must live until zip_close has
        // written the archive.
        zip_file_add(z, "part.xml", zip_source_buffer(z, xml.data(), xml.size(), 0), ZIP_FL_OVERWRITE);
        EXPECT_EQ(zip_close(z), 0);
        const ZipArchive zip(file);
        SaxPart(zip, *zip.Find("part.xml"), "part.xml", 1u << 30, sink).ParseAll();
        return sink.log;
    }
    testsupport::TempDir dir_;
};

// The prefix and the namespace declaration do not show up, an empty element gives both a start and
// an end, and CDATA arrives as plain text.
TEST_F(XmlPartTest, LocalNamesResolvedValuesAndText) {
    Recorder sink;
    EXPECT_EQ(Parse("<?xml version=\"1.0\"?><x:a xmlns:x=\"urn:x\" v=\"&#1071;&amp;&lt;\"><b/>t&gt;<![CDATA[<c>]]></x:a>",
                    sink),
              "<a v=Я&<><b></b>t><c></a>");
}

// The XML is about 438,000 bytes, more than six chunks of 65,536, so chunk borders fall within the
// run of cells.
TEST_F(XmlPartTest, APartLargerThanAChunkKeepsItsTextAndAttributes) {
    std::string xml = "<r>";
    for (int i = 0; i < 20000; ++i) xml += "<c r=\"A" + std::to_string(i) + "\">" + std::to_string(i) + "</c>";
    xml += "</r>";
    std::string expected = "<r>";
    for (int i = 0; i < 20000; ++i) expected += "<c r=A" + std::to_string(i) + ">" + std::to_string(i) + "</c>";
    expected += "</r>";
    Recorder sink;
    EXPECT_EQ(Parse(xml, sink), expected);
}

// In order: a document type, a wrong end tag, a second root, no root, an undefined entity and an
// element the sink refuses.
TEST_F(XmlPartTest, DeclarationsBrokenXmlAndRefusalsAreDamage) {
    for (const char* xml : {"<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", "<a><b></a>", "<a/><b/>", "plain text",
                            "<a>&undefined;</a>", "<stop/>"}) {
        Recorder sink;
        sink.refuse = "stop";
        try {
            Parse(xml, sink);
            // Reached only when Parse did not throw.
            ADD_FAILURE() << xml;
        } catch (const WorkbookError& e) {
            EXPECT_EQ(e.kind(), WorkbookError::Kind::Damaged) << xml;
        }
    }
}

}  // namespace
