/*
 * Checks the wording of amounts, the rounding on decimal text, the texts returned unchanged and
 * the helpers for endings and groups of three. The expected strings are exact down to their
 * blanks, including the double one before the rouble word.
 */
#include <gtest/gtest.h>

#include "monitor/core/sum_in_words.h"

namespace monitor {
namespace {

TEST(SumToWords, TheTableOfAmounts) {
    // The table covers each form of the rouble and kopeck words, the teens (11 and 112), the
    // feminine thousands, a scale group containing 014, a decimal comma and an exponent.
    const struct {
        const char* amount;
        const char* words;
    } cases[] = {
        {"1234.5", "Одна тысяча двести тридцать четыре  рубля 50 копеек"},
        {"0", "Ноль рублей 00 копеек"},
        {"21", "Двадцать один  рубль 00 копеек"},
        {"11", "Одиннадцать  рублей 00 копеек"},
        {"2.01", "Два  рубля 01 копейка"},
        {"1000000", "Один миллион  рублей 00 копеек"},
        {"2000", "Две тысячи  рублей 00 копеек"},
        {"-5", "Минус пять  рублей 00 копеек"},
        // The decimal point of the system's number text.
        {"550,5", "Пятьсот пятьдесят  рублей 50 копеек"},
        {"112", "Сто двенадцать  рублей 00 копеек"},
        {"5014000.03", "Пять миллионов четырнадцать тысяч  рублей 03 копейки"},
        {"1e3", "Одна тысяча  рублей 00 копеек"},
    };
    // The amount is printed on failure, since all rows share this one line.
    for (const auto& c : cases) EXPECT_EQ(SumToWords(c.amount), c.words) << c.amount;
}

TEST(SumToWords, RoundsHalfAwayFromZeroOnTheDecimalText) {
    // 2.675 and 0.125 have no exact binary form; their text rounds up all the same.
    EXPECT_EQ(SumToWords("2.675"), "Два  рубля 68 копеек");
    EXPECT_EQ(SumToWords("0.125"), "Ноль рублей 13 копеек");
    // The whole part is zero but 13 kopecks remain, so the minus stays.
    EXPECT_EQ(SumToWords("-0.125"), "Минус ноль рублей 13 копеек");
    EXPECT_EQ(SumToWords("0.124"), "Ноль рублей 12 копеек");
    // Both this and the next case carry through every nine and make the whole part one digit
    // longer.
    EXPECT_EQ(SumToWords("9.995"), "Десять  рублей 00 копеек");
    EXPECT_EQ(SumToWords("999.999"), "Одна тысяча  рублей 00 копеек");
    // Rounding leaves nothing here, so the minus goes as well.
    EXPECT_EQ(SumToWords("-0.001"), "Ноль рублей 00 копеек");
}

TEST(SumToWords, TextsThatAreNoAmountComeBackUnchanged) {
    // The last text has 19 digits, one more than can be spelled; the 18 digits below are the
    // longest that can.
    for (const char* text : {"", "abc", "1.2.3", "12 руб", "1e", "1234567890123456789"})
        EXPECT_EQ(SumToWords(text), text) << text;
    EXPECT_EQ(SumToWords("123456789012345678"),
              "Сто двадцать три квадраллиона четыреста пятьдесят шесть триллионов семьсот восемьдесят девять "
              "миллиардов двенадцать миллионов триста сорок пять тысяч шестьсот семьдесят восемь  рублей 00 копеек");
}

TEST(SumToWords, PluralIndexAndTriads) {
    EXPECT_EQ(PluralIndex("13"), '0');
    EXPECT_EQ(PluralIndex("113"), '0');
    EXPECT_EQ(PluralIndex("23"), '3');
    EXPECT_EQ(PluralIndex("1"), '1');
    EXPECT_EQ(TriadToWords("215", Gender::Masculine), "двести пятнадцать ");
    // Ten is a tens word, not a stem with "надцать".
    EXPECT_EQ(TriadToWords("010", Gender::Masculine), "десять ");
    EXPECT_EQ(TriadToWords("002", Gender::Feminine), "две ");
    EXPECT_EQ(TriadToWords("000", Gender::Feminine), "");
    // The thousands group is "000" and leaves no word behind.
    EXPECT_EQ(NumberToWords("1000001"), "один миллион один ");
    // The group "011" ends in 1 but takes the ending of the teens, "тысяч".
    EXPECT_EQ(NumberToWords("11000"), "одиннадцать тысяч ");
}

}  // namespace
}  // namespace monitor
