#include "kestrel/core/sql_literal.h"

#include <array>
#include <cstring>

#include "platform/byte_blocks.h"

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

// Per ASCII byte: 0 when it stands as it is, else the letter of its escape.
struct ByteClass {
    std::array<char, 128> of{};
    constexpr ByteClass() {
        for (int b = 0; b < 128; ++b) of[b] = EscapeOf(static_cast<unsigned char>(b));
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
    // Short texts (most values) are written on the stack and appended: room
    // made in the string itself would be zero-filled first.
    constexpr std::size_t kStackRoom = 1024;
    const std::size_t room = SqlLiteralRoom(utf8.size());
    if (room <= kStackRoom) {
        char text[kStackRoom];
        out.append(text, static_cast<std::size_t>(WriteSqlLiteralUtf8(text, utf8, policy) - text));
        return;
    }
    const std::size_t start = out.size();
    out.resize(start + room);
    out.resize(static_cast<std::size_t>(WriteSqlLiteralUtf8(out.data() + start, utf8, policy) - out.data()));
}

char* WriteSqlLiteralUtf8(char* o, std::string_view utf8, platform::Unmappable policy) {
    // One pass: UTF-8 to Windows-1251 and the escapes together. Bytes of the
    // code page's upper half never need an escape.
    const auto* const begin = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* const end = begin + utf8.size();
    const auto* p = begin;
    *o++ = '"';
    while (p != end) {
        if (*p < 0x80) {
            // Runs of ASCII that needs no escape go eight bytes at a time.
            while (end - p >= 8) {
                const platform::ByteBlock block = platform::LoadByteBlock(p);
                if (platform::AnyByteHigh(block) || platform::AnyByteBelow(block, 0x20) ||
                    platform::AnyByteIs(block, '"') || platform::AnyByteIs(block, '\\'))
                    break;
                std::memcpy(o, p, 8);
                o += 8;
                p += 8;
            }
            // Then byte by byte up to the next character above U+007F.
            for (; p != end && *p < 0x80; ++p) {
                const char esc = kClass.of[*p];
                if (esc != 0) *o++ = '\\';
                *o++ = esc != 0 ? esc : static_cast<char>(*p);
            }
            continue;
        }
        // Cyrillic letters (lead byte D0 or D1): four at a time while eight
        // bytes hold four of them, then one by one.
        constexpr platform::ByteBlock kFourLettersMask = platform::EveryPair(0xFE, 0xC0);
        constexpr platform::ByteBlock kFourLetters = platform::EveryPair(0xD0, 0x80);
        const auto& cyrillic = platform::kCp1251ByteOfCyrillic;
        const auto letter = [&](unsigned lead, unsigned next) { return cyrillic[((lead & 1) << 6) | (next & 0x3F)]; };
        while (end - p >= 8) {
            const platform::ByteBlock block = platform::LoadByteBlock(p);
            if ((block & kFourLettersMask) != kFourLetters) break;
            const unsigned char b0 = letter(platform::ByteAt(block, 0), platform::ByteAt(block, 1));
            const unsigned char b1 = letter(platform::ByteAt(block, 2), platform::ByteAt(block, 3));
            const unsigned char b2 = letter(platform::ByteAt(block, 4), platform::ByteAt(block, 5));
            const unsigned char b3 = letter(platform::ByteAt(block, 6), platform::ByteAt(block, 7));
            if (b0 == 0 || b1 == 0 || b2 == 0 || b3 == 0) break;  // one the code page lacks
            o[0] = static_cast<char>(b0);
            o[1] = static_cast<char>(b1);
            o[2] = static_cast<char>(b2);
            o[3] = static_cast<char>(b3);
            o += 4;
            p += 8;
        }
        while (end - p >= 2 && (p[0] & 0xFE) == 0xD0 && (p[1] & 0xC0) == 0x80) {
            const unsigned char byte = letter(p[0], p[1]);
            if (byte == 0) break;
            *o++ = static_cast<char>(byte);
            p += 2;
        }
        if (p == end || *p < 0x80) continue;
        // Any other character: the converter's own step.
        auto pos = static_cast<std::size_t>(p - begin);
        o = platform::EncodeCp1251Char(utf8, pos, o, policy);
        p = begin + pos;
    }
    *o++ = '"';
    return o;
}

std::string SqlLiteral(std::string_view utf8, platform::Unmappable policy) {
    std::string out;
    AppendSqlLiteralUtf8(out, utf8, policy);
    return out;
}

}  // namespace kestrel
