/*
 * Checks the cleaning rules in a chain. Fixed tables pin down the number test and the result for
 * each kind of field; random and exhaustive values are then compared with ReferenceClean, a slow
 * model that makes one replacement after another. The Windows-1251 path is compared not with that
 * model but with CleanValue's UTF-8 result, so it is only as well proven as the UTF-8 tests before
 * it.
 */
#include "kestrel/core/readers/value_cleaning.h"

#include <gtest/gtest.h>

#include "platform/text/cp1251.h"

#include <random>
#include <string>
#include <vector>

namespace kestrel {
namespace {

TEST(ValueCleaning, IsNumeric) {
    for (const char* yes : {"0", "12", "-3", "+4", "12.50", ".5", "5.", "1e5", "1E-5", "  7", "-1.5e+10"}) {
        EXPECT_TRUE(IsNumeric(yes)) << yes;
    }
    // Only the blank is skipped at the start, so "\t7" fails, and nothing may follow the number,
    // so "7 " fails. "12,50" and "1 000" fail here yet pass as prices, because cleaning changes
    // commas and blanks before it asks for a number.
    for (const char* no : {"", " ", "-", "+", ".", "12,50", "7 ", "1e", "1e+", "abc", "12abc", "0x10", "1 000",
                           "inf", "nan", "\t7"}) {
        EXPECT_FALSE(IsNumeric(no)) << no;
    }
}

// The same "по запросу" stands under both run modes because the mode must not change the result.
// Quantity "1,5" gives "0" while price "12,5" gives "12.5": only a price has its comma turned into
// a point before the number check.
TEST(ValueCleaning, ByField) {
    struct Case {
        const char* key;
        const char* in;
        RunMode mode;
        const char* idCategory;
        const char* out;
        bool category;
    } cases[] = {
        // Entities in names and descriptions; "&" first, so nothing is escaped twice.
        {"Наименование", "A&B \"C\" <d> 'e'", RunMode::Interactive, "", "A&amp;B &quot;C&quot; &lt;d&gt; &apos;e&apos;", false},
        {"Описание", "&amp;", RunMode::Interactive, "", "&amp;amp;", false},
        {"Подробное_описание", "a\r\nb\nc\rd", RunMode::Interactive, "", "a<br><br>b<br>c<br>d", false},
        // The article gets the line breaks only.
        {"Артикул", "A&B \"C\" <d>\n'e'", RunMode::Interactive, "", "A&B \"C\" <d><br>'e'", false},
        // Prices: blanks and commas.
        {"Цена_1", "1 250,50", RunMode::Interactive, "", "1250.50", false},
        {"Цена_2", "", RunMode::Interactive, "", "0", false},
        {"Цена_3", "по запросу", RunMode::Interactive, "", "0", false},
        {"Цена_3", "по запросу", RunMode::Scheduled, "", "0", false},
        {"Цена_4", "12,5", RunMode::Scheduled, "", "12.5", false},
        // Quantity in both runs.
        {"Количество", "много", RunMode::Scheduled, "", "0", false},
        {"Количество", "3", RunMode::Interactive, "", "3", false},
        {"Количество", "1,5", RunMode::Interactive, "", "0", false},
        // Category.
        {"ID_категории", "17", RunMode::Interactive, "5", "17", true},
        {"ID_категории", "Стулья", RunMode::Interactive, " 5 ", "5", true},
        {"ID_категории", "Стулья", RunMode::Scheduled, "", "0", true},
        {"ID_категории", "", RunMode::Interactive, "  ", "0", true},
    };
    for (const auto& c : cases) {
        const CleanedValue v = CleanValue(c.key, c.in, {c.idCategory, c.mode});
        EXPECT_EQ(v.value, c.out) << c.key << " / " << c.in;
        EXPECT_EQ(v.marksCategory, c.category) << c.key;
    }
    EXPECT_EQ(CleanPriceText("1 000,5"), "1000.5");
}

// Cleaning as first written, one replacement after another, kept as the
// reference for the one-pass cleaning.
std::string ReferenceClean(std::string_view key, std::string v, const CleaningOptions& options) {
    // Works on the captured v, one call after another. Within a call the inserted text is not
    // scanned again, so "&" to "&amp;" ends; a later call does see it, which is why the order of
    // the calls below matters.
    const auto replaceAll = [&v](std::string_view from, std::string_view to) {
        std::string out;
        for (std::size_t i = 0; i < v.size();) {
            if (v.compare(i, from.size(), from) == 0) {
                out += to;
                i += from.size();
            } else {
                out += v[i++];
            }
        }
        v = out;
    };
    // "&" goes first, or the "&" of "&lt;" would itself be escaped to "&amp;lt;". The line ends
    // come after this block, or the brackets of "<br>" would turn into entities.
    if (key == "Наименование" || key == "Описание" || key == "Подробное_описание") {
        replaceAll("&", "&amp;");
        replaceAll("\"", "&quot;");
        replaceAll(">", "&gt;");
        replaceAll("<", "&lt;");
        replaceAll("'", "&apos;");
    }
    replaceAll("\n", "<br>");
    replaceAll("\r", "<br>");
    if (key.starts_with("Цена")) {
        replaceAll(",", ".");
        replaceAll(" ", "");
    }
    const bool price = key.find("Цена") != std::string_view::npos;
    if ((key == "Количество" || price) && !IsNumeric(v)) v = "0";
    // The default is used untrimmed and no-break spaces are not handled above, unlike in
    // CleanValue. Tests that compare with this model must therefore pass an IDCategory without
    // outer blanks and prices without U+00A0 or U+202F.
    if (key.starts_with("ID") && !IsNumeric(v)) v = options.IDCategory.empty() ? "0" : options.IDCategory;
    return v;
}

// Spreadsheets of a Russian system separate thousands with no-break spaces.
TEST(ValueCleaning, PricesLoseNoBreakSpacesLikeBlanks) {
    const CleaningOptions interactive{"", RunMode::Interactive};
    const CleaningOptions scheduled{"", RunMode::Scheduled};
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"1\u00A0234,50", "1234.50"},
        {"1\u202F234,50", "1234.50"},
        {"12\u00A0345\u00A0678", "12345678"},
        {" 1 234,5\u00A0", "1234.5"},
        {"\u00A0", "0"},  // nothing left: not a number
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(CleanValue("Цена_1", c.in, interactive).value, c.out);
        // CleanPriceText does no number check, so a lone no-break space leaves "" here where
        // CleanValue gives "0".
        EXPECT_EQ(CleanPriceText(c.in), c.out == "0" ? "" : c.out);
    }
    EXPECT_EQ(CleanValue("Цена_2", "2\u00A0000", scheduled).value, "2000");
    // Only prices: a name keeps its no-break space.
    EXPECT_EQ(CleanValue("Наименование", "Стол\u00A0дуб", interactive).value, "Стол\u00A0дуб");
}

TEST(ValueCleaning, OnePassMatchesReplacingInTurn) {
    static const char* const kKeys[] = {"Артикул", "Наименование", "Описание", "Подробное_описание", "Количество",
                                        "Цена_1", "Цена_5", "ID_категории"};
    static const std::string_view kPieces[] = {"&", "&amp;", "\"", ">", "<", "'", "\r", "\n", ",", " ", "1", "5", ".",
                                               "-", "e", "Я", "x"};
    // The fixed seed and the plain remainder give the same values on every platform, so a failure
    // can be repeated.
    std::mt19937 random(3);
    for (int i = 0; i < 20000; ++i) {
        std::string v;
        // From 0 to 7 pieces, so the empty value is covered too.
        const int pieces = static_cast<int>(random() % 8);
        for (int k = 0; k < pieces; ++k) v += kPieces[random() % std::size(kPieces)];
        const char* key = kKeys[random() % std::size(kKeys)];
        const CleaningOptions options{"7", random() % 2 ? RunMode::Interactive : RunMode::Scheduled};
        ASSERT_EQ(CleanValue(key, v, options).value, ReferenceClean(key, v, options)) << key << " / " << v;
    }
}

// Long values are looked at eight bytes at a time: every ASCII character (and
// a Cyrillic letter) at every place of a value of letters longer than that.
TEST(ValueCleaning, EveryCharacterAtEveryPlaceOfALongValue) {
    struct Field {
        const char* key;
        // With letters as filler every price would end as "0", whatever happened to the inserted
        // character, and a missed replacement would not show.
        char filler;  // a price is digits, so that it stays a number
    };
    static const Field kFields[] = {{"Артикул", 'x'}, {"Наименование", 'x'}, {"Цена_1", '1'}};
    std::vector<std::string> characters = {"Я"};
    for (int c = 1; c < 0x80; ++c) characters.emplace_back(1, static_cast<char>(c));
    const CleaningOptions options{"7", RunMode::Interactive};
    for (const auto& [key, filler] : kFields) {
        for (const std::string& c : characters) {
            // 17 fillers and one ASCII character make 18 bytes: two blocks of eight and a tail of
            // two. Places 0 to 17 put the character at each offset of both blocks and in the tail
            // that is read byte by byte.
            for (std::size_t place = 0; place <= 17; ++place) {
                std::string v(17, filler);
                v.insert(place, c);
                ASSERT_EQ(CleanValue(key, v, options).value, ReferenceClean(key, v, options))
                    << key << " / " << testing::PrintToString(v);
            }
        }
    }
}

// A Windows-1251 value cleaned in its own bytes is the Windows-1251 text of
// the same value cleaned as UTF-8 (the no-break space 0xA0 of a price
// included), and a value that needs nothing is given back as it is.
TEST(ValueCleaning, Cp1251BytesCleanAsTheirText) {
    static const char* const kKeys[] = {"Артикул", "Наименование", "Описание", "Подробное_описание", "Количество",
                                        "Цена_1", "Цена_5", "ID_категории"};
    // The last piece is eight bytes long, so that values grow past one block and the other pieces
    // land at shifting offsets.
    static const std::string_view kPieces[] = {"&", "\"", ">", "<", "'", "\r", "\n", ",", " ", "1", "5", ".", "-",
                                               "e", "\xDF", "\xA0", "\x98", "\xB9", "x", "12345678"};
    // These reach the three outcomes for a category that is not a number: "0" for an empty
    // default, the trimmed default, and a default with a character that Windows-1251 lacks. Both
    // sides of the comparison pass the last one through ToCp1251.
    static const char* const kCategories[] = {"", " 7 ", "Кат✓"};
    std::mt19937 random(11);
    // Shared by all rounds on purpose: text left from an earlier value must not show in a later
    // one.
    std::string room;
    for (int i = 0; i < 20000; ++i) {
        std::string v;
        const int pieces = static_cast<int>(random() % 9);
        for (int k = 0; k < pieces; ++k) v += kPieces[random() % std::size(kPieces)];
        const std::string key = kKeys[random() % std::size(kKeys)];
        const CleaningOptions options{kCategories[random() % std::size(kCategories)],
                                      random() % 2 ? RunMode::Interactive : RunMode::Scheduled};
        const CleanedValue utf8 = CleanValue(key, platform::FromCp1251(v), options);
        bool marks = false;
        // The view may point into v, into room or at a constant, so it is compared before the next
        // round reuses room.
        const std::string_view bytes =
            CleanValueView(CleaningRulesOf(key), v, options, ValueBytes::Cp1251, room, marks);
        ASSERT_EQ(std::string(bytes), platform::ToCp1251(utf8.value)) << key << " / " << testing::PrintToString(v);
        EXPECT_EQ(marks, utf8.marksCategory);
        // Equal text alone would not reveal a needless copy; the same address does.
        if (bytes == v) {
            EXPECT_EQ(bytes.data(), v.data()) << key << " / " << testing::PrintToString(v);
        }
    }
}

}  // namespace
}  // namespace kestrel
