#include "platform/text/cp1251.h"

#include <array>
#include <bit>
#include <charconv>

namespace platform {
namespace {

// Code points of the bytes 0x80..0xFF. The one byte the code page leaves
// undefined (0x98) keeps its own value, so every byte survives a round trip.
constexpr std::array<char16_t, 128> kHigh = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F
};

constexpr std::array<short, 0x2200> ReverseTable() {
    std::array<short, 0x2200> byteOf{};
    for (auto& b : byteOf) b = -1;
    for (int i = 0; i < 0x80; ++i) byteOf[i] = static_cast<short>(i);
    for (int i = 0; i < 128; ++i) byteOf[kHigh[i]] = static_cast<short>(0x80 + i);
    return byteOf;
}

}  // namespace

constinit const std::array<short, 0x2200> kCp1251ByteOf = ReverseTable();

namespace {

constexpr std::array<unsigned char, 0x10000> PairTable() {
    std::array<unsigned char, 0x10000> byteOf{};
    const std::array<short, 0x2200> all = ReverseTable();
    for (unsigned lead = 0xC2; lead <= 0xDF; ++lead) {
        for (unsigned next = 0x80; next <= 0xBF; ++next) {
            const short byte = all[((lead & 0x1F) << 6) | (next & 0x3F)];
            if (byte < 0) continue;
            // The two bytes as Utf8PairAt reads them on this machine.
            const unsigned pair = std::endian::native == std::endian::little ? lead | (next << 8) : (lead << 8) | next;
            byteOf[pair] = static_cast<unsigned char>(byte);
        }
    }
    return byteOf;
}

}  // namespace

constinit const std::array<unsigned char, 0x10000> kCp1251ByteOfPair = PairTable();

int Cp1251Byte(char32_t cp) {
    return cp < kCp1251ByteOf.size() ? kCp1251ByteOf[cp] : -1;
}

char* WriteUnmappable(char* out, char32_t cp, Unmappable policy) {
    // Malformed UTF-8 never becomes a reference to a character nobody wrote.
    if (policy != Unmappable::NumericReference || cp == 0xFFFD) {
        *out = '?';
        return out + 1;
    }
    *out++ = '&';
    *out++ = '#';
    out = std::to_chars(out, out + 7, static_cast<unsigned long>(cp)).ptr;
    *out++ = ';';
    return out;
}

char32_t NextCodePoint(std::string_view s, std::size_t& pos) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    int extra = 0;
    char32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0) { extra = 1; cp = b0 & 0x1F; }
    else if ((b0 & 0xF0) == 0xE0) { extra = 2; cp = b0 & 0x0F; }
    else if ((b0 & 0xF8) == 0xF0) { extra = 3; cp = b0 & 0x07; }
    else { ++pos; return 0xFFFD; }
    if (pos + extra >= s.size()) { ++pos; return 0xFFFD; }
    for (int i = 1; i <= extra; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + i]);
        if ((b & 0xC0) != 0x80) { ++pos; return 0xFFFD; }
        cp = (cp << 6) | (b & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) { ++pos; return 0xFFFD; }
    pos += extra + 1;
    return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string ToCp1251(std::string_view utf8, Unmappable policy) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const auto c = static_cast<unsigned char>(utf8[pos]);
        if (c < 0x80) {  // the common case: plain ASCII
            out += static_cast<char>(c);
            ++pos;
            continue;
        }
        char piece[10];
        out.append(piece, EncodeCp1251Char(utf8, pos, piece, policy));
    }
    return out;
}

std::string FromCp1251(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) out += static_cast<char>(b);
        else AppendUtf8(out, kHigh[b - 0x80]);
    }
    return out;
}

}  // namespace platform
