#include "kestrel/core/sql/sql_literal.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "platform/text/byte_blocks.h"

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

// Per byte: 0 when it stands as it is, else the letter of its escape.
struct ByteClass {
    std::array<char, 256> of{};
    constexpr ByteClass() {
        for (int b = 0; b < 256; ++b) of[b] = EscapeOf(static_cast<unsigned char>(b));
    }
};
constexpr ByteClass kClass;

inline void PutEscaped(char*& o, unsigned char b) {
    const char esc = kClass.of[b];
    if (esc != 0) *o++ = '\\';
    *o++ = esc != 0 ? esc : static_cast<char>(b);
}

// Copies bytes from p to o with their escapes, up to end or, with
// StopAtHigh, up to the first byte above 0x7F (else such bytes stand as they
// are: none of the code page's upper half needs an escape). Eight bytes a
// step while eight are left: the bytes before the first that needs a look
// are copied at once. Eight bytes always fit in the room of eight.
template <bool StopAtHigh>
inline void CopyEscaped(char*& o, const unsigned char*& p, const unsigned char* end) {
    while (end - p >= 8) {
        const platform::ByteBlock block = platform::LoadByteBlock(p);
        platform::ByteBlock marks = platform::MarkBytesBelow(block, 0x20) | platform::MarkBytesIs(block, '"') |
                                    platform::MarkBytesIs(block, '\\');
        if constexpr (StopAtHigh) marks |= platform::MarkBytesHigh(block);
        std::memcpy(o, p, 8);
        if (marks == 0) {
            o += 8;
            p += 8;
            continue;
        }
        const int plain = platform::FirstMarkedByte(marks);
        o += plain;
        p += plain;
        if (StopAtHigh && *p >= 0x80) return;
        PutEscaped(o, *p++);
    }
    for (; p != end; ++p) {
        if (StopAtHigh && *p >= 0x80) return;
        PutEscaped(o, *p);
    }
}

}  // namespace

void AppendSqlLiteral(std::string& out, std::string_view bytes) {
    const std::size_t start = out.size();
    out.resize(start + SqlLiteralBytesRoom(bytes.size()));
    out.resize(static_cast<std::size_t>(WriteSqlLiteral(out.data() + start, bytes) - out.data()));
}

char* WriteSqlLiteral(char* o, std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    *o++ = '"';
    CopyEscaped<false>(o, p, end);
    *o++ = '"';
    return o;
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
    const auto& pairs = platform::kCp1251ByteOfPair;
    *o++ = '"';
    while (p != end) {
        // Two-byte characters the code page holds (the Cyrillic letters): one
        // look-up each, four at a time while they come.
        while (end - p >= 8) {
            const unsigned char b0 = pairs[platform::Utf8PairAt(p)];
            const unsigned char b1 = pairs[platform::Utf8PairAt(p + 2)];
            const unsigned char b2 = pairs[platform::Utf8PairAt(p + 4)];
            const unsigned char b3 = pairs[platform::Utf8PairAt(p + 6)];
            o[0] = static_cast<char>(b0);
            o[1] = static_cast<char>(b1);
            o[2] = static_cast<char>(b2);
            o[3] = static_cast<char>(b3);
            // Kept only when all four are characters the code page holds (no
            // byte 0): written anyway, as the room is there.
            std::uint32_t four;
            std::memcpy(&four, o, sizeof four);
            if (((four - 0x01010101U) & ~four & 0x80808080U) != 0) break;
            o += 4;
            p += 8;
        }
        for (unsigned char byte; end - p >= 2 && (byte = pairs[platform::Utf8PairAt(p)]) != 0; p += 2)
            *o++ = static_cast<char>(byte);
        if (p == end) break;
        if (*p < 0x80) {
            // ASCII up to the next byte above 0x7F.
            CopyEscaped<true>(o, p, end);
            continue;
        }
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
