#include "kestrel/core/readers/value_cleaning.h"

#include "common/store_text.h"
#include "platform/text/byte_blocks.h"
#include "platform/text/cp1251.h"
#include "platform/text/text.h"

#include <algorithm>
#include <array>

namespace kestrel {

namespace {

// What each character of a value becomes: nullptr when it stays as it is.
// Every line end becomes "<br>", a price loses its blanks and gets points for
// commas. One pass does what replacing each character in turn did. (Names and
// descriptions are written as the store keeps them, by common::EscapeStoreText.)
struct Replacements {
    std::array<const char*, 256> of{};
    constexpr Replacements(bool price, bool cp1251NoBreakSpace = false) {
        of['\n'] = of['\r'] = "<br>";
        if (price) {
            of[','] = ".";
            of[' '] = "";
        }
        // The no-break space between a price's thousands, as Windows-1251
        // holds it (in UTF-8 it is two bytes, erased after the replacements).
        if (cp1251NoBreakSpace) of[0xA0] = "";
    }
};
constexpr Replacements kPlain(false);
constexpr Replacements kPrice(true);
constexpr Replacements kPriceCp1251(true, true);

enum class Rule { Plain, Price, PriceCp1251 };

constexpr const Replacements& TableOf(Rule rule) {
    switch (rule) {
        case Rule::Price: return kPrice;
        case Rule::PriceCp1251: return kPriceCp1251;
        case Rule::Plain: break;
    }
    return kPlain;
}

// Whether eight bytes may hold a character that `rule` replaces: a quick test
// that never misses one (checked below for every byte) and seldom fires on
// letters, digits and blanks, so that most of a text is passed eight bytes at
// a time.
constexpr bool MayHoldReplaced(platform::ByteBlock block, Rule rule) {
    using platform::AnyByteBelow;
    using platform::AnyByteIs;
    const bool lineEnd = AnyByteBelow(block, 0x0E);  // LF and CR, and a few control characters
    switch (rule) {
        case Rule::Plain:
            return lineEnd;
        case Rule::Price:
            return lineEnd || AnyByteIs(block, ' ') || AnyByteIs(block, ',');
        case Rule::PriceCp1251:
            return lineEnd || AnyByteIs(block, ' ') || AnyByteIs(block, ',') || AnyByteIs(block, 0xA0);
    }
    return true;
}
static_assert([] {
    for (const Rule rule : {Rule::Plain, Rule::Price, Rule::PriceCp1251}) {
        for (int b = 0; b < 256; ++b) {
            if (TableOf(rule).of[b] && !MayHoldReplaced(platform::EveryByte(static_cast<unsigned char>(b)), rule))
                return false;
        }
    }
    return true;
}());

// The length of the start of v that holds nothing to replace.
template <Rule rule>
std::size_t PlainStart(std::string_view v) {
    const Replacements& table = TableOf(rule);
    const auto* const begin = reinterpret_cast<const unsigned char*>(v.data());
    const auto* const end = begin + v.size();
    const auto* p = begin;
    for (; end - p >= 8; p += 8) {
        if (!MayHoldReplaced(platform::LoadByteBlock(p), rule)) continue;
        for (int k = 0; k < 8; ++k) {
            if (table.of[p[k]]) return static_cast<std::size_t>(p + k - begin);
        }
    }
    while (p != end && !table.of[*p]) ++p;
    return static_cast<std::size_t>(p - begin);
}

template <Rule rule>
void AppendReplaced(std::string& out, std::string_view v);

// v with the replacements of `rule`: v itself when it holds nothing to
// replace, else `room` holding the result.
template <Rule rule>
std::string_view Replaced(std::string_view v, std::string& room) {
    const std::size_t plain = PlainStart<rule>(v);
    if (plain == v.size()) return v;
    room.assign(v.data(), plain);
    AppendReplaced<rule>(room, v.substr(plain));
    return room;
}

template <Rule rule>
void AppendReplaced(std::string& out, std::string_view v) {
    std::size_t from = 0;  // first character not yet copied
    for (;;) {
        const std::size_t i = from + PlainStart<rule>(v.substr(from));
        out.append(v.data() + from, i - from);
        if (i == v.size()) return;
        out += TableOf(rule).of[static_cast<unsigned char>(v[i])];
        from = i + 1;
    }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The no-break spaces that spreadsheets of a Russian system put between the
// thousands (U+00A0, U+202F): removed from a price like the ordinary blank.
void EraseNoBreakSpaces(std::string& v) {
    if (v.find('\xC2') == std::string::npos && v.find('\xE2') == std::string::npos) return;
    std::string out;
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v.compare(i, 2, "\xC2\xA0") == 0) {
            ++i;
            continue;
        }
        if (v.compare(i, 3, "\xE2\x80\xAF") == 0) {
            i += 2;
            continue;
        }
        out += v[i];
    }
    v = std::move(out);
}

}  // namespace

bool IsNumeric(std::string_view s) {
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n && s[i] == ' ') ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < n && IsDigit(s[i])) {
        ++i;
        ++digits;
    }
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && IsDigit(s[i])) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0) return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t expDigits = 0;
        while (i < n && IsDigit(s[i])) {
            ++i;
            ++expDigits;
        }
        if (expDigits == 0) return false;
    }
    return i == n;
}

std::string CleanPriceText(std::string v) {
    std::erase(v, ' ');
    EraseNoBreakSpaces(v);
    std::replace(v.begin(), v.end(), ',', '.');
    return v;
}

CleaningRules CleaningRulesOf(std::string_view key) {
    CleaningRules rules;
    rules.html = key == "Наименование" || key == "Описание" || key == "Подробное_описание";
    rules.price = key.starts_with("Цена");
    rules.numberAlways = key == "Количество";
    rules.numberInteractive = key.find("Цена") != std::string_view::npos;
    rules.category = key.starts_with("ID");
    return rules;
}

std::string_view CleanValueViewOf(const CleaningRules& rules, std::string_view v, const CleaningOptions& options,
                                  ValueBytes bytes, std::string& room, bool& marksCategory, bool nothingToReplace,
                                  bool* zeroFromText) {
    const bool cp1251 = bytes == ValueBytes::Cp1251;
    if (zeroFromText) *zeroFromText = false;
    std::string_view out = v;
    if (!nothingToReplace) {
        if (rules.html) out = common::EscapeStoreText(v, room);
        else if (rules.price) out = cp1251 ? Replaced<Rule::PriceCp1251>(v, room) : Replaced<Rule::Price>(v, room);
        else out = Replaced<Rule::Plain>(v, room);
    }
    const auto noBreakSpaces = [&] {
        return out.find('\xC2') != std::string_view::npos || out.find('\xE2') != std::string_view::npos;
    };
    if (rules.price && !cp1251 && !nothingToReplace && noBreakSpaces()) {
        if (out.data() != room.data()) room.assign(out);
        EraseNoBreakSpaces(room);
        out = room;
    }
    // A price that is not a number becomes "0" in both runs: a strict server
    // would refuse the whole product over its text.
    const bool checkNumber = rules.numberAlways || rules.numberInteractive;
    if (checkNumber && !IsNumeric(out)) {
        if (zeroFromText) *zeroFromText = !platform::TrimView(out).empty();
        out = "0";
    }
    marksCategory = rules.category;
    if (!rules.category || IsNumeric(out)) return out;
    const std::string_view def = platform::TrimView(options.IDCategory);
    if (def.empty()) return "0";
    if (!cp1251) return def;
    room = platform::ToCp1251(def);
    return room;
}

bool CleanValueInto(const CleaningRules& rules, std::string_view v, const CleaningOptions& options,
                    std::string& out, bool* zeroFromText) {
    bool marksCategory = false;
    const std::string_view cleaned =
        CleanValueView(rules, v, options, ValueBytes::Utf8, out, marksCategory, false, zeroFromText);
    if (cleaned.data() != out.data()) out.assign(cleaned);
    else out.resize(cleaned.size());
    return marksCategory;
}

CleanedValue CleanValue(std::string_view key, std::string_view v, const CleaningOptions& options) {
    CleanedValue result;
    result.marksCategory = CleanValueInto(CleaningRulesOf(key), v, options, result.value);
    return result;
}

}  // namespace kestrel
