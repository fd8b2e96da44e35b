/*
 * Tests the conversion of order replies, the order grid, the alert text and the poll of an
 * unreachable site. The fixture sets the time zone to UTC for each test and puts the old one back,
 * so the expected local times do not depend on the machine. Replies are written as UTF-8 XML and
 * go through Rows, which yields the same ReplyRow values the poll works on.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "monitor/core/order_poll.h"
#include "platform/text/cp1251.h"

namespace monitor {
namespace {

// The conversion comes first because ParseRows gets its replies in windows-1251, while the
// literals here are UTF-8.
std::vector<ReplyRow> Rows(const std::string& utf8Xml) { return ParseRows(platform::ToCp1251(utf8Xml)); }

// TZ belongs to the whole process, so each change made in SetUp has to be undone in TearDown, or
// later tests would run in UTC.
class OrderPollTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        // The value is copied because the pointer from getenv may no longer be valid after setenv.
        // hadTz_ keeps a TZ that was set but empty apart from one that was not set.
        if (tz) oldTz_ = tz, hadTz_ = true;
        setenv("TZ", "UTC", 1);
        // localtime_r need not look at TZ by itself; tzset makes the new value count.
        tzset();
    }
    void TearDown() override {
        if (hadTz_) setenv("TZ", oldTz_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    std::string oldTz_;
    bool hadTz_ = false;
};

TEST_F(OrderPollTest, ListRowsTakeTheirFieldsAndTheTimeWithTheBias) {
    const auto orders = OrderRecordsFromRows(
        Rows("<orders><order><id>7</id><uid> 7-A </uid><datas>1700000000</datas><mail>a@b</mail>"
             "<name>Иван</name><tel>495 1234567</tel><adres>Москва</adres><num>2</num><summa>550.5</summa>"
             "<Name>ignored</Name></order>"
             "<order><id>7 or 1=1</id><datas>1</datas></order>"  // not an id the manager is asked with
             "<order><id>8</id><datas>1700000000</datas></order></orders>"),
        7200);
    ASSERT_TRUE(orders.has_value());
    // Three rows went in; the one with the id "7 or 1=1" is left out without failing the rest.
    ASSERT_EQ(orders->size(), 2u);
    const OrderRecord& o = (*orders)[0];
    EXPECT_EQ(o.uid, "7-A");
    EXPECT_EQ(o.datas, "15.11.2023  00:13:20");  // 22:13:20 UTC plus two hours
    EXPECT_EQ(o.name, "Иван");
    EXPECT_EQ(o.summa, "550.5");
    EXPECT_EQ((*orders)[1].id, "8");
    EXPECT_EQ((*orders)[1].name, "");  // nothing carried from another row

    // One bad time fails the whole list, in contrast to a bad id.
    EXPECT_FALSE(OrderRecordsFromRows(Rows("<o><r><id>1</id><datas>12a</datas></r></o>"), 0).has_value());
}

TEST_F(OrderPollTest, LinesCopyTheirOrderFieldsAndFillTheListedOrder) {
    OrderSet set;
    // Two orders are listed so that a value written into the wrong one would show.
    set.orders = {OrderRecord{.id = "5"}, OrderRecord{.id = "6"}};
    ASSERT_TRUE(AddOrderLines(
        set, 0,
        Rows("<order><line><id>10</id><uid>U1</uid><name>Пётр</name><org_name>ООО Ромашка</org_name>"
             "<tel_code>495</tel_code><tel_name>1234567</tel_name><metod>нал</metod><discount>5</discount>"
             "<place>Курьер</place><place_price>300</place_price><num>2</num><price>100</price></line>"
             "<line><id>11</id><num>1</num><price>50.5</price></line>"
             "<line><id>12</id><num>3</num><price>1</price><tel_code>8495</tel_code>"
             "<tel_name>12345678901234</tel_name></line></order>"),
        0));
    ASSERT_EQ(set.details.size(), 3u);
    EXPECT_EQ(set.details[0].tel, "495 1234567");
    // Only the first line sent uid, name and place_price. The second copies them from the first
    // and the third from the second.
    for (const auto& line : set.details) {
        EXPECT_EQ(line.order_index, 0);
        EXPECT_EQ(line.uid, "U1");
        EXPECT_EQ(line.name, "Пётр");
        EXPECT_EQ(line.place_price, "300");
    }
    EXPECT_EQ(set.details[1].id, "11");
    EXPECT_EQ(set.details[1].price, "50.5");
    // The full text would be "8495 12345678901234", 19 characters. This line sends its own
    // tel_code, so nothing of the copied "495 1234567" remains.
    EXPECT_EQ(set.details[2].tel, "8495 1234567890");  // cut to 15
    EXPECT_EQ(set.orders[0].org_name, "ООО Ромашка");
    EXPECT_EQ(set.orders[0].metod, "нал");
    EXPECT_EQ(set.orders[0].discount, "5");
    EXPECT_EQ(set.orders[1].metod, "");

    // A reply without lines adds nothing, so the next order's lines stay whole.
    ASSERT_TRUE(AddOrderLines(set, 1, Rows("<order><line><name>x</name></line></order>"), 0));
    EXPECT_EQ(set.details.size(), 3u);
    // The lines of a second order begin with a fresh record. Copying starts from the lines of the
    // same call, not from the last entry in set.details.
    ASSERT_TRUE(AddOrderLines(set, 1, Rows("<order><line><id>20</id></line><line><id>21</id></line></order>"), 0));
    ASSERT_EQ(set.details.size(), 5u);
    EXPECT_EQ(set.details[3].id, "20");
    EXPECT_EQ(set.details[4].order_index, 1);
    EXPECT_EQ(set.details[4].uid, "");  // never the other order's fields
    EXPECT_FALSE(AddOrderLines(set, 1, Rows("<o><l><id>1</id><datas>x</datas></l></o>"), 0));
}

TEST_F(OrderPollTest, GridFollowsTheMaskAndTheAlertCountsTheOrders) {
    OrderRecord r{.id = "1", .uid = "U", .datas = "D", .mail = "M", .name = "N", .org_name = "O", .tel = "T",
                  .adres = "A", .metod = "ME", .num = "2", .discount = "5", .summa = "9", .place_price = "3"};
    // The zeros stand at positions 1 and 5, counted from 0, which hides the order time and the
    // phone. Ten of the twelve columns remain, and no cell may show "D" or "T".
    const GridContent grid = OrderGrid({r}, "101110111111");
    EXPECT_EQ(grid.headers, (std::vector<std::string>{"Номер", "E-mail", "Контактное лицо", "Компания",
                                                      "Адрес доставки", "Форма оплаты", "Товаров в корзине", "Скидка",
                                                      "Сумма заказа", "Доставка"}));
    EXPECT_EQ(grid.rows[0], (std::vector<std::string>{"U", "M", "N", "O", "A", "ME", "2", "5", "9", "3"}));

    const struct {
        std::size_t n;
        const char* text;
    } cases[] = {{1, "\r\nНа сайте 1 новый заказ!"},  {2, "\r\nНа сайте 2 новых заказа!"},
                 {4, "\r\nНа сайте 4 новых заказа!"}, {5, "\r\nНа сайте 5 новых заказов!"},
                 {21, "\r\nНа сайте 21 новых заказов!"}};
    // The cases sit on both sides of the changes of form, between 1 and 2 and between 4 and 5.
    for (const auto& c : cases) EXPECT_EQ(NewOrderAlertText(c.n), c.text);
}

TEST_F(OrderPollTest, AFailedListGivesAnEmptySet) {
    // Nothing listens on port 1 of this machine.
    const OrdersPoll poll = PollOrders({"http://127.0.0.1:1", "demo", "demo"}, 0, ClientLimits{5, 10});
    // converted stays true because no reply was parsed. Together with listed being false this
    // marks a failed fetch and not a bad order time.
    EXPECT_TRUE(poll.converted);
    EXPECT_FALSE(poll.listed);
    EXPECT_TRUE(poll.set.orders.empty());
    EXPECT_TRUE(poll.set.details.empty());
}

}  // namespace
}  // namespace monitor
