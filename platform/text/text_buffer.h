// Text written through a pointer into room made beforehand. The room grows by
// doubling and is not filled before it is written (a std::string zero-fills
// what it is resized to), so a loop that knows at most how much it writes
// makes room once and writes without further checks.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace platform {

// Copies n bytes from s to o and returns o + n: runs of up to 64 bytes (most
// names, values and the pieces between them) by a few overlapping moves
// instead of a call.
inline char* CopyBytes(char* o, const char* s, std::size_t n) {
    const auto move8 = [](char* to, const char* from) {
        std::uint64_t v;
        std::memcpy(&v, from, sizeof v);
        std::memcpy(to, &v, sizeof v);
    };
    const auto move16 = [](char* to, const char* from) {
        struct Bytes16 {
            char b[16];
        } v;
        std::memcpy(&v, from, sizeof v);
        std::memcpy(to, &v, sizeof v);
    };
    // The first and the last 8, 16 or 32 bytes, overlapping in the middle.
    if (n >= 8 && n <= 16) {
        move8(o, s);
        move8(o + n - 8, s + n - 8);
        return o + n;
    }
    if (n > 16 && n <= 32) {
        move16(o, s);
        move16(o + n - 16, s + n - 16);
        return o + n;
    }
    if (n > 32 && n <= 64) {
        move16(o, s);
        move16(o + 16, s + 16);
        move16(o + n - 32, s + n - 32);
        move16(o + n - 16, s + n - 16);
        return o + n;
    }
    if (n >= 4 && n < 8) {
        std::uint32_t a;
        std::uint32_t b;
        std::memcpy(&a, s, sizeof a);
        std::memcpy(&b, s + n - 4, sizeof b);
        std::memcpy(o, &a, sizeof a);
        std::memcpy(o + n - 4, &b, sizeof b);
        return o + n;
    }
    if (n < 4) {
        if (n > 0) {
            const char first = s[0];
            const char middle = s[n / 2];
            const char last = s[n - 1];
            o[0] = first;
            o[n / 2] = middle;
            o[n - 1] = last;
        }
        return o + n;
    }
    std::memcpy(o, s, n);
    return o + n;
}

class TextBuffer {
public:
    std::string_view View() const { return {data_.get(), size_}; }
    std::size_t Size() const { return size_; }
    void Clear() { size_ = 0; }
    // Drops the text after its first `size` bytes.
    void Truncate(std::size_t size) { size_ = std::min(size, size_); }

    // Room for at least n more bytes after the text; returns where it starts.
    char* Room(std::size_t n) {
        if (capacity_ - size_ < n) Grow(n);
        return data_.get() + size_;
    }
    // The text now ends at `end`, inside the room made last.
    void EndAt(const char* end) { size_ = static_cast<std::size_t>(end - data_.get()); }

    void Append(std::string_view text) {
        char* const at = Room(text.size());
        CopyBytes(at, text.data(), text.size());
        size_ += text.size();
    }

private:
    void Grow(std::size_t n) {
        const std::size_t capacity = std::max({2 * capacity_, size_ + n, std::size_t{256}});
        auto data = std::make_unique_for_overwrite<char[]>(capacity);
        if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
        data_ = std::move(data);
        capacity_ = capacity;
    }

    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace platform
