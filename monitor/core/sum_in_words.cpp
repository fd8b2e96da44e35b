/*
 * Turns a decimal amount into Russian words for roubles and kopecks, working on the digit text
 * throughout so that no binary fraction can disturb the rounding. SumToWords reads sign, digits
 * and exponent, moves the decimal point, rounds to two decimals and passes the whole part to
 * NumberToWords. That splits it into groups of three from the right, has TriadToWords spell each
 * one, and puts the scale words between them. The endings of scale, rouble and kopeck words all
 * hang on one index character, by the rule PluralIndex applies. The functions share only constant
 * tables.
 */
#include "monitor/core/sum_in_words.h"

#include <array>

#include "platform/text/text.h"

namespace monitor {

namespace {

// In the word tables the position is the digit, and the entry for 0 is empty so that a zero adds
// nothing. Complete words carry their own trailing blank, which lets the callers join them without
// separators.
constexpr std::array<const char*, 10> kHundreds = {"",         "сто ",      "двести ",    "триста ",    "четыреста ",
                                                   "пятьсот ", "шестьсот ", "семьсот ",   "восемьсот ", "девятьсот "};
constexpr std::array<const char*, 10> kTens = {"",           "десять ",     "двадцать ",    "тридцать ",
                                               "сорок ",     "пятьдесят ",  "шестьдесят ",  "семьдесят ",
                                               "восемьдесят ", "девяносто "};
// Stems only: TriadToWords adds "надцать " to them. Ten itself is not here but in kTens.
constexpr std::array<const char*, 10> kTeens = {"",    "один", "две",   "три",  "четыр",
                                                "пят", "шест", "сем",   "восем", "девят"};
constexpr std::array<const char*, 10> kUnitsMasculine = {"",      "один ",  "два ",   "три ",    "четыре ",
                                                         "пять ", "шесть ", "семь ",  "восемь ", "девять "};
constexpr std::array<const char*, 10> kUnitsFeminine = {"",      "одна ",  "две ",   "три ",    "четыре ",
                                                        "пять ", "шесть ", "семь ",  "восемь ", "девять "};
// The position is the number of the group from the right, so units have no word. The six entries
// match the limit of six groups in NumberToWords; raising that limit needs more entries here.
constexpr std::array<const char*, 6> kScale = {"", "тысяч", "миллион", "миллиард", "триллион", "квадраллион"};

// Any other character counts as 0, which keeps the result within the ten entries of the tables.
int Digit(char c) { return c >= '0' && c <= '9' ? c - '0' : 0; }

// Feminine serves "тысяч" and masculine the larger scales: index '1' gives "тысяча" and "миллион",
// '2' to '4' give "тысячи" and "миллиона", the rest "тысяч" and "миллионов". Numbers from 11 to 19
// must arrive as '0' to get the last form.
const char* ScaleEnding(Gender gender, char index) {
    const bool feminine = gender == Gender::Feminine;
    switch (index) {
        case '1': return feminine ? "а " : " ";
        case '2':
        case '3':
        case '4': return feminine ? "и " : "а ";
        default: return feminine ? " " : "ов ";
    }
}

const char* RoubleEnding(char index) {
    switch (index) {
        case '1': return "ь";
        case '2':
        case '3':
        case '4': return "я";
        default: return "ей";
    }
}

const char* KopeckEnding(char index) {
    switch (index) {
        case '1': return "йка";
        case '2':
        case '3':
        case '4': return "йки";
        default: return "ек";
    }
}

// The first letter in upper case (Cyrillic and Latin).
std::string CapitaliseFirst(const std::string& text) {
    if (text.empty()) return text;
    // A lead byte of the form 110xxxxx starts a two-byte UTF-8 character, as Cyrillic letters are.
    // Upper-casing the first byte alone would split the letter.
    std::size_t len = (static_cast<unsigned char>(text[0]) & 0xE0) == 0xC0 ? 2 : 1;
    if (len > text.size()) len = 1;
    return platform::Utf8Upper(text.substr(0, len)) + text.substr(len);
}

}  // namespace

// The digit before the last decides first: "113" gives '0' and "23" gives '3'. An empty text gives
// '0', and a leading "-" does no harm because it is neither compared equal to '1' nor the last
// character of a number.
char PluralIndex(std::string_view digits) {
    if (digits.empty()) return '0';
    if (digits.size() >= 2 && digits[digits.size() - 2] == '1') return '0';
    return digits.back();
}

// Digits are read from the left, so a shorter text must be padded with zeros first: "5" alone
// would be read as five hundred. For "215" the hundreds give "двести ", and tens of 1 with units
// of 5 give "пятнадцать ".
std::string TriadToWords(std::string_view triad, Gender gender) {
    const int h = triad.size() > 0 ? Digit(triad[0]) : 0;
    const int t = triad.size() > 1 ? Digit(triad[1]) : 0;
    const int u = triad.size() > 2 ? Digit(triad[2]) : 0;
    std::string out = kHundreds[static_cast<std::size_t>(h)];
    if (t == 1 && u > 0) {
        out.append(kTeens[static_cast<std::size_t>(u)]).append("надцать ");
    } else {
        out.append(kTens[static_cast<std::size_t>(t)]);
        out.append(gender == Gender::Feminine ? kUnitsFeminine[static_cast<std::size_t>(u)]
                                              : kUnitsMasculine[static_cast<std::size_t>(u)]);
    }
    return out;
}

std::string NumberToWords(std::string_view digits) {
    bool negative = false;
    if (!digits.empty() && digits[0] == '-') {
        negative = true;
        digits.remove_prefix(1);
    }
    // Two zeros in front make sure the leftmost group also has three characters: "1234" becomes
    // "001234" and splits into "234" and "001". An empty text has no groups and ends up as "ноль".
    const std::string padded = "00" + std::string(digits);
    const std::size_t groups = std::min<std::size_t>((digits.size() + 2) / 3, 6);
    std::string result;
    for (std::size_t i = 0; i < groups; ++i) {
        const std::string group = padded.substr(padded.size() - 3 * i - 3, 3);
        const Gender gender = i == 1 ? Gender::Feminine : Gender::Masculine;
        // An empty group gets no scale word, so 1000001 reads "один миллион один " with no
        // thousands in it.
        if (i > 0 && group != "000") {
            const char index = group[1] == '1' ? '0' : group[2];
            // The text grows from the right: first the scale word goes in front of what is there,
            // then the group's own words go in front of that.
            result = std::string(kScale[i]) + ScaleEnding(gender, index) + result;
        }
        result = TriadToWords(group, gender) + result;
    }
    // "ноль" has no blank after it, unlike the other words; hence one blank before "рублей" for
    // zero and two for other amounts.
    if (result.empty()) result = "ноль";
    if (negative) result = "минус " + result;
    return result;
}

std::string SumToWords(std::string_view amount) {
    const std::string_view text = platform::TrimView(amount);
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    std::string digits;  // every digit of the mantissa
    long point = -1;     // digits before the decimal point
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            digits += c;
        } else if ((c == '.' || c == ',') && point < 0) {
            point = static_cast<long>(digits.size());
        } else {
            // A second decimal point or any other character ends the mantissa. Unless it is an
            // exponent sign, the text is then returned unchanged, as with "1.2.3".
            break;
        }
    }
    if (digits.empty()) return std::string(amount);
    if (point < 0) point = static_cast<long>(digits.size());
    if (i < text.size()) {
        if (text[i] != 'e' && text[i] != 'E') return std::string(amount);
        ++i;
        bool minus = false;
        if (i < text.size() && (text[i] == '-' || text[i] == '+')) minus = text[i++] == '-';
        if (i == text.size()) return std::string(amount);
        long exponent = 0;
        for (; i < text.size(); ++i) {
            // Testing the exponent before multiplying keeps it at 10009 or below, so it cannot
            // overflow and the number of zeros added later stays bounded.
            if (text[i] < '0' || text[i] > '9' || exponent > 1000) return std::string(amount);
            exponent = exponent * 10 + (text[i] - '0');
        }
        // An exponent only moves the point: "1e3" has the digits "1" and its point goes from 1 to
        // 4, which reads as 1000 once zeros are added.
        point += minus ? -exponent : exponent;
    }
    // Whole digits and at least three decimals, by moving the point.
    while (point <= 0) {
        // "1e-2" starts here with the digits "1" and the point at -1; two zeros make it "001" with
        // the point at 1, that is 0.01.
        digits.insert(digits.begin(), '0');
        ++point;
    }
    while (static_cast<long>(digits.size()) < point + 3) digits += '0';
    std::string kept = digits.substr(0, static_cast<std::size_t>(point) + 2);
    if (digits[static_cast<std::size_t>(point) + 2] >= '5') {
        // Half away from zero: the magnitude goes up.
        std::size_t k = kept.size();
        // The carry runs leftwards over nines: 9.995 keeps "999", which turns into "000" and then
        // gets a "1" in front, giving 10.00.
        while (k > 0) {
            --k;
            if (kept[k] == '9') {
                kept[k] = '0';
            } else {
                ++kept[k];
                break;
            }
            if (k == 0) kept.insert(kept.begin(), '1');
        }
    }
    std::string whole = kept.substr(0, kept.size() - 2);
    const std::string kopecks = kept.substr(kept.size() - 2);
    const std::size_t nonZero = whole.find_first_not_of('0');
    whole = nonZero == std::string::npos ? "0" : whole.substr(nonZero);
    // Checked after rounding and after leading zeros are removed, so a carry into a 19th digit is
    // refused while zeros in front do not count. NumberToWords would silently drop digits beyond
    // 18.
    if (whole.size() > 18) return std::string(amount);
    // The sign is dropped only if nothing is left after rounding: -0.001 loses it, -0.125 keeps it
    // with 13 kopecks.
    if (whole == "0" && kopecks == "00") negative = false;  // no "минус ноль"
    if (negative) whole.insert(whole.begin(), '-');
    std::string out = NumberToWords(whole);
    out.append(" рубл").append(RoubleEnding(PluralIndex(whole))).append(" ").append(kopecks).append(" копе");
    out.append(KopeckEnding(PluralIndex(kopecks)));
    return CapitaliseFirst(out);
}

}  // namespace monitor
