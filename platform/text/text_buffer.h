// Text written through a pointer into room made beforehand. The room grows by
// doubling and is not filled before it is written (a std::string zero-fills
// what it is resized to), so a loop that knows at most how much it writes
// makes room once and writes without further checks.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace platform {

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
        if (!text.empty()) std::memcpy(at, text.data(), text.size());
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
