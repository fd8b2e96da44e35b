/*
 * Turns a rule into a compiled PCRE2 search and edits template lines with it. The file and text
 * entry points differ only in where the lines come from and go to: both kinds pass them through
 * ApplyTextRuleToLines. That function builds one Search, which compiles the pattern once, asks it
 * for the hits of each line and rebuilds the line around them. A pattern that does not compile, or
 * a search that stops, leaves as RoadError before a file is saved.
 */
#include "tamarind/core/text_rule.h"

#include "platform/text/cp1251.h"
#include "platform/text/text.h"
#include "tamarind/core/file_ops.h"
#include "tamarind/core/road_error.h"

// Must stand before pcre2.h: the header needs it, and 8 makes the plain names mean the functions
// for byte strings.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>

namespace tamarind {

namespace {

struct CodeFree {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataFree {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// Why a search text is no pattern, or why a search stopped, in the user's
// words; the rarer faults by their number.
std::string PcreReason(int code) {
    switch (code) {
        case PCRE2_ERROR_END_BACKSLASH: return "обратная косая черта в конце";
        case PCRE2_ERROR_UNKNOWN_ESCAPE:
        case PCRE2_ERROR_UNSUPPORTED_ESCAPE_SEQUENCE: return "неизвестный знак после обратной косой черты";
        case PCRE2_ERROR_QUANTIFIER_OUT_OF_ORDER: return "числа в фигурных скобках идут не по порядку";
        case PCRE2_ERROR_QUANTIFIER_TOO_BIG: return "слишком большое число в фигурных скобках";
        case PCRE2_ERROR_MISSING_SQUARE_BRACKET: return "не закрыта квадратная скобка";
        case PCRE2_ERROR_CLASS_RANGE_ORDER:
        case PCRE2_ERROR_CLASS_INVALID_RANGE: return "неверный диапазон в квадратных скобках";
        case PCRE2_ERROR_QUANTIFIER_INVALID: return "знаку повторения нечего повторять";
        case PCRE2_ERROR_MISSING_CLOSING_PARENTHESIS: return "не закрыта круглая скобка";
        case PCRE2_ERROR_UNMATCHED_CLOSING_PARENTHESIS: return "лишняя закрывающая круглая скобка";
        case PCRE2_ERROR_INVALID_AFTER_PARENS_QUERY: return "неверный знак после \"(?\"";
        case PCRE2_ERROR_BAD_SUBPATTERN_REFERENCE:
        case PCRE2_ERROR_ZERO_RELATIVE_REFERENCE:
        case PCRE2_ERROR_BAD_RELATIVE_REFERENCE: return "ссылка на несуществующую группу";
        case PCRE2_ERROR_PARENTHESES_NEST_TOO_DEEP: return "слишком глубокая вложенность скобок";
        case PCRE2_ERROR_PATTERN_TOO_LARGE:
        case PCRE2_ERROR_HEAP_FAILED:
        case PCRE2_ERROR_NOMEMORY: return "не хватает памяти";
        case PCRE2_ERROR_LOOKBEHIND_NOT_FIXED_LENGTH: return "проверка назад должна иметь постоянную длину";
        case PCRE2_ERROR_MATCHLIMIT:
        case PCRE2_ERROR_DEPTHLIMIT:
        case PCRE2_ERROR_HEAPLIMIT: return "поиск слишком сложен для этой строки";
        default: break;
    }
    // PCRE2 numbers its compile errors above zero and its match errors below, so one switch serves
    // both and the sign picks the wording.
    return (code > 0 ? "ошибка в выражении (код " : "ошибка поиска (код ") + std::to_string(code) + ")";
}

enum class Mode { Over, Before, Replace, None };

Mode ModeOf(std::string_view mode) {
    if (mode == "over") return Mode::Over;
    if (mode == "before") return Mode::Before;
    if (mode == "replace") return Mode::Replace;
    // An unknown mode is no error: the search still runs and its hits are reported.
    return Mode::None;
}

// A compiled search: byte-wise, without UTF, so "(?i)" folds A-Z only and a
// Windows-1251 letter matches itself.
class Search {
public:
    explicit Search(const TextRule& rule) : finde_(rule.finde) {
        // finde_ keeps the raw text beside the pattern, because Find compares each match with it.
        const std::string pattern = SearchPattern(rule.finde);
        int error = 0;
        PCRE2_SIZE offset = 0;
        code_.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), 0, &error,
                                  &offset, nullptr));
        // The offset counts bytes of the built pattern, "(?i)" included: for the finde "abc\" it
        // is 8, not 4.
        if (!code_)
            throw RoadError("Текст поиска «" + platform::FromCp1251(rule.finde) +
                            "» не годится как регулярное выражение: " + PcreReason(error) + " (позиция " +
                            std::to_string(offset) + ")");
        // Sized from the pattern, so that it has room for its groups, and reused for each search.
        data_.reset(pcre2_match_data_create_from_pattern(code_.get(), nullptr));
    }

    // Start and end of every match acted on.
    void Find(std::string_view line, std::vector<std::pair<std::size_t, std::size_t>>& hits) {
        hits.clear();
        std::size_t start = 0;
        // With "<=" an empty pattern also matches behind the last character: "ab" gives hits at 0,
        // 1 and 2.
        while (start <= line.size()) {
            // The whole line is passed with a start offset, not its rest, so "^" and a look behind
            // still see what stands before start.
            const int rc = pcre2_match(code_.get(), reinterpret_cast<PCRE2_SPTR>(line.data()), line.size(), start, 0,
                                       data_.get(), nullptr);
            if (rc == PCRE2_ERROR_NOMATCH) break;
            if (rc < 0)
                throw RoadError("Ошибка поиска «" + platform::FromCp1251(finde_) + "»: " + PcreReason(rc));
            const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data_.get());
            const std::size_t begin = ovector[0];
            // PCRE2 can report an end before the start (\K in a lookahead); taken as an empty
            // match, it keeps the length below from wrapping round.
            const std::size_t end = ovector[1] < begin ? begin : ovector[1];
            // The pattern can match other texts than finde, which are dropped here but still use
            // up their characters. With finde "@b@" the line "@a@b@" first matches "@a@"; the rest
            // "b@" holds no match, so there is no hit.
            if (EqualsAsciiNoCase(line.substr(begin, end - begin), finde_)) hits.emplace_back(begin, end);
            // After an empty match the search moves one character on; the end
            // of the line is a position a match may take.
            start = end == begin ? end + 1 : end;
        }
    }

private:
    std::string finde_;
    std::unique_ptr<pcre2_code, CodeFree> code_;
    std::unique_ptr<pcre2_match_data, MatchDataFree> data_;
};

std::string JoinWithCr(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        text += line;
        text += '\r';
    }
    return text;
}

}  // namespace

// Compares bytes without the locale, so a Cyrillic letter of Windows-1251 equals only the same
// byte.
bool EqualsAsciiNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

int CountOccurrences(std::string_view part, std::string_view text) {
    // An empty part would be found at the same place without end, since the loop steps on by its
    // size.
    if (part.empty() || text.empty()) return 0;
    int count = 0;
    for (std::size_t pos = text.find(part); pos != std::string_view::npos; pos = text.find(part, pos + part.size()))
        ++count;
    return count;
}

void SplitText(std::string_view text, std::vector<std::string>& list, char separator) {
    // The list is emptied first, so text must not be a view into one of its strings.
    list.clear();
    std::size_t start = 0;
    // Ends once start reaches the size: "a\r" gives "a", start becomes 2 and no empty line
    // follows.
    while (start < text.size()) {
        const std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            list.emplace_back(text.substr(start));
            break;
        }
        list.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
}

std::string SearchPattern(std::string_view finde) {
    const std::string_view trimmed = platform::TrimView(finde);
    // Leading blanks do not count for the first character, and a single "@" is not enough: "@one"
    // becomes "(?i)@one". The lazy group stops at the next "@", so neighbouring placeholders match
    // one by one.
    if (!trimmed.empty() && trimmed.front() == '@' && CountOccurrences("@", finde) >= 2) return "@(.+?)@";
    std::string pattern = "(?i)";
    for (const char c : finde) {
        // "f(x)" becomes "(?i)f\(x\)", so parentheses in finde never form a group.
        if (c == '(' || c == ')') pattern += '\\';
        pattern += c;
    }
    return pattern;
}

bool SearchCompiles(std::string_view finde) {
    const std::string pattern = SearchPattern(finde);
    int error = 0;
    PCRE2_SIZE offset = 0;
    // Compiled with the same pattern and options as in Search; the two calls have to stay alike
    // for the answer to hold there.
    const std::unique_ptr<pcre2_code, CodeFree> code(
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), 0, &error, &offset, nullptr));
    return code != nullptr;
}

bool ApplyTextRuleToLines(const TextRule& rule, std::vector<std::string>& lines) {
    // Built before any line is looked at, so a bad pattern throws even when lines is empty.
    Search search(rule);
    // With both texts empty, "replace" deletes the match.
    const std::string& insert = rule.code.empty() ? rule.name : rule.code;
    const Mode mode = ModeOf(rule.mode);
    bool hit = false;
    std::vector<std::pair<std::size_t, std::size_t>> hits;
    for (std::string& line : lines) {
        // Skipped before the search, so neither an empty finde nor one of spaces touches a blank
        // line.
        if (platform::TrimView(line).empty()) continue;
        search.Find(line, hits);
        if (hits.empty()) continue;
        // Set before the mode is looked at, so with an unknown mode ApplyTextRuleToFile still
        // writes the file back.
        hit = true;
        if (mode == Mode::None) continue;
        std::string edited;
        edited.reserve(line.size() + hits.size() * insert.size());
        // The hits are offsets into the old line, so the edit grows in a new string and done marks
        // how far the old one is used up. For "x Footer y", mode "over" and "<b>", the hit is 2 to
        // 8: "x ", "<b>" and "Footer" are added, then the tail " y" from 8.
        std::size_t done = 0;
        for (const auto& [begin, end] : hits) {
            edited.append(line, done, begin - done);
            if (mode == Mode::Over) edited += insert;
            if (mode != Mode::Replace) edited.append(line, begin, end - begin);
            if (mode != Mode::Over) edited += insert;
            done = end;
        }
        // After a hit at the end of the line done equals its size, which append accepts and adds
        // nothing.
        edited.append(line, done, std::string::npos);
        line = std::move(edited);
    }
    return hit;
}

void ApplyTextRuleToFile(const std::filesystem::path& file, const TextRule& rule) {
    std::vector<std::string> lines = LoadLines(file);
    // Without a hit the file is not touched, so it keeps its own line ends.
    if (ApplyTextRuleToLines(rule, lines)) SaveLines(file, lines);
}

std::string ApplyTextRuleToFileText(const std::filesystem::path& file, const TextRule& rule) {
    std::vector<std::string> lines = LoadLines(file);
    // The answer is not needed: the lines are returned with or without a hit.
    ApplyTextRuleToLines(rule, lines);
    return JoinWithCr(lines);
}

std::string ApplyTextRuleToText(std::string_view text, const TextRule& rule) {
    std::vector<std::string> lines;
    // Only CR cuts here: a LF behind it stays as the first character of the next line.
    SplitText(text, lines, '\r');
    ApplyTextRuleToLines(rule, lines);
    return JoinWithCr(lines);
}

}  // namespace tamarind
