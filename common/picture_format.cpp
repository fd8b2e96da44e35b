/*
 * Tells a picture's format from the first ten bytes of a stream and gives each format code a
 * printable name. The bytes go into a zero-filled buffer, and a run of signature tests then sets
 * one code. A later match overwrites an earlier one, so the order of the tests settles which
 * format wins when several fit.
 */
#include "common/picture_format.h"

#include <array>
#include <string_view>

#include "platform/text/text.h"

namespace common {

namespace {

constexpr std::size_t kHeaderSize = 10;

// A signature may hold at most kHeaderSize values, because the index into bytes is not checked.
bool StartsWith(const std::array<unsigned char, kHeaderSize>& bytes, std::initializer_list<int> signature) {
    std::size_t i = 0;
    for (const int b : signature) {
        if (bytes[i++] != static_cast<unsigned char>(b)) return false;
    }
    return true;
}

}  // namespace

int GetPictureFormat(std::istream* stream) {
    if (stream == nullptr) return kNoFormat;

    std::array<unsigned char, kHeaderSize> bytes{};
    // A stream that an earlier read left in a failed state would ignore the seek, so its flags are
    // reset first.
    stream->clear();
    stream->seekg(0, std::ios::beg);
    stream->read(reinterpret_cast<char*>(bytes.data()), kHeaderSize);
    if (stream->gcount() < static_cast<std::streamsize>(kHeaderSize) && stream->eof() && !stream->bad()) {
        // A short file: the missing bytes stay 0 and the end is no error.
        stream->clear();
    }

    int code = kNoFormat;
    if (StartsWith(bytes, {'B', 'M'})) code = kFormatBmp;
    if (StartsWith(bytes, {0x49, 0x49, 0x2A, 0x00}) || StartsWith(bytes, {0x4D, 0x4D, 0x2A, 0x00}))
        code = kFormatTiff;

    // Bytes 6 to 9, the last four of the header; a match here replaces a BMP or TIFF code set
    // above.
    const std::string_view marker(reinterpret_cast<const char*>(bytes.data()) + 6, 4);
    if (platform::EqualsNoCase(marker, "JFIF"))
        code = kFormatJpegJfif;
    else if (platform::EqualsNoCase(marker, "EXIF"))
        code = kFormatJpegExif;
    else if (bytes[0] == 0xFF)
        code = kFormatJpegJfif;

    if (StartsWith(bytes, {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A})) code = kFormatPng;
    if (StartsWith(bytes, {0xB1, 0x68, 0xDE, 0x3A})) code = kFormatDcx;
    if (bytes[0] == 0x0A) code = kFormatPcx;
    if (StartsWith(bytes, {0xD7, 0xCD, 0xC6, 0x9A})) code = kFormatEmf;
    // The zero filling counts here: a file holding just the byte 01 reads as 01 00 00 00 and
    // matches.
    if (StartsWith(bytes, {0x01, 0x00, 0x00, 0x00})) code = kFormatEmf;
    if (StartsWith(bytes, {'G', 'I', 'F'})) code = kFormatGif;
    return code;
}

std::string PictureFormatName(int code) {
    switch (code) {
        case kFormatBmp: return "BMP";
        case kFormatTiff: return "TIFF";
        case kFormatJpegJfif: return "JPG_JFIF";
        case kFormatPng: return "PNG";
        case kFormatDcx: return "DCX";
        case kFormatPcx: return "PCX";
        case kFormatEmf: return "EMF";
        case kFormatTga: return "TGA";
        case kFormatIco: return "ICO";
        case kFormatGif: return "GIF";
        case kFormatJpegExif: return "JPG_EXIF";
        default: return "No format";
    }
}

}  // namespace common
