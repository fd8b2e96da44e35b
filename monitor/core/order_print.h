// The printed order: the template "order.tpl" filled with one order's values.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "monitor/core/order_view.h"

namespace monitor {

inline constexpr char kPrintFolderName[] = "Print";
inline constexpr char kOrderTemplateName[] = "order.tpl";
inline constexpr char kOrderPageName[] = "order.html";

// The copy of a chosen logo picture in the print folder: "logo" and the
// chosen file's extension in lower case (Logo.PNG gives logo.png).
std::filesystem::path LogoCopyFor(const std::filesystem::path& printFolder, const std::filesystem::path& chosen);

// True when file is one of the program's own logo copies: a "logo.<extension>"
// directly in printFolder (links in the folders' paths resolved). Only such a
// file is the program's to delete; a logo setting that names any other file
// (the user's own picture, the print template) is not.
bool IsLogoCopy(const std::filesystem::path& file, const std::filesystem::path& printFolder);

// Text made safe for HTML: "&", "<", ">" and quotes are escaped. The texts
// are display texts (the site's references already decoded), so the page shows
// them as the windows do.
std::string HtmlEscape(std::string_view text);

// The goods rows of the page ("@cart@") and the total quantity ("@item@").
struct CartRows {
    std::string html;
    double quantity = 0;
};
CartRows BuildCartRows(const OrderView& view, std::string_view decimalSeparator);

// Every placeholder of the page and its value (HTML-escaped where it comes from
// the site or the user). logoFile: the logo setting; only its bare name goes in.
std::map<std::string, std::string> PrintValues(const OrderView& view, std::string_view logoFile,
                                               std::string_view decimalSeparator);

// Each line of the template with its known "@name@" placeholders replaced by
// their values in one pass (a value is never read again for placeholders);
// unknown ones stay. Lines end as in the template.
std::string FillTemplate(std::string_view templateText, const std::map<std::string, std::string>& values);

// The page as the program's own viewer shows and prints it: scripts, server
// code and the blocks of class "nonprint" (the page's own print buttons) taken
// out.
std::string PageForViewer(std::string_view html);

// The template as the program writes it when the user has none (UTF-8; the
// file holds it in Windows-1251).
const std::string& DefaultOrderTemplate();

}  // namespace monitor
