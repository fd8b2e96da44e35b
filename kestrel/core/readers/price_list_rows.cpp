/*
 * Holds what the readers share: parsing number settings, bounding value lengths and stepping
 * through rows. Next() does the counting and leaves the fields of each row to the reader's
 * LoadRow; refusals are thrown as PriceListError.
 */
#include "kestrel/core/readers/price_list_rows.h"

#include "platform/text/text.h"

#include <limits>

namespace kestrel {

int ToInteger(std::string_view text, std::string_view field) {
    const std::string_view t = platform::TrimView(text);
    std::string_view digits = t;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    long long value = 0;
    bool ok = !digits.empty();
    for (char c : digits) {
        if (c < '0' || c > '9') {
            ok = false;
            break;
        }
        value = value * 10 + (c - '0');
        // Lets 2147483648 through, one above the int maximum, so that -2147483648 still parses;
        // without a minus the check after the loop refuses it. Stopping here also keeps a long
        // digit string from overflowing value.
        if (value > static_cast<long long>(std::numeric_limits<int>::max()) + 1) {
            ok = false;
            break;
        }
    }
    if (negative) value = -value;
    if (!ok || value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min()) {
        std::string message = field.empty() ? std::string() : std::string(field) + ": ";
        message += "«" + std::string(text) + "» не является целым числом!";
        throw PriceListError(PriceListError::Kind::NotAnInteger, message);
    }
    return static_cast<int>(value);
}

int RowNumberOr(std::string_view text, int otherwise, std::string_view field) {
    if (platform::TrimView(text).empty()) return otherwise;
    const int v = ToInteger(text, field);
    return v != 0 ? v : otherwise;
}

std::size_t Utf8CharCount(std::string_view text) {
    std::size_t count = 0;
    // Continuation bytes have the form 10xxxxxx and are not counted: "Цена" is 8 bytes but 4
    // characters.
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

bool ValueTooLong(std::string_view value) {
    // Bytes are never fewer than characters: most values need no count.
    return value.size() > kMaxValueChars && Utf8CharCount(value) > kMaxValueChars;
}

void ThrowValueTooLong(const std::string& where) {
    throw PriceListError(PriceListError::Kind::TooLong, where + std::string(kValueTooLongText));
}

bool PriceListRows::Next() {
    if (current_ >= rowCount_) return false;
    ++current_;
    // Must come before LoadRow, which marks the cut fields of the new row.
    cut_.clear();
    LoadRow(current_, fields_);
    return true;
}

const std::string PriceListRows::kNoField;

}  // namespace kestrel
