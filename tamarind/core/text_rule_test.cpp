/*
 * Checks the text rule from its pattern up to whole files. A table of cases sends single lines
 * through ApplyTextRuleToLines, as Windows-1251 on the way in and as UTF-8 again for comparing.
 * The other tests cover the pattern itself, the wording of RoadError, files in a temporary
 * directory, and the splitting and counting helpers.
 */
#include "tamarind/core/text_rule.h"

#include "platform/text/cp1251.h"
#include "tamarind/core/road_error.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cctype>

namespace tamarind {
namespace {

using platform::ToCp1251;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// One rule, one line and the outcome. An empty code makes the rule insert name, so most cases give
// a name that must not show up in expected.
struct LineCase {
    const char* what;
    const char* finde;
    const char* mode;
    const char* name;
    const char* code;
    const char* line;      // UTF-8, converted to Windows-1251
    const char* expected;  // UTF-8
    // Kept apart from expected, because an unknown mode reports a hit and leaves the line as it
    // was.
    bool hit;
};

class TextRuleLines : public testing::TestWithParam<LineCase> {};

TEST_P(TextRuleLines, EditsTheLine) {
    const LineCase& c = GetParam();
    // The rule's texts are converted like the line, since the search compares bytes; mode is a
    // plain ASCII word and goes in as it is.
    const TextRule rule{ToCp1251(c.name), ToCp1251(c.finde), c.mode, ToCp1251(c.code)};
    std::vector<std::string> lines{ToCp1251(c.line)};
    EXPECT_EQ(ApplyTextRuleToLines(rule, lines), c.hit) << c.what;
    // Stops the case here if the count is wrong, as lines[0] is read next.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(platform::FromCp1251(lines[0]), c.expected) << c.what;
}

// Several cases turn on the difference between matching and being equal to finde. "a+b" matches
// "aab", and "^Title" matches "Title", but neither text equals its finde, so nothing is edited.
// "b?" on "abc" matches empty at 0, "b" at 1, then empty at 2 and 3, and no match reads "b?". An
// empty finde equals its empty matches and so acts at 0, 1 and 2 of "ab".
INSTANTIATE_TEST_SUITE_P(
    Cases, TextRuleLines,
    testing::Values(
        LineCase{"over puts the code in front", "Footer", "over", "n", "<b>", "x Footer y", "x <b>Footer y", true},
        LineCase{"before puts the code behind", "Footer", "before", "n", "</b>", "x Footer y", "x Footer</b> y", true},
        LineCase{"replace puts the code in place", "Footer", "replace", "n", "Низ", "x Footer y", "x Низ y", true},
        LineCase{"A-Z are folded", "Footer", "over", "n", "*", "FOOTER footer", "*FOOTER *footer", true},
        LineCase{"Cyrillic keeps its case", "Подвал", "over", "n", "*", "подвал Подвал ПОДВАЛ", "подвал *Подвал ПОДВАЛ",
                 true},
        LineCase{"empty code inserts the name", "@a@", "replace", "имя", "", "[@a@]", "[имя]", true},
        LineCase{"placeholder acts on itself only", "@pageTitle@", "before", "banner", "",
                 "title @pageTitle@ @menu@", "title @pageTitle@banner @menu@", true},
        LineCase{"placeholders are matched without overlap", "@b@", "over", "n", "!", "@a@b@", "@a@b@", false},
        LineCase{"two occurrences each once", "ab", "before", "n", "+", "ab ab", "ab+ ab+", true},
        LineCase{"parentheses are literal", "f(x)", "over", "n", "=", "call f(x);", "call =f(x);", true},
        LineCase{"other pattern characters keep their meaning", "a+b", "over", "n", "=", "a+b aab", "a+b aab", false},
        LineCase{"an anchored finde never equals its match", "^Title", "over", "n", "=", "Title", "Title", false},
        LineCase{"an unknown mode edits nothing but hits", "Footer", "after", "n", "=", "Footer", "Footer", true},
        LineCase{"blank lines are left alone", " ", "replace", "n", "=", "   ", "   ", false},
        LineCase{"an empty finde acts at every position, the end included", "", "over", "n", "-", "ab", "-a-b-",
                 true},
        LineCase{"empty matches advance without acting", "b?", "over", "n", "=", "abc", "abc", false}),
    [](const testing::TestParamInfo<LineCase>& param) {
        // GoogleTest takes only letters, digits and underscores in these names and wants them
        // unique, so the what texts must still differ after the change: "A-Z are folded" becomes
        // "A_Z_are_folded".
        std::string name;
        // The cast matters because isalnum is undefined for a negative char.
        for (const char* c = param.param.what; *c != 0; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

TEST(TextRule, SearchPatternMakesPlaceholdersAndLiteralParentheses) {
    EXPECT_EQ(SearchPattern("@title@"), "@(.+?)@");
    // Blanks in front and text behind do not matter: the first character after trimming is "@" and
    // there are two of them.
    EXPECT_EQ(SearchPattern("  @x@y"), "@(.+?)@");
    EXPECT_EQ(SearchPattern("@one"), "(?i)@one");
    EXPECT_EQ(SearchPattern("f(a)"), "(?i)f\\(a\\)");
}

TEST(TextRule, InvalidPatternIsAnErrorNamingTheText) {
    const TextRule rule{"n", "abc\\", "over", ""};
    std::vector<std::string> lines{"abc"};
    try {
        ApplyTextRuleToLines(rule, lines);
        FAIL() << "no error";
    } catch (const RoadError& e) {
        // The message quotes finde as the rule has it, without the "(?i)" of the pattern.
        EXPECT_NE(std::string(e.what()).find("«abc\\»"), std::string::npos) << e.what();
    }
}

// A search text that is no pattern: the error names it, says why in Russian
// and where the pattern went wrong.
TEST(TextRule, InvalidPatternSaysWhyInRussian) {
    // Only the first case fixes the position: "(?i)abc\" is 8 bytes long and fails at its end. The
    // others stop before the number and leave it to PCRE2.
    const struct {
        const char* finde;
        const char* reason;
    } cases[] = {
        {"abc\\", "обратная косая черта в конце (позиция 8)"},
        {"a{3,1}", "числа в фигурных скобках идут не по порядку (позиция "},
        {"[ab", "не закрыта квадратная скобка (позиция "},
        {"*a", "знаку повторения нечего повторять (позиция "},
    };
    for (const auto& c : cases) {
        std::vector<std::string> lines{"abc"};
        try {
            ApplyTextRuleToLines(TextRule{"n", c.finde, "over", ""}, lines);
            // Unlike FAIL this does not leave the test, so the remaining patterns are still tried.
            ADD_FAILURE() << "no error for " << c.finde;
        } catch (const RoadError& e) {
            const std::string text = e.what();
            // rfind from position 0 can only find the text at the very start, so this checks how
            // the message begins.
            EXPECT_EQ(text.rfind(std::string("Текст поиска «") + c.finde + "» не годится как регулярное выражение: ", 0),
                      0u)
                << text;
            EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        }
    }
}

TEST(TextRule, FileIsRewrittenOnlyWhenHit) {
    TempDir dir;
    const auto file = dir / "index.tpl";
    // A UTF-8 line (bytes Windows-1251 reads as other letters) survives as it is.
    const std::string original = "<title>@title@</title>\n\n\xD0\x9F\xD1\x80\xD0\xB8 Footer\rlast";
    WriteFile(file, original);

    // The pattern for "@menu@" does match "@title@", but the text differs, so there is no hit and
    // the mixed line ends stay.
    ApplyTextRuleToFile(file, TextRule{"n", "@menu@", "over", "x"});
    EXPECT_EQ(ReadFile(file), original);

    // One hit rewrites the whole file: the lines that ended in LF, in CR or in nothing all get CR
    // LF, and the empty second line stays.
    ApplyTextRuleToFile(file, TextRule{"n", "footer", "before", "!"});
    EXPECT_EQ(ReadFile(file), "<title>@title@</title>\r\n\r\n\xD0\x9F\xD1\x80\xD0\xB8 Footer!\r\nlast\r\n");

    EXPECT_THROW(ApplyTextRuleToFile(dir / "missing.tpl", TextRule{"n", "x", "over", ""}), RoadError);
}

TEST(TextRule, TextSourcesGiveLinesEndedByCr) {
    // The empty line between the two CRs is not searched but keeps its place, and the last line
    // gains a CR the source did not have.
    EXPECT_EQ(ApplyTextRuleToText("a\r\rb a", TextRule{"n", "a", "over", "-"}), "-a\r\rb -a\r");
    // No lines, so not even a single CR.
    EXPECT_EQ(ApplyTextRuleToText("", TextRule{"n", "a", "over", "-"}), "");
    TempDir dir;
    WriteFile(dir / "menu.css", "a {}\r\nb {}\n");
    // In a file CR LF counts as one line end, so no LF is left in the result.
    EXPECT_EQ(ApplyTextRuleToFileText(dir / "menu.css", TextRule{"n", "b", "replace", "c"}), "a {}\rc {}\r");
    EXPECT_EQ(ReadFile(dir / "menu.css"), "a {}\r\nb {}\n");
}

TEST(TextRule, SplitTextAndCountOccurrences) {
    const struct {
        const char* text;
        std::vector<std::string> lines;
    } splits[] = {{"", {}}, {"a", {"a"}}, {"a\rb", {"a", "b"}}, {"a\r\rb", {"a", "", "b"}}, {"a\r", {"a"}},
                  {"\r", {""}}};
    for (const auto& s : splits) {
        // The old entry shows that SplitText empties the list first, even for an empty text.
        std::vector<std::string> list{"old"};
        SplitText(s.text, list, '\r');
        EXPECT_EQ(list, s.lines) << s.text;
    }
    EXPECT_EQ(CountOccurrences("@", "@a@"), 2);
    // Found at 0 and 2; the single "a" left at 4 is too short.
    EXPECT_EQ(CountOccurrences("aa", "aaaaa"), 2);
    EXPECT_EQ(CountOccurrences("", "abc"), 0);
    EXPECT_EQ(CountOccurrences("a", ""), 0);
    EXPECT_EQ(CountOccurrences("x", "abc"), 0);
}

}  // namespace
}  // namespace tamarind
