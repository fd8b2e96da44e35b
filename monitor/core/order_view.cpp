/*
 * Turns the detail lines of one order into the view that is shown and printed. BuildOrderView
 * picks the order's lines, fills in missing product names through the lookup it is given, and adds
 * up line sums and delivery. Quantities and prices pass through ReadNumber and sums through
 * NumberText, with the same decimal separator, so "50.5" and "50,5" count alike when it is a
 * comma. A text that is no number ends the build with an error and no view.
 */
#include "monitor/core/order_view.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "monitor/core/html_text.h"
#include "monitor/core/site_request.h"
#include "platform/text/text.h"

namespace monitor {

std::optional<double> ReadNumber(std::string_view text, std::string_view decimalSeparator) {
    std::string t = platform::Trim(ReplaceAll(text, ".", decimalSeparator));
    // The separator becomes the C library's point, read without any locale.
    if (!decimalSeparator.empty() && decimalSeparator != ".") t = ReplaceAll(t, decimalSeparator, ".");
    if (t.empty()) return std::nullopt;
    // The form is checked by hand because strtod would also take "inf", "nan" and hexadecimal, and
    // would silently stop at trailing text. With a comma as separator "1,2,3" fails at its second
    // point.
    std::size_t i = 0;
    if (t[i] == '-' || t[i] == '+') ++i;
    bool digits = false, point = false;
    for (; i < t.size(); ++i) {
        if (t[i] >= '0' && t[i] <= '9') digits = true;
        else if (t[i] == '.' && !point) point = true;
        else break;
    }
    if (!digits) return std::nullopt;
    if (i < t.size()) {
        if (t[i] != 'e' && t[i] != 'E') return std::nullopt;
        ++i;
        if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
        if (i == t.size()) return std::nullopt;
        for (; i < t.size(); ++i)
            if (t[i] < '0' || t[i] > '9') return std::nullopt;
    }
    const double value = std::strtod(t.c_str(), nullptr);
    // A well-formed number can still overflow: "1e999" reads as infinity and is refused.
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

std::string NumberText(double value, std::string_view decimalSeparator) {
    if (value == 0) value = 0;  // no "-0"
    char text[64];
    // Fifteen digits hide binary rounding: 0.1 + 0.2 is written as 0.3. From 1e15 up the exponent
    // form appears, as 1E+15.
    std::snprintf(text, sizeof text, "%.15g", value);
    std::string out = text;
    for (char& c : out)
        if (c == 'e') c = 'E';
    return ReplaceAll(out, ".", decimalSeparator);
}

// The id goes into the condition as it stands, so the caller must have made sure that it is only
// digits.
std::string ProductQuery(std::string_view id) {
    return QueryDocument(Element("method", "select") + Element("from", "table_name2") + Element("vars", "*") +
                         Element("where", "id=" + std::string(id)) + Element("limit", "10"));
}

OrderViewResult BuildOrderView(std::vector<OrderDetailRecord> details, int position, const ProductLookup& lookup,
                               std::string_view separator) {
    OrderViewResult out;
    // The order's own lines: they stand together.
    std::vector<OrderDetailRecord> lines;
    // Only the first unbroken run of matching lines is taken. Moving them out is fine, as details
    // is this function's own copy.
    for (OrderDetailRecord& r : details) {
        if (r.order_index == position) lines.push_back(std::move(r));
        else if (!lines.empty()) break;
    }
    if (lines.empty()) return out;
    // Leaves the message in out.error when it fails. The callers then return out, whose view is
    // not set until the very end, so an error never comes with a view.
    auto number = [&](const std::string& text, double& value) {
        const auto read = ReadNumber(text, separator);
        if (!read) {
            out.error = "«" + platform::Trim(text) + "» не является числом.";
            return false;
        }
        value = *read;
        return true;
    };
    OrderView view;
    const OrderDetailRecord& first = lines.front();
    view.uid = first.uid;
    view.datas = first.datas;
    view.org_name = first.org_name;
    view.org_inn = first.org_inn;
    view.org_kpp = first.org_kpp;
    view.name = first.name;
    view.mail = first.mail;
    view.tel = first.tel;
    view.metod = first.metod;
    view.adres = first.adres;
    view.discount = platform::Trim(first.discount);
    bool asking = true;
    double total = 0;
    for (const OrderDetailRecord& line : lines) {
        OrderViewRow row;
        row.id = line.id;
        const std::string id = platform::Trim(line.id);
        // A name on the line itself is used undecoded and saves the request, which also means that
        // the row gets no unit.
        if (!platform::Trim(line.product_name).empty()) {
            row.name = line.product_name;
        } else if (asking && IsSiteId(id) && lookup) {
            const ProductAnswer answer = lookup(id);
            if (answer.kind == ProductAnswer::Kind::Failed) {
                asking = false;  // said once; the other lines stay without names
            } else if (answer.kind == ProductAnswer::Kind::Found) {
                if (!answer.name.empty()) row.name = DecodeCharacterReferences(answer.name);
                row.unit = DecodeCharacterReferences(answer.ed_izm);
            }
        }
        row.quantity = line.num;
        row.price = line.price;
        double sum = 0;
        // A line without a price or a quantity is no error; it counts as 0.
        if (!platform::Trim(line.price).empty() && !line.num.empty()) {
            double quantity = 0, price = 0;
            if (!number(line.num, quantity) || !number(line.price, price)) return out;
            sum = quantity * price;
        }
        row.sum = NumberText(sum, separator);
        // The unrounded sum is added, not the text of the row, so the 15-digit rounding does not
        // pile up.
        total += sum;
        view.rows.push_back(std::move(row));
    }
    const OrderDetailRecord& last = lines.back();
    // Place and price of the delivery are independent: a place alone gives a row and adds nothing,
    // a price alone adds to the total without a row.
    if (!platform::Trim(last.place).empty()) view.rows.push_back({"", last.place, "", "", last.place_price, last.place_price});
    if (!platform::Trim(last.place_price).empty()) {
        double delivery = 0;
        if (!number(last.place_price, delivery)) return out;
        total += delivery;
    }
    view.total = total;
    view.totalText = NumberText(total, separator);
    view.totalLine = "Итого с учетом " + view.discount + "% скидки: " + view.totalText + " руб.";
    out.view = std::move(view);
    return out;
}

}  // namespace monitor
