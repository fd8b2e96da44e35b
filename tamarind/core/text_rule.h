// One text rule: find a text in the lines of a template and put a code in
// front of it ("over"), behind it ("before") or in its place ("replace").
// Everything here works on Windows-1251 bytes, as the templates hold them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tamarind {

// A rule's texts, in Windows-1251 bytes.
struct TextRule {
    std::string name;   // inserted when code is empty
    std::string finde;  // the search text
    std::string mode;   // "over", "before" or "replace"; anything else edits nothing
    std::string code;   // the text to insert
};

// The search pattern made from finde: "@(.+?)@" for a placeholder of the form
// @word@, else "(?i)" + finde with its parentheses made literal (every other
// character keeps its pattern meaning).
std::string SearchPattern(std::string_view finde);

// True when the search pattern made from finde compiles (a rule with it
// cannot fail for its pattern).
bool SearchCompiles(std::string_view finde);

// Applies the rule to every line that is not blank. Each match of the pattern
// (left to right, without overlap, on the line as it read before) whose text
// equals finde, the letters A-Z compared without case, is edited once. Answers
// whether such a match was found (whatever the mode). Throws RoadError when the
// pattern does not compile.
bool ApplyTextRuleToLines(const TextRule& rule, std::vector<std::string>& lines);

// The rule on a template file: the file's lines are edited and, when the rule
// found something, written back with CR LF after every line. Throws RoadError.
void ApplyTextRuleToFile(const std::filesystem::path& file, const TextRule& rule);

// The rule on a file's lines or on a text cut at CR, returning the edited lines,
// each followed by CR; the file is not written. Throws RoadError.
std::string ApplyTextRuleToFileText(const std::filesystem::path& file, const TextRule& rule);
std::string ApplyTextRuleToText(std::string_view text, const TextRule& rule);

// Cuts text at every separator: an empty piece between two separators is a
// line, a separator at the very end adds no empty last line.
void SplitText(std::string_view text, std::vector<std::string>& list, char separator);

// Non-overlapping occurrences of part in text; 0 when either is empty.
int CountOccurrences(std::string_view part, std::string_view text);

// Equality with only the letters A-Z folded.
bool EqualsAsciiNoCase(std::string_view a, std::string_view b);

}  // namespace tamarind
