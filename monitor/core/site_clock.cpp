/*
 * Turns the rows of a clock reply into the difference between local and site time; the local time
 * is passed in, so the result depends on the arguments alone.
 */
#include "monitor/core/site_clock.h"

#include <charconv>

namespace monitor {

std::optional<std::int64_t> BiasFromRows(const std::vector<ReplyRow>& rows, std::int64_t localUnixNow) {
    std::optional<std::int64_t> bias;
    for (const ReplyRow& row : rows) {
        if (!row.firstText) continue;
        const std::string& text = *row.firstText;
        if (text.size() <= 9) continue;
        std::int64_t value = 0;
        const char* first = text.data();
        const char* last = text.data() + text.size();
        // from_chars accepts a minus sign but no plus, so a leading plus is stepped over.
        if (first != last && *first == '+') ++first;
        const auto [end, ec] = std::from_chars(first, last, value);
        // A bias taken from an earlier row survives this break.
        if (ec != std::errc() || end != last) break;  // not a number: the measurement ends here
        bias = localUnixNow - value;
    }
    return bias;
}

}  // namespace monitor
