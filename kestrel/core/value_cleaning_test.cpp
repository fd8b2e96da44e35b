/*
 * Checks number recognition and the cleaning by field through tables of inputs and expected
 * results. The field table covers both run modes, since the same price text can end differently in
 * each, and the fallbacks for category IDs.
 */
#include "kestrel/core/value_cleaning.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

TEST(ValueCleaning, IsNumeric) {
    for (const char* yes : {"0", "12", "-3", "+4", "12.50", ".5", "5.", "1e5", "1E-5", "  7", "-1.5e+10"}) {
        EXPECT_TRUE(IsNumeric(yes)) << yes;
    }
    // The inputs break off at different points of the scan: no digits at all, an exponent without
    // digits, or something left over, such as the trailing blank in "7 ". A tab does not count as
    // a leading blank.
    for (const char* no : {"", " ", "-", "+", ".", "12,50", "7 ", "1e", "1e+", "abc", "12abc", "0x10", "1 000",
                           "inf", "nan", "\t7"}) {
        EXPECT_FALSE(IsNumeric(no)) << no;
    }
}

TEST(ValueCleaning, ByField) {
    struct Case {
        const char* key;
        const char* in;
        RunMode mode;
        // Only the ID keys use this fallback; the other rows leave it empty.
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
        {"Цена_3", "по запросу", RunMode::Scheduled, "", "позапросу", false},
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
        // The options are filled by position, the category default first and the mode second, so
        // the order of the fields in CleaningOptions matters here.
        const CleanedValue v = CleanValue(c.key, c.in, {c.idCategory, c.mode});
        EXPECT_EQ(v.value, c.out) << c.key << " / " << c.in;
        EXPECT_EQ(v.marksCategory, c.category) << c.key;
    }
    // Called directly, the price clean-up needs no key and makes no numeric check.
    EXPECT_EQ(CleanPriceText("1 000,5"), "1000.5");
}

}  // namespace
}  // namespace kestrel
