/*
 * Checks the Latin spelling letter by letter, then what must pass through untouched, and last the
 * section suffix built on top of it. The letter test derives each capital from its small letter,
 * so one table serves both cases. The remaining tests compare whole strings.
 */
#include "kestrel/core/settings/transliterate.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/text/text.h"

namespace kestrel {
namespace {

// The whole table, small letters.
const std::vector<std::pair<std::string, std::string>> kTable = {
    {"а", "a"},  {"б", "b"},  {"в", "v"},  {"г", "g"},    {"д", "d"},  {"е", "e"},
    {"ё", "yo"}, {"ж", "zh"}, {"з", "z"},  {"и", "i"},    {"й", "y"},  {"к", "k"},
    {"л", "l"},  {"м", "m"},  {"н", "n"},  {"о", "o"},    {"п", "p"},  {"р", "r"},
    {"с", "s"},  {"т", "t"},  {"у", "u"},  {"ф", "f"},    {"х", "kh"}, {"ц", "ts"},
    {"ч", "ch"}, {"ш", "sh"}, {"щ", "shch"}, {"ъ", "'"},  {"ы", "y"},  {"ь", "'"},
    {"э", "e"},  {"ю", "yu"}, {"я", "ya"},
};

TEST(Transliterate, EveryLetterSmallAndCapital) {
    ASSERT_EQ(kTable.size(), 33u);
    for (const auto& [letter, latin] : kTable) {
        EXPECT_EQ(Transliterate(letter), latin) << letter;
        std::string capitalLatin = latin;
        // Only the first Latin letter is raised, by the ASCII distance of 32: "zh" becomes "Zh"
        // ('z' 122 to 'Z' 90). The apostrophe has no capital and stays.
        if (capitalLatin[0] != '\'') capitalLatin[0] = static_cast<char>(capitalLatin[0] - 32);
        const std::string capital = platform::Utf8Upper(letter);
        // If the upper-casing left the letter as it was, the next check would test the small
        // letter twice, so the test stops here.
        ASSERT_NE(capital, letter);
        EXPECT_EQ(Transliterate(capital), capitalLatin) << capital;
    }
    EXPECT_EQ(Transliterate("Ё"), "Yo");
    EXPECT_EQ(Transliterate("Щ"), "Shch");
    EXPECT_EQ(Transliterate("ЬЪ"), "''");
}

TEST(Transliterate, OtherCharactersStayAsTheyAre) {
    // The literal is split before "c" because a hex escape takes every hex digit after it, and
    // "\xA0c" would be read as one escape.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Price-2024_v1.5 (new)!", "Price-2024_v1.5 (new)!"},
        {"a\tb\xC2\xA0" "c", "a\tb\xC2\xA0" "c"},  // tab and no-break space are not blanks here
        {"№ 5 «Склад»", "№ 5 «Sklad»"},
        {"Ґ ї є", "Ґ ї є"},                        // other Cyrillic letters are not in the table
        {"x\xFFy", "x\xFFy"},                      // malformed UTF-8 passes byte for byte
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(Transliterate(in), out) << in;
}

TEST(Transliterate, SectionSuffixDropsBlanksOnly) {
    // Blanks vanish wherever they stand, so "Вариант 1" and "Вариант1" both give "Variant1", while
    // a tab stays. Capitals are kept letter by letter: "ЁЖ" gives "YoZh", not "YOZH".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Основной", "Osnovnoy"},
        {"Мой вариант 2", "Moyvariant2"},
        {"Вариант 1", "Variant1"},
        {"Вариант1", "Variant1"},
        {"  Вариант   1 ", "Variant1"},
        {"Сельдь", "Sel'd'"},
        {"Прайс 2", "Prays2"},
        {"Щука и ЁЖ", "ShchukaiYoZh"},
        {"Tab\tkept", "Tab\tkept"},
    };
    for (const auto& [name, suffix] : cases) EXPECT_EQ(SectionSuffix(name), suffix) << name;
}

}  // namespace
}  // namespace kestrel
