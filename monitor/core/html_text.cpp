/*
 * Turns HTML-flavoured text into plain text and wraps it to a width. Decoding replaces known
 * character references and leaves others as written, while StripTags deletes markup and some
 * entities outright. The functions share no state: each reads its argument and returns a new
 * string.
 */
#include "monitor/core/html_text.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "monitor/core/site_request.h"
#include "platform/text/cp1251.h"
#include "platform/text/text.h"

namespace monitor {

namespace {

// The character a numeric reference's digits name, when it is one that may be
// shown; none otherwise.
std::optional<char32_t> NumberedCharacter(std::string_view digits, bool hex) {
    // The length limit also counts leading zeros. An empty result makes the caller keep the
    // reference as literal text.
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : digits) {
        unsigned d;
        if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
        else if (hex && c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
        else return std::nullopt;
        value = value * (hex ? 16 : 10) + d;
        // Checking after each digit keeps value at or below 0x10FFFF before the next
        // multiplication, so 32 bits cannot overflow.
        if (value > 0x10FFFF) return std::nullopt;
    }
    const bool control = (value < 0x20 && value != '\t' && value != '\n' && value != '\r') ||
                         (value >= 0x7F && value <= 0x9F);
    // Surrogates are not characters on their own, and control codes other than tab, line feed and
    // carriage return are refused.
    if (control || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    return static_cast<char32_t>(value);
}

}  // namespace

std::string DecodeCharacterReferences(std::string_view text) {
    static constexpr std::pair<std::string_view, char> kNamed[] = {
        {"amp", '&'}, {"quot", '"'}, {"lt", '<'}, {"gt", '>'}, {"apos", '\''}};
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t amp = text.find('&', pos);
        if (amp == std::string_view::npos) break;
        out.append(text.substr(pos, amp - pos));
        pos = amp + 1;
        const std::size_t semicolon = text.find(';', pos);
        // A reference is short: "#x" and eight digits at most.
        if (semicolon == std::string_view::npos || semicolon - pos > 10) {
            out += '&';
            continue;
        }
        const std::string_view body = text.substr(pos, semicolon - pos);
        bool decoded = false;
        if (!body.empty() && body[0] == '#') {
            const bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
            if (const auto c = NumberedCharacter(body.substr(hex ? 2 : 1), hex)) {
                platform::AppendUtf8(out, *c);
                decoded = true;
            }
        } else {
            for (const auto& [name, c] : kNamed)
                if (body == name) {
                    out += c;
                    decoded = true;
                    break;
                }
        }
        if (decoded) {
            // Continues behind the reference and never rereads the output, so decoding happens
            // once: "&amp;lt;" becomes "&lt;", not "<".
            pos = semicolon + 1;
        } else {
            // Only the ampersand is consumed, so the text after it is searched again. In "a & b
            // &lt;" the first one stays literal and the second reference still decodes.
            out += '&';
        }
    }
    out.append(text.substr(std::min(pos, text.size())));
    return out;
}

std::string DeleteBetween(std::string_view text, std::string_view open, std::string_view close) {
    std::string out(text);
    // An empty marker would be found at position 0 of any text, so the text is returned unchanged.
    if (open.empty() || close.empty()) return out;
    while (true) {
        const std::size_t from = out.find(open);
        const std::size_t to = out.find(close);
        // Stops as soon as a marker is absent or the first close does not come after the first
        // open. Otherwise the erase takes both markers too, "a<b>c" giving "ac", and the search
        // restarts on the shortened text.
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
    // Works from the inside out: literal tags, then tags written as "&lt;...&gt;", then entities.
    // Trimming comes last because a deletion can expose blanks at the ends, as in "<b> x </b>".
    return platform::Trim(RemoveEntities(DeleteBetween(DeleteBetween(text, "<", ">"), "&lt;", "&gt;")));
}

// Width counts code points, and callers must pass at least 1 so that each pass moves forward. A
// newline already in the text counts as an ordinary character and does not restart the line.
std::string WrapText(std::string_view text, std::size_t width) {
    std::u32string chars;
    for (std::size_t pos = 0; pos < text.size();) chars.push_back(platform::NextCodePoint(text, pos));
    std::string out;
    std::size_t start = 0;
    while (chars.size() - start > width) {
        std::size_t cut = start + width;
        // Looks back from the width limit for the last space, hyphen or tab and cuts just behind
        // it, so that character stays on the upper line. "ab cd" at width 4 gives "ab " and "cd";
        // without such a character, "abcdef" is cut at the limit into "abcd" and "ef".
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
