// One order as the order view shows it: the customer, the lines with their
// sums, the delivery and the total, from the order lines the order poll keeps.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/core/order_poll.h"

namespace monitor {

// Numbers as the view reads and writes them: every "." of a text becomes the
// decimal separator before it is read; numbers are written with up to 15
// significant digits and the decimal separator.
std::optional<double> ReadNumber(std::string_view text, std::string_view decimalSeparator);
std::string NumberText(double value, std::string_view decimalSeparator);

// One row of the line grid: "ID", "Наименование", "Количество", "Ед.изм.",
// "Сумма, руб."; price is the unit price the print shows (the line's own price
// field, or the delivery price on the delivery row), as the site sent it.
struct OrderViewRow {
    std::string id, name, quantity, unit, sum;
    std::string price;
    bool operator==(const OrderViewRow&) const = default;
};

struct OrderView {
    std::string uid, datas, org_name, org_inn, org_kpp, name, mail, tel, metod, adres;
    std::string discount;         // trimmed
    std::vector<OrderViewRow> rows;  // the lines, then the delivery when it has a place
    double total = 0;
    std::string totalText;        // the total as a number text
    std::string totalLine;        // "Итого с учетом 5% скидки: 550,5 руб."
};

// What the site says of a product: its name and unit, as the reply holds them.
struct ProductAnswer {
    enum class Kind { Found, NotFound, Failed } kind = Kind::NotFound;
    std::string name;
    std::string ed_izm;
};
using ProductLookup = std::function<ProductAnswer(const std::string& id)>;

struct OrderViewResult {
    std::optional<OrderView> view;  // none: the order has no lines (or an error)
    std::string error;              // a quantity or price that is no number
};

// Builds the view of the order at position from a copy of the lines. Products
// without a name are asked from the site by their id (digits only), and their
// name and unit shown with character references decoded; after the first
// failed request no more are asked.
OrderViewResult BuildOrderView(std::vector<OrderDetailRecord> details, int position, const ProductLookup& lookup,
                               std::string_view decimalSeparator);

// The product query of the order view and the product card.
std::string ProductQuery(std::string_view id);

}  // namespace monitor
