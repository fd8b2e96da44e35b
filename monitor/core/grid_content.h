// What a grid of the main window shows: captions and rows of plain text, built
// from polled records and a column mask, without any widget.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace monitor {

struct GridContent {
    std::vector<std::string> headers;
    std::vector<std::vector<std::string>> rows;
    bool operator==(const GridContent&) const = default;
};

// Whether digit i of a grid's column mask shows its column group: "1" shows,
// any other digit hides; a missing or non-digit character shows (the column
// stays visible rather than the grid failing).
bool MaskShows(std::string_view mask, std::size_t index);

// A polled text field: trimmed, then cut to capacity characters.
std::string FieldText(std::string_view text, std::size_t capacity);

// A text of the store's reply as a grid shows it: its character references
// decoded once, then trimmed and cut as FieldText.
std::string ReplyField(std::string_view text, std::size_t capacity);

}  // namespace monitor
