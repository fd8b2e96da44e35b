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
    // One pass: UTF-8 to Windows-1251 and the escapes together, written into
    // room made beforehand. No input byte gives more than four output bytes
    // (two UTF-8 bytes give at most the seven of "&#2047;"). Bytes of the code
    // page's upper half never need an escape.
    const std::size_t start = out.size();
    out.resize(start + 4 * utf8.size() + 2);
    char* o = out.data() + start;
    *o++ = '"';
    const auto* const data = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t size = utf8.size();
    std::size_t pos = 0;
    while (pos < size) {
        const unsigned char b = data[pos];
        const char cls = kClass.of[b];
        if (cls == 0) {
            *o++ = static_cast<char>(b);
            ++pos;
            continue;
        }
        if (cls != 1) {
            *o++ = '\\';
            *o++ = cls;
            ++pos;
            continue;
        }
        std::size_t next = pos;  // a copy, so that pos can stay in a register
        o = platform::EncodeCp1251Char(utf8, next, o, policy);
        pos = next;
    }
    *o++ = '"';
    out.resize(static_cast<std::size_t>(o - out.data()));
}

std::string SqlLiteral(std::string_view utf8, platform::Unmappable policy) {
    std::string out;
    AppendSqlLiteralUtf8(out, utf8, policy);
    return out;
}

}  // namespace kestrel
