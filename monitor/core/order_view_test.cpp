/*
 * Checks how one order is picked from the lines of several, how its sums are made and which
 * products are asked for. The sample orders carry different uids, prices and deliveries, so a
 * value from a neighbour would show at once. A recording lookup stands in for the site: it answers
 * by id and keeps the ids it was asked, which lets the tests check the requests as well as the
 * view.
 */
#include <gtest/gtest.h>

#include "monitor/core/order_view.h"

namespace monitor {
namespace {

// The uid is made from the order number to tell which order was picked, and the blanks around the
// discount must be trimmed from the total line.
OrderDetailRecord Line(int order, const std::string& id, const std::string& num, const std::string& price) {
    OrderDetailRecord r;
    r.order_index = order;
    r.id = id;
    r.num = num;
    r.price = price;
    r.uid = "U" + std::to_string(order);
    r.discount = " 5 ";
    return r;
}

// An order of two lines and a delivery, between two other orders.
std::vector<OrderDetailRecord> ThreeOrders() {
    std::vector<OrderDetailRecord> d;
    d.push_back(Line(0, "1", "1", "10"));
    d.back().place = "Самовывоз";
    d.back().place_price = "0";
    d.push_back(Line(1, "2", "2", "100"));
    d.push_back(Line(1, "3", "1", "50.5"));
    // Both lines of the order carry the delivery, but it must be counted once: 200 + 50.5 + 300 =
    // 550.5.
    for (auto* r : {&d[1], &d[2]}) r->place = "Курьер до двери", r->place_price = "300";
    d.push_back(Line(2, "4", "1", "1"));
    d.back().place = "Почта";
    d.back().place_price = "999";
    return d;
}

// Pass it with std::ref: std::function copies what it is given, and the ids would then be recorded
// in the copy. With fail left empty, no digit id matches it.
struct Lookup {
    ProductAnswer operator()(const std::string& id) {
        asked.push_back(id);
        if (id == fail) return {ProductAnswer::Kind::Failed, "", ""};
        if (id == "3") return {ProductAnswer::Kind::Found, "", "кг"};  // the site's name is empty
        if (id == "8") return {ProductAnswer::Kind::Found, "O&apos;Neill &amp;lt;&#8470;&gt;", "&#1096;&#1090;."};
        return {ProductAnswer::Kind::Found, "<b>Товар " + id + "</b>", "шт"};
    }
    std::vector<std::string> asked;
    std::string fail;
};

TEST(OrderView, LinesDeliveryAndTotalOfTheMiddleOrder) {
    Lookup lookup;
    const auto result = BuildOrderView(ThreeOrders(), 1, std::ref(lookup), ",");
    ASSERT_TRUE(result.view.has_value()) << result.error;
    const OrderView& v = *result.view;
    EXPECT_EQ(v.uid, "U1");
    EXPECT_EQ(v.rows, (std::vector<OrderViewRow>{{"2", "<b>Товар 2</b>", "2", "шт", "200", "100"},
                                                 {"3", "", "1", "кг", "50,5", "50.5"},
                                                 {"", "Курьер до двери", "", "", "300", "300"}}));
    EXPECT_EQ(v.totalText, "550,5");
    EXPECT_EQ(v.totalLine, "Итого с учетом 5% скидки: 550,5 руб.");
    EXPECT_EQ(lookup.asked, (std::vector<std::string>{"2", "3"}));
}

TEST(OrderView, TheSitesNamesAndUnitsAreShownDecodedOnce) {
    std::vector<OrderDetailRecord> details = {Line(0, "8", "1", "5")};
    Lookup lookup;
    const auto result = BuildOrderView(details, 0, std::ref(lookup), ",");
    ASSERT_TRUE(result.view.has_value());
    // One pass turns "&amp;lt;" into "&lt;"; a second would wrongly make it "<".
    EXPECT_EQ(result.view->rows[0].name, "O'Neill &lt;№>");
    EXPECT_EQ(result.view->rows[0].unit, "шт.");
}

TEST(OrderView, AsksNoMoreAfterAFailureAndOnlyWithDigitIds) {
    auto details = ThreeOrders();
    // Both inserts go to index 3, so the later one comes first and the order's ids run 2, 3, 6, "5
    // or 1=1". That makes details[3] the line "6", the third row of the view.
    details.insert(details.begin() + 3, Line(1, "5 or 1=1", "1", "1"));
    details.insert(details.begin() + 3, Line(1, "6", "1", "1"));
    details[3].product_name = "Своё имя";
    Lookup lookup;
    lookup.fail = "2";
    const auto result = BuildOrderView(details, 1, std::ref(lookup), ".");
    ASSERT_TRUE(result.view.has_value());
    // The failure on "2" comes first, so "3" is not asked although its id is valid.
    EXPECT_EQ(lookup.asked, (std::vector<std::string>{"2"}));
    EXPECT_EQ(result.view->rows[2].name, "Своё имя");
    // 200 + 50.5 + 1 + 1 = 252.5; the 300 drops out because delivery is read from the order's last
    // line, now an inserted one.
    EXPECT_EQ(result.view->totalText, "252.5");  // the last line has no delivery

    Lookup other;
    BuildOrderView(details, 1, std::ref(other), ".");
    EXPECT_EQ(other.asked, (std::vector<std::string>{"2", "3"}));  // never "5 or 1=1"; "6" has its name
}

TEST(OrderView, NumbersThatAreNoNumbersStopTheOpeningAndMissingOrdersGiveNothing) {
    auto details = ThreeOrders();
    details[2].price = "50,5 руб";
    const auto bad = BuildOrderView(details, 1, nullptr, ",");
    EXPECT_FALSE(bad.view.has_value());
    EXPECT_EQ(bad.error, "«50,5 руб» не является числом.");
    EXPECT_FALSE(BuildOrderView(ThreeOrders(), 7, nullptr, ",").view.has_value());
    // An empty price makes a line of sum 0; a delivery price without a place still counts.
    details = ThreeOrders();
    details[1].price = "";
    // Index 2 is the last line of order 1, the one whose place decides on a delivery row.
    details[2].place = "";
    const auto v = BuildOrderView(details, 1, nullptr, ",");
    ASSERT_TRUE(v.view.has_value());
    EXPECT_EQ(v.view->rows.size(), 2u);
    EXPECT_EQ(v.view->rows[0].sum, "0");
    // 0 + 50.5 + 300, with the delivery price counted though its row is gone.
    EXPECT_EQ(v.view->totalText, "350,5");
}

TEST(OrderView, ReadNumberAndNumberText) {
    EXPECT_EQ(ReadNumber(" 50.5 ", ","), 50.5);
    EXPECT_EQ(ReadNumber("50,5", ","), 50.5);
    EXPECT_EQ(ReadNumber("-1e2", ","), -100.0);
    for (const char* bad : {"", "1,2,3", "abc", "1e", "5 руб", "nan", "inf"}) EXPECT_FALSE(ReadNumber(bad, ",")) << bad;
    EXPECT_EQ(NumberText(550.5, ","), "550,5");
    EXPECT_EQ(NumberText(0.1 + 0.2, ","), "0,3");
    EXPECT_EQ(NumberText(-0.0, ","), "0");
}

}  // namespace
}  // namespace monitor
