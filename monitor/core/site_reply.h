// What the store answers: error replies and rows of XML.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace monitor {

// A reply equal, ignoring letter case, to "Login error!", "False table" or
// "Non xml" once trimmed.
bool IsErrorReply(std::string_view reply);

struct ReplyLeaf {
    std::string name;  // element name
    std::string text;  // its text, UTF-8, not trimmed
};

// One child of the reply's top element.
struct ReplyRow {
    std::vector<ReplyLeaf> leaves;        // every leaf below the row, in document order
    std::optional<std::string> firstText; // text of the row's first child element; none without one
};

// Parses a Windows-1251 reply (whatever its declaration says). A document that
// is not well-formed gives the rows read before the fault. No entity, DTD or
// network is ever loaded.
std::vector<ReplyRow> ParseRows(std::string_view replyCp1251);

// "name=text" per leaf; leaves of row i > 0 are named name + "_" + i.
std::vector<std::string> FlattenRows(const std::vector<ReplyRow>& rows);

// The value of the first line of that name in a flattened list; none when missing.
std::optional<std::string> FindValue(const std::vector<std::string>& lines, std::string_view name);

}  // namespace monitor
