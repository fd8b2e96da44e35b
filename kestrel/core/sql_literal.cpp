#include "kestrel/core/sql_literal.h"

#include <array>

namespace kestrel {

namespace {

// The escape for a byte, or 0 when it stands as it is.
constexpr char EscapeOf(unsigned char b) {
    switch (b) {
        case '\\': return '\\';
        case '"': return '"';
        case '\r': return 'r';
        case '\n': return 'n';
        case '\0': return '0';
        case 0x1A: return 'Z';
        default: return 0;
    }
}

// Per byte of UTF-8 input: 0 stands as it is, 1 starts a character above
// U+007F, anything else is the letter of its escape.
struct ByteClass {
    std::array<char, 256> of{};
    constexpr ByteClass() {
        for (int b = 0; b < 256; ++b) of[b] = b < 0x80 ? EscapeOf(static_cast<unsigned char>(b)) : 1;
    }
};
constexpr ByteClass kClass;

// Windows-1251 bytes of the code points below U+0800 (two-byte UTF-8, where
// Cyrillic lies), -1 where the code page has none.
struct TwoByteTable {
    std::array<short, 0x800> byteOf{};
    TwoByteTable() {
        for (char32_t cp = 0; cp < 0x800; ++cp) byteOf[cp] = static_cast<short>(platform::Cp1251Byte(cp));
    }
};
const TwoByteTable kTwoByte;

}  // namespace

void AppendSqlLiteral(std::string& out, std::string_view bytes) {
    out += '"';
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char esc = EscapeOf(static_cast<unsigned char>(bytes[i]));
        if (esc == 0) continue;
        out.append(bytes.data() + start, i - start);
        out += '\\';
        out += esc;
        start = i + 1;
    }
    out.append(bytes.data() + start, bytes.size() - start);
    out += '"';
}

void AppendSqlLiteralUtf8(std::string& out, std::string_view utf8, platform::Unmappable policy) {
    // One pass: UTF-8 to Windows-1251 and the escapes together. Bytes of the
    // code page's upper half never need an escape.
    out += '"';
    const char* data = utf8.data();
    const std::size_t size = utf8.size();
    std::size_t start = 0;  // first byte not yet copied
    std::size_t pos = 0;
    while (pos < size) {
        const auto b = static_cast<unsigned char>(data[pos]);
        const char cls = kClass.of[b];
        if (cls == 0) {
            ++pos;
            continue;
        }
        if (cls != 1) {
            out.append(data + start, pos - start);
            out += '\\';
            out += cls;
            start = ++pos;
            continue;
        }
        out.append(data + start, pos - start);
        char32_t cp;
        int byte;
        if (b >= 0xC2 && b <= 0xDF && pos + 1 < size &&
            (static_cast<unsigned char>(data[pos + 1]) & 0xC0) == 0x80) {
            cp = static_cast<char32_t>(((b & 0x1F) << 6) | (static_cast<unsigned char>(data[pos + 1]) & 0x3F));
            byte = kTwoByte.byteOf[cp];
            pos += 2;
        } else {
            cp = platform::NextCodePoint(utf8, pos);
            byte = platform::Cp1251Byte(cp);
        }
        if (byte >= 0) {
            out += static_cast<char>(byte);
        } else if (policy == platform::Unmappable::NumericReference && cp != 0xFFFD) {
            out += "&#";
            out += std::to_string(static_cast<unsigned long>(cp));
            out += ';';
        } else {
            out += '?';
        }
        start = pos;
    }
    out.append(data + start, size - start);
    out += '"';
}

std::string SqlLiteral(std::string_view utf8, platform::Unmappable policy) {
    std::string out;
    AppendSqlLiteralUtf8(out, utf8, policy);
    return out;
}

}  // namespace kestrel
