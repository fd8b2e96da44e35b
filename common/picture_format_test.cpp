/*
 * Checks the format detection against a table of headers, then the way it treats the stream, and
 * last the names of the codes. The headers are fed through string streams, while a real file on
 * disk shows where the read position ends up. Several rows match two signatures at once and so pin
 * the order of the tests in GetPictureFormat.
 */
#include "common/picture_format.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/test_support.h"

namespace common {
namespace {

using namespace std::string_literals;

TEST(PictureFormat, SignatureTable) {
    struct Case {
        std::string bytes;
        int code;
    };
    // The s suffix keeps the zero bytes inside the literals, which a plain C string would end at.
    // "\x34" stands apart from "Exif" because E is a hex digit and would otherwise be taken into
    // the escape.
    const Case cases[] = {
        {"BM\x36\x00\x00\x00\x00\x00\x00\x00"s, kFormatBmp},
        {"II*\x00\x08\x00\x00\x00\x00\x00"s, kFormatTiff},
        {"MM\x00*\x00\x00\x00\x08\x00\x00"s, kNoFormat},  // the big-endian form is MM 2A 00 only
        {"MM*\x00\x00\x00\x00\x08\x00\x00"s, kFormatTiff},
        {"\xFF\xD8\xFF\xE0\x00\x10JFIF\x00"s, kFormatJpegJfif},
        {"\xFF\xD8\xFF\xE1\x12\x34" "Exif\x00"s, kFormatJpegExif},
        {"\xFF\xD8\xFF\xE1\x12\x34" "eXiF\x00"s, kFormatJpegExif},  // the marker is upper-cased
        {"\x00\x00\x00\x00\x00\x00jfif\x00"s, kFormatJpegJfif},
        {"\xFF\xD8\xFF\xDB\x00\x43\x00\x02\x03\x02"s, kFormatJpegJfif},  // FF without a marker
        {"BM\x00\x00\x00\x00JFIF"s, kFormatJpegJfif},  // the JPEG test runs after BMP
        {"\x89PNG\r\n\x1A\n\x00\x00"s, kFormatPng},
        {"\xB1\x68\xDE\x3A\x00\x00\x00\x00\x00\x00"s, kFormatDcx},
        {"\x0A\x05\x01\x08\x00\x00\x00\x00\x4F\x00"s, kFormatPcx},
        {"\nplain text"s, kFormatPcx},
        {"\xD7\xCD\xC6\x9A\x00\x00\x00\x00\x00\x00"s, kFormatEmf},
        {"\x01\x00\x00\x00\x6C\x00\x00\x00\x00\x00"s, kFormatEmf},
        {"GIF87a\x01\x00\x01\x00"s, kFormatGif},
        {"GIF89a\x01\x00\x01\x00"s, kFormatGif},
        {"GIF89aJFIF"s, kFormatGif},  // GIF is tested last
        {"hello world"s, kNoFormat},
        {"\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"s, kNoFormat},
        // Short files: the missing bytes read as 0.
        {""s, kNoFormat},
        {"BM"s, kFormatBmp},
        {"GIF"s, kFormatGif},
        {"\xFF"s, kFormatJpegJfif},
        {"\x01"s, kFormatEmf},
        {"\x89PNG\r\n\x1A"s, kNoFormat},
    };
    for (const Case& c : cases) {
        std::istringstream stream(c.bytes);
        // PrintToString escapes unprintable bytes, so a failing row can be recognised in the
        // output.
        EXPECT_EQ(GetPictureFormat(&stream), c.code) << testing::PrintToString(c.bytes);
    }
}

TEST(PictureFormat, NoStream) { EXPECT_EQ(GetPictureFormat(nullptr), kNoFormat); }

TEST(PictureFormat, ReadsFromTheStartAndLeavesThePositionAfter) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "p.gif", "GIF89a\x01\x00\x01\x00\x80rest"s);
    std::ifstream file(dir / "p.gif", std::ios::binary);
    // Starting at byte 7 proves the rewind: without it the header would begin inside the GIF data
    // and the signature would not match.
    file.seekg(7);
    EXPECT_EQ(GetPictureFormat(&file), kFormatGif);
    // Ten bytes were read from offset 0, so the position is 10 whatever it was before the call,
    // and "rest" is still to be read.
    EXPECT_EQ(file.tellg(), 10);

    // Two bytes against the ten asked for set both the end and the fail flag, which the function
    // has to clear.
    std::istringstream shortStream("BM"s);
    EXPECT_EQ(GetPictureFormat(&shortStream), kFormatBmp);
    EXPECT_TRUE(shortStream.good());  // running out early is no error
    EXPECT_EQ(GetPictureFormat(&shortStream), kFormatBmp);  // and a second look gives the same
}

// The values 12 and -1 lie just outside the codes 0 to 11 and take the default branch. Codes 8 and
// 9 have names although the detection does not return them.
TEST(PictureFormat, Names) {
    const std::pair<int, const char*> names[] = {
        {0, "No format"}, {1, "BMP"},  {2, "TIFF"}, {3, "JPG_JFIF"}, {4, "PNG"},
        {5, "DCX"},       {6, "PCX"},  {7, "EMF"},  {8, "TGA"},      {9, "ICO"},
        {10, "GIF"},      {11, "JPG_EXIF"}, {12, "No format"}, {-1, "No format"},
    };
    for (const auto& [code, name] : names) EXPECT_EQ(PictureFormatName(code), name) << code;
}

}  // namespace
}  // namespace common
