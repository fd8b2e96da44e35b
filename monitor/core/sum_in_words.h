// Amounts of money in Russian words, as the printed order gives its total:
// "Одна тысяча двести тридцать четыре  рубля 50 копеек".
#pragma once

#include <string>
#include <string_view>

namespace monitor {

enum class Gender { Masculine, Feminine };

// The ending index of a digit text: "0" for 10 to 19 at its end, else its last
// digit.
char PluralIndex(std::string_view digits);

// Three digits (hundreds, tens, units) in words, each word with a blank after it.
std::string TriadToWords(std::string_view triad, Gender gender);

// A decimal digit text, optionally with a leading "-", in words ending in a
// blank; at most 18 digits are read; zero is "ноль".
std::string NumberToWords(std::string_view digits);

// An amount written as a decimal text ("1234.5", "-5", "2,01"; "." or "," as
// the decimal point, an exponent allowed) in roubles and kopecks. The amount is
// rounded to kopecks half away from zero on its decimal digits. A text that is
// no number, or a whole part of more than 18 digits, comes back unchanged.
std::string SumToWords(std::string_view amount);

}  // namespace monitor
