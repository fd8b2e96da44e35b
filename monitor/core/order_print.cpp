/*
 * Builds the printable page of an order and prepares it for the viewer. PrintValues turns an
 * OrderView into a map from markers such as "@num@" to HTML, with the cart rows from
 * BuildCartRows, and FillTemplate puts these values into a template. PageForViewer then takes out
 * scripts, pictures without a source and blocks marked nonprint. Order texts are escaped while the
 * values are built, because FillTemplate inserts them as they are. Two further functions name the
 * copy of the logo in the print folder and recognise it.
 */
#include "monitor/core/order_print.h"

#include <cctype>

#include "monitor/core/sum_in_words.h"
#include "platform/text/text.h"

namespace monitor {

namespace {

bool Blank(std::string_view text) { return platform::TrimView(text).empty(); }

// html goes in unchanged, so the caller must already have escaped any text in it.
std::string Cell(const std::string& cls, const std::string& html) {
    return "<td class=" + cls + ">" + html + "</td>";
}

// Index of the first occurrence of needle at or after from, ignoring ASCII case.
std::size_t FindNoCase(std::string_view hay, std::string_view needle, std::size_t from) {
    // An empty needle is never found. The size test and the loop condition keep hay[i + k] inside
    // the text, also when from lies beyond its end.
    if (needle.empty() || hay.size() < needle.size()) return std::string_view::npos;
    for (std::size_t i = from; i + needle.size() <= hay.size(); ++i) {
        std::size_t k = 0;
        // tolower is defined for unsigned char values and EOF, so the bytes are cast; a plain char
        // above 127 could be negative.
        while (k < needle.size() &&
               std::tolower(static_cast<unsigned char>(hay[i + k])) == std::tolower(static_cast<unsigned char>(needle[k])))
            ++k;
        if (k == needle.size()) return i;
    }
    return std::string_view::npos;
}

}  // namespace

std::filesystem::path LogoCopyFor(const std::filesystem::path& printFolder, const std::filesystem::path& chosen) {
    // The name is fixed and the extension is lower-cased: "Photo.PNG" becomes "logo.png" in the
    // print folder. Pictures with different extensions get different copies.
    return printFolder / ("logo" + platform::AsciiLower(chosen.extension().string()));
}

// True when the file is called "logo" with some extension and its folder is the print folder. Any
// error while resolving the paths gives false.
bool IsLogoCopy(const std::filesystem::path& file, const std::filesystem::path& printFolder) {
    if (file.empty() || printFolder.empty() || file.stem() != "logo" || file.extension().empty()) return false;
    std::error_code ec;
    // Resolving both folders lets different spellings of one folder compare equal, such as
    // "print/../print" and "print". weakly_canonical also accepts a path whose last parts do not
    // exist yet.
    const std::filesystem::path folder = std::filesystem::weakly_canonical(std::filesystem::absolute(file, ec).parent_path(), ec);
    if (ec) return false;
    const std::filesystem::path own = std::filesystem::weakly_canonical(std::filesystem::absolute(printFolder, ec), ec);
    return !ec && folder == own;
}

// Works in one pass, so the "&" of an inserted reference is not escaped again. Both quote
// characters are replaced too, which lets the result stand inside an attribute value.
std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// Writes one table row per order line, numbered from 1, and adds up the quantities. A quantity
// that ReadNumber can't read is shown but not counted: "2", "x" and "3" give 5.
CartRows BuildCartRows(const OrderView& view, std::string_view sep) {
    CartRows out;
    for (std::size_t r = 0; r < view.rows.size(); ++r) {
        const OrderViewRow& row = view.rows[r];
        std::string html = "<tr class=tablerow>\r\n" + Cell("tablerow", std::to_string(r + 1));
        html += Cell("tablerow", HtmlEscape(row.name));
        html += Cell("tablerow", Blank(row.unit) ? "-" : HtmlEscape(row.unit));
        html += Cell("tablerow", Blank(row.quantity) ? "-" : HtmlEscape(row.quantity));
        if (!Blank(row.quantity))
            if (auto q = ReadNumber(row.quantity, sep)) out.quantity += *q;
        // The unit price is the row's own price, written as the sums are; a row
        // without a sum has no price cell.
        if (!Blank(row.sum)) {
            // With a sum present there are three outcomes: "-" for a blank price, the price
            // rewritten by NumberText when it can be read, and otherwise its escaped text.
            if (Blank(row.price)) {
                html += Cell("tablerow", "-");
            } else if (const auto price = ReadNumber(row.price, sep)) {
                html += Cell("tablerow", NumberText(*price, sep));
            } else {
                html += Cell("tablerow", HtmlEscape(platform::Trim(row.price)));
            }
        }
        html += Cell("tableright", HtmlEscape(row.sum)) + "\r\n</tr>\r\n";
        out.html += html;
    }
    return out;
}

std::map<std::string, std::string> PrintValues(const OrderView& view, std::string_view logoFile,
                                               std::string_view sep) {
    auto t = [](const std::string& s) { return HtmlEscape(platform::Trim(s)); };
    std::string logo = platform::Trim(logoFile);
    // Keeps what follows the last separator of either kind, so "C:\pics\logo.png" and
    // "/pics/logo.png" both give "logo.png". A name without a separator stays whole.
    const std::size_t slash = logo.find_last_of("/\\");
    if (slash != std::string::npos) logo = logo.substr(slash + 1);
    const CartRows cart = BuildCartRows(view, sep);
    std::string date = platform::Trim(view.datas);
    // Cuts "15.11.2023  00:13:20" down to "15.11.2023"; a shorter or empty text stays as it is.
    date = date.substr(0, 10);
    // The total is handed over with a decimal point whatever separator is in use: with "," the
    // text "550,5" becomes "550.5".
    std::string words = SumToWords(ReplaceAll(platform::Trim(view.totalText), sep, "."));
    // cart.html goes in without escaping, since its cells were escaped when built and it consists
    // of tags. Markers without a value have an empty entry, because FillTemplate leaves a marker
    // it does not find in the map visible on the page.
    return {
        {"@logo@", HtmlEscape(logo)},
        {"@num@", t(view.uid)},
        {"@date@", HtmlEscape(date)},
        {"@name_person@", t(view.name)},
        {"@org_name@", t(view.org_name)},
        {"@mail@", t(view.mail)},
        {"@org_inn@", t(view.org_inn)},
        {"@org_kpp@", t(view.org_kpp)},
        {"@tel_code@", ""},
        {"@tel_name@", t(view.tel)},
        {"@adr_name@", t(view.adres)},
        {"@city@", ""},
        {"@dos_ot@", ""},
        {"@dos_do@", ""},
        {"@OplataMetodName@", t(view.metod)},
        {"@cart@", cart.html},
        {"@discount@", t(view.discount)},
        {"@total@", t(view.totalText)},
        {"@item@", NumberText(cart.quantity, sep)},
        {"@currency@", " руб."},
        {"@totaltext@", HtmlEscape(words)},
    };
}

// Replaces markers line by line from left to right. Inserted values are not searched again, so an
// "@" in a mail address or an order text can't start a marker.
std::string FillTemplate(std::string_view text, const std::map<std::string, std::string>& values) {
    std::string out;
    out.reserve(text.size() * 2);
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        end = end == std::string_view::npos ? text.size() : end + 1;
        const std::string_view line = text.substr(pos, end - pos);
        // "@" + at least one character + "@", within the line, leftmost first.
        std::size_t i = 0;
        while (i < line.size()) {
            const std::size_t at = line.find('@', i);
            if (at == std::string_view::npos) break;
            // Searching from at + 2 demands at least one character between the signs, so "@@"
            // alone is no marker.
            std::size_t close = at + 2 <= line.size() ? line.find('@', at + 2) : std::string_view::npos;
            const std::size_t nl = line.find_first_of("\r\n", at);
            // With no closing "@" before the line ends, the rest of the line is copied as it
            // stands, line break included.
            if (close == std::string_view::npos || (nl != std::string_view::npos && nl < close)) {
                out.append(line.substr(i));
                i = line.size();
                break;
            }
            out.append(line.substr(i, at - i));
            const std::string match(line.substr(at, close - at + 1));
            const auto known = values.find(match);
            // An unknown marker is copied with both of its signs, and the search goes on behind
            // them. In "x@y@num@" the match is "@y@", so the following "num@" stays plain text.
            out.append(known != values.end() ? known->second : match);
            i = close + 1;
        }
        if (i < line.size()) out.append(line.substr(i));
        pos = end;
    }
    return out;
}

// Works on a copy and removes spans in a fixed order: scripts and "<?" blocks first, so that tags
// inside them are not taken for pictures or nonprint blocks later.
std::string PageForViewer(std::string_view html) {
    std::string page(html);
    auto removeSpans = [&page](std::string_view open, std::string_view close) {
        std::size_t at;
        while ((at = FindNoCase(page, open, 0)) != std::string::npos) {
            const std::size_t end = FindNoCase(page, close, at + open.size());
            // A span that is never closed is removed through the end of the page. Each round
            // therefore shortens the page, and the loop ends.
            page.erase(at, end == std::string::npos ? std::string::npos : end + close.size() - at);
        }
    };
    removeSpans("<script", "</script>");
    removeSpans("<?", "?>");
    // A picture without a source (no logo chosen) hides itself on the page.
    for (std::size_t at = FindNoCase(page, "<img", 0); at != std::string::npos; at = FindNoCase(page, "<img", at)) {
        const std::size_t end = page.find('>', at);
        if (end == std::string::npos) break;
        // The lower-cased copy serves the comparison alone; the page keeps its own spelling.
        const std::string tag = platform::AsciiLower(page.substr(at, end - at));
        if (tag.find("src=\"\"") != std::string::npos || tag.find("src=''") != std::string::npos) {
            // at stays where it is, because the text behind the picture has moved to this
            // position.
            page.erase(at, end + 1 - at);
        } else {
            at = end;
        }
    }
    // Blocks of class nonprint: the element that carries the class, through its
    // matching end tag.
    std::size_t from = 0;
    while (true) {
        std::size_t cls = FindNoCase(page, "nonprint", from);
        if (cls == std::string::npos) break;
        const std::size_t open = page.rfind('<', cls);
        const std::size_t tagEnd = page.find('>', cls);
        // The word counts only inside a start tag. A ">" between the last "<" and the word means
        // it stands in the page's text, and "</" means an end tag. The test for npos comes first,
        // as compare would throw for such a position.
        if (open == std::string::npos || tagEnd == std::string::npos || page.find('>', open) < cls ||
            page.compare(open, 2, "</") == 0) {
            from = cls + 1;
            continue;
        }
        std::size_t nameEnd = open + 1;
        while (nameEnd < page.size() && std::isalnum(static_cast<unsigned char>(page[nameEnd]))) ++nameEnd;
        const std::string name = page.substr(open + 1, nameEnd - open - 1);
        // The name is empty for things like "<!-- nonprint -->", where no letter or digit follows
        // the "<". These and style elements stay on the page.
        if (name.empty() || platform::EqualsNoCase(name, "style")) {
            from = cls + 1;
            continue;
        }
        // Counts nested elements of the same name to find the matching end tag. For "<div
        // class=nonprint><div></div></div>" depth goes 1, 2, 1, 0, and the block ends with the
        // second "</div>".
        int depth = 1;
        std::size_t scan = tagEnd + 1;
        std::size_t end = std::string::npos;
        while (depth > 0) {
            const std::size_t nextOpen = FindNoCase(page, "<" + name, scan);
            const std::size_t nextClose = FindNoCase(page, "</" + name, scan);
            if (nextClose == std::string::npos) break;
            if (nextOpen != std::string::npos && nextOpen < nextClose) {
                ++depth;
                scan = nextOpen + 1;
            } else {
                --depth;
                scan = nextClose + 1;
                if (depth == 0) end = page.find('>', nextClose);
            }
        }
        // An element without a matching end tag stays, and the search resumes behind the word so
        // that the loop moves on.
        if (end == std::string::npos) {
            from = cls + 1;
            continue;
        }
        page.erase(open, end + 1 - open);
        // The text after the block now begins at open, so the search continues there and also
        // finds a block that followed directly.
        from = open;
    }
    return page;
}

}  // namespace monitor
