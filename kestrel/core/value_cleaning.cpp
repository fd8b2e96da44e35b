/*
 * Cleans one field's text according to the field's key. CleanValue runs its steps in a fixed
 * order: entities, line breaks, price clean-up, then the numeric checks with their fallbacks, so
 * that a check sees the text already cleaned.
 */
#include "kestrel/core/value_cleaning.h"

#include "platform/text.h"

namespace kestrel {

namespace {

bool StartsWith(std::string_view s, std::string_view head) {
    return s.size() >= head.size() && s.substr(0, head.size()) == head;
}

// The search runs over the old text while a new one is built, so inserted text is not searched
// again. An empty `from` would keep the loop in place for ever.
void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
    std::size_t pos = s.find(from);
    if (pos == std::string::npos) return;
    std::string out;
    out.reserve(s.size() + 16);
    std::size_t last = 0;
    while (pos != std::string::npos) {
        out.append(s, last, pos - last);
        out += to;
        last = pos + from.size();
        pos = s.find(from, last);
    }
    out.append(s, last, std::string::npos);
    s = std::move(out);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Blanks may lead but not trail. Digits on either side of the point are enough, so "5." and ".5"
// pass and "." does not.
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
    std::string out;
    out.reserve(v.size());
    for (char c : v) {
        if (c == ' ') continue;
        out += (c == ',') ? '.' : c;
    }
    return out;
}

CleanedValue CleanValue(std::string_view key, std::string v, const CleaningOptions& options) {
    CleanedValue result;
    if (key == "Наименование" || key == "Описание" || key == "Подробное_описание") {
        ReplaceAll(v, "&", "&amp;");
        ReplaceAll(v, "\"", "&quot;");
        ReplaceAll(v, ">", "&gt;");
        ReplaceAll(v, "<", "&lt;");
        ReplaceAll(v, "'", "&apos;");
    }
    // The tags come in after the escaping above, which would otherwise turn their angle brackets
    // into entities.
    ReplaceAll(v, "\n", "<br>");
    ReplaceAll(v, "\r", "<br>");
    const bool price = StartsWith(key, "Цена");
    if (price) v = CleanPriceText(std::move(v));
    // A quantity gets no comma clean-up, so "1,5" fails the check and becomes "0".
    const bool checkNumber = key == "Количество" ||
                             (options.mode == RunMode::Interactive && key.find("Цена") != std::string_view::npos);
    if (checkNumber && !IsNumeric(v)) v = "0";
    if (StartsWith(key, "ID")) {
        if (!IsNumeric(v)) {
            // Trimming makes a default of blanks only count as none, which gives "0".
            const std::string def = platform::Trim(options.IDCategory);
            v = def.empty() ? "0" : def;
        }
        result.marksCategory = true;
    }
    result.value = std::move(v);
    return result;
}

}  // namespace kestrel
