#include "common/store_text.h"

#include <array>
#include <cstddef>

#include "platform/text/byte_blocks.h"

namespace common {

namespace {

// What each byte becomes: nullptr when it stays. One pass does what replacing
// each character in turn did: "&" came first, so no entity is escaped twice,
// and no replacement holds a character that a later one replaces.
struct Replacements {
    std::array<const char*, 256> of{};
    constexpr Replacements() {
        of['\n'] = of['\r'] = "<br>";
        of['&'] = "&amp;";
        of['"'] = "&quot;";
        of['>'] = "&gt;";
        of['<'] = "&lt;";
        of['\''] = "&apos;";
    }
};
constexpr Replacements kReplacements;

// Whether eight bytes may hold a byte that is replaced: a quick test that
// never misses one (checked below for every byte) and seldom fires on
// letters, digits and blanks, so that most of a text is passed eight bytes at
// a time.
constexpr bool MayHoldReplaced(platform::ByteBlock block) {
    using platform::AnyByteBelow;
    using platform::AnyByteIs;
    using platform::EveryByte;
    // LF and CR (and a few control characters); " # & ' (0x22, 0x23, 0x26,
    // 0x27) and < > (0x3C, 0x3E).
    return AnyByteBelow(block, 0x0E) || AnyByteIs(block & ~EveryByte(0x05), 0x22) ||
           AnyByteIs(block | EveryByte(0x02), 0x3E);
}
static_assert([] {
    for (int b = 0; b < 256; ++b) {
        if (kReplacements.of[b] && !MayHoldReplaced(platform::EveryByte(static_cast<unsigned char>(b)))) return false;
    }
    return true;
}());

// The length of the start of the text that holds nothing to replace.
std::size_t PlainStart(std::string_view text) {
    const auto* const begin = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = begin + text.size();
    const auto* p = begin;
    for (; end - p >= 8; p += 8) {
        if (!MayHoldReplaced(platform::LoadByteBlock(p))) continue;
        for (int k = 0; k < 8; ++k) {
            if (kReplacements.of[p[k]]) return static_cast<std::size_t>(p + k - begin);
        }
    }
    while (p != end && !kReplacements.of[*p]) ++p;
    return static_cast<std::size_t>(p - begin);
}

void AppendReplaced(std::string& out, std::string_view text) {
    std::size_t from = 0;  // first byte not yet copied
    for (;;) {
        const std::size_t i = from + PlainStart(text.substr(from));
        out.append(text.data() + from, i - from);
        if (i == text.size()) return;
        out += kReplacements.of[static_cast<unsigned char>(text[i])];
        from = i + 1;
    }
}

}  // namespace

std::string_view EscapeStoreText(std::string_view text, std::string& room) {
    const std::size_t plain = PlainStart(text);
    if (plain == text.size()) return text;
    room.assign(text.data(), plain);
    AppendReplaced(room, text.substr(plain));
    return room;
}

std::string EscapeStoreText(std::string_view text) {
    std::string room;
    const std::string_view escaped = EscapeStoreText(text, room);
    if (escaped.data() != room.data()) return std::string(escaped);
    return room;
}

}  // namespace common
