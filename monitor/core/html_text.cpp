#include "monitor/core/html_text.h"

#include "monitor/core/site_request.h"
#include "platform/text/cp1251.h"
#include "platform/text/text.h"

namespace monitor {

std::string DeleteBetween(std::string_view text, std::string_view open, std::string_view close) {
    std::string out(text);
    if (open.empty() || close.empty()) return out;
    while (true) {
        const std::size_t from = out.find(open);
        const std::size_t to = out.find(close);
        if (from == std::string::npos || to == std::string::npos || to <= from) break;
        out.erase(from, to + close.size() - from);
    }
    return out;
}

std::string RemoveEntities(std::string_view text) {
    std::string out = ReplaceAll(text, "&quot", "");
    out = ReplaceAll(out, "&nbsp;", "");
    return ReplaceAll(out, "&amp", "");
}

std::string StripTags(std::string_view text) {
    return platform::Trim(RemoveEntities(DeleteBetween(DeleteBetween(text, "<", ">"), "&lt;", "&gt;")));
}

std::string WrapText(std::string_view text, std::size_t width) {
    std::u32string chars;
    for (std::size_t pos = 0; pos < text.size();) chars.push_back(platform::NextCodePoint(text, pos));
    std::string out;
    std::size_t start = 0;
    while (chars.size() - start > width) {
        std::size_t cut = start + width;
        for (std::size_t i = start + width; i > start; --i) {
            const char32_t c = chars[i - 1];
            if (c == U' ' || c == U'-' || c == U'\t') {
                cut = i;
                break;
            }
        }
        for (std::size_t i = start; i < cut; ++i) platform::AppendUtf8(out, chars[i]);
        out += '\n';
        start = cut;
    }
    for (std::size_t i = start; i < chars.size(); ++i) platform::AppendUtf8(out, chars[i]);
    return out;
}

}  // namespace monitor
