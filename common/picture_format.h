// Picture format told from a file's first ten bytes.
#pragma once

#include <istream>
#include <string>

namespace common {

enum PictureFormatCode : int {
    kNoFormat = 0,
    kFormatBmp = 1,
    kFormatTiff = 2,
    kFormatJpegJfif = 3,
    kFormatPng = 4,
    kFormatDcx = 5,
    kFormatPcx = 6,
    kFormatEmf = 7,
    kFormatTga = 8,  // never told from the bytes
    kFormatIco = 9,  // never told from the bytes
    kFormatGif = 10,
    kFormatJpegExif = 11,
};

// Reads bytes 0 to 9 from the start of stream (bytes past its end read as 0) and
// answers the format code; 0 without a stream. The stream is left after the
// bytes read.
int GetPictureFormat(std::istream* stream);

// The code's name ("BMP", "JPG_EXIF", ...); "No format" for unknown codes.
std::string PictureFormatName(int code);

}  // namespace common
