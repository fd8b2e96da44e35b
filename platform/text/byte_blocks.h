// Tests on eight bytes of text at once, for loops that pass long runs of
// bytes that need nothing done. The Any... tests say whether any of the eight
// bytes is of a kind (the caller then looks at them one by one); the Mark...
// forms mark each byte of the kind, so that the first can be found.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace platform {

using ByteBlock = std::uint64_t;

// The eight bytes at p (no alignment needed).
inline ByteBlock LoadByteBlock(const void* p) {
    ByteBlock block;
    std::memcpy(&block, p, sizeof block);
    return block;
}

constexpr ByteBlock EveryByte(unsigned char b) { return 0x0101010101010101ULL * b; }

// Some byte is 0x80 or above.
constexpr bool AnyByteHigh(ByteBlock block) { return (block & EveryByte(0x80)) != 0; }

// Some byte is below n (n at most 0x80).
constexpr bool AnyByteBelow(ByteBlock block, unsigned char n) {
    return ((block - EveryByte(n)) & ~block & EveryByte(0x80)) != 0;
}

// Some byte is b.
constexpr bool AnyByteIs(ByteBlock block, unsigned char b) { return AnyByteBelow(block ^ EveryByte(b), 1); }

// Exact marks, for finding the first byte of a kind: the high bit of each
// byte that is of it, and no other bit.
constexpr ByteBlock MarkBytesHigh(ByteBlock block) { return block & EveryByte(0x80); }
// Bytes below n (n at most 0x80). No sum carries into the next byte.
constexpr ByteBlock MarkBytesBelow(ByteBlock block, unsigned char n) {
    return ~(((block & EveryByte(0x7F)) + EveryByte(static_cast<unsigned char>(0x80 - n))) | block) & EveryByte(0x80);
}
constexpr ByteBlock MarkBytesIs(ByteBlock block, unsigned char b) { return MarkBytesBelow(block ^ EveryByte(b), 1); }

// The place (0..7, in memory order) of the first marked byte; marks is not 0.
inline int FirstMarkedByte(ByteBlock marks) {
    return (std::endian::native == std::endian::little ? std::countr_zero(marks) : std::countl_zero(marks)) / 8;
}

// Whether two texts hold the same bytes: eight at a time, without a call, for
// the short texts (keys, names) compared once a row.
inline bool SameBytes(std::string_view a, std::string_view b) {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    if (n < 8) {
        for (std::size_t i = 0; i < n; ++i) {
            if (a[i] != b[i]) return false;
        }
        return true;
    }
    for (std::size_t i = 0; i + 8 < n; i += 8) {
        if (LoadByteBlock(a.data() + i) != LoadByteBlock(b.data() + i)) return false;
    }
    return LoadByteBlock(a.data() + n - 8) == LoadByteBlock(b.data() + n - 8);  // the last eight
}

}  // namespace platform
