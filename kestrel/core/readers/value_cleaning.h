// Cleaning a price-list value so that it can stand in the store's tables.
#pragma once

#include "kestrel/core/readers/run_mode.h"

#include <string>
#include <string_view>

namespace kestrel {

// True when the whole text is a floating-point number in the locale-independent
// form: leading blanks, an optional sign, digits with an optional point and
// fraction, an optional exponent, and nothing after. "" and a lone sign are not.
bool IsNumeric(std::string_view text);

struct CleaningOptions {
    std::string IDCategory;  // default category id (trimmed when used)
    RunMode mode = RunMode::Interactive;
};

struct CleanedValue {
    std::string value;
    bool marksCategory = false;  // the value is the product's category
};

// Cleans value v of the field with key `key` (a field key such as
// "Наименование" or "Цена_1"):
// 1. name, description and content: & " > < ' become entities ("&" first);
// 2. every LF, then every CR becomes "<br>";
// 3. prices: "," becomes "." and blanks are removed;
// 4. quantity and prices that are not numeric become "0";
// 5. the category: not numeric becomes the trimmed IDCategory, else "0"; the
//    value always marks the product as having a category.
CleanedValue CleanValue(std::string_view key, std::string_view v, const CleaningOptions& options);
// Which of the steps above apply to the values of a field key, worked out
// once for a run's mapping rows.
struct CleaningRules {
    bool html = false;               // step 1: entities
    bool price = false;              // step 3: blanks and commas
    bool numberAlways = false;       // step 4 in both runs (quantity)
    bool numberInteractive = false;  // step 4 for prices (in the scheduled run too)
    bool category = false;           // step 5
};
CleaningRules CleaningRulesOf(std::string_view key);

// CleanValue into `out` (its storage reused); returns the category mark.
// zeroFromText, when given, is set when step 4 put "0" in place of a text
// that was there (not for a blank value).
bool CleanValueInto(const CleaningRules& rules, std::string_view v, const CleaningOptions& options,
                    std::string& out, bool* zeroFromText = nullptr);

// What the bytes of a value are: UTF-8, the code's own text, or the
// Windows-1251 bytes of a text list, which stay in their own bytes from the
// file to the SQL file.
enum class ValueBytes { Utf8, Cp1251 };

// CleanValueInto for a value given in `bytes`, without copying what needs no
// change: the cleaned value is v itself when cleaning changes nothing (most
// values), else a text in `room` or a constant. The no-break spaces a price
// loses are U+00A0 and U+202F in UTF-8 and the byte 0xA0 in Windows-1251; a
// category's default (the run's IDCategory, UTF-8) is converted to the value's
// bytes. v must not lie in `room`. `nothingToReplace`: the caller knows that v
// holds none of the characters the steps 1 to 3 replace or remove.
// zeroFromText as CleanValueInto sets it.
std::string_view CleanValueViewOf(const CleaningRules& rules, std::string_view v, const CleaningOptions& options,
                                  ValueBytes bytes, std::string& room, bool& marksCategory, bool nothingToReplace,
                                  bool* zeroFromText);
inline std::string_view CleanValueView(const CleaningRules& rules, std::string_view v, const CleaningOptions& options,
                                       ValueBytes bytes, std::string& room, bool& marksCategory,
                                       bool nothingToReplace = false, bool* zeroFromText = nullptr) {
    // A name or an article with nothing to replace is clean as it is.
    if (nothingToReplace && !rules.numberAlways && !rules.numberInteractive && !rules.category) {
        marksCategory = false;
        if (zeroFromText) *zeroFromText = false;
        return v;
    }
    return CleanValueViewOf(rules, v, options, bytes, room, marksCategory, nothingToReplace, zeroFromText);
}

// Step 3 alone, for values that were cleaned once already.
std::string CleanPriceText(std::string v);

}  // namespace kestrel
