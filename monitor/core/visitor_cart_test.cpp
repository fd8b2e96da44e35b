/*
 * Checks how parsed reply rows become visitor and cart records, how masks turn those into grids,
 * and which cells yield a web address. No store is involved: the XML is written in the tests, and
 * Rows feeds it to the parser as Windows-1251. Visitor rows map one to one to records, while an id
 * inside a cart row can open further records, which is why the cart tests look closely at record
 * counts.
 */
#include <gtest/gtest.h>

#include "monitor/core/cart_poll.h"
#include "monitor/core/visitor_poll.h"
#include "platform/text/cp1251.h"

namespace monitor {
namespace {

// The literals are UTF-8, whereas ParseRows takes the bytes as the site sends them, so they are
// converted first.
std::vector<ReplyRow> Rows(const std::string& utf8Xml) { return ParseRows(platform::ToCp1251(utf8Xml)); }

TEST(VisitorPoll, RecordsTakeTheirFieldsAtAnyDepthTrimmedAndCut) {
    const auto records = Rows(
        "<r><row><ip> 2001:0db8:85a3:0000:0000:8a2e:0370:7334 </ip><IP>ignored</IP>"
        "<x><referer>http://поиск/?q=1</referer></x><user_agent>UA</user_agent></row>"
        "<row><ip>10.0.0.1</ip></row></r>");
    const auto stat = StatRecordsFromRows(records);
    ASSERT_EQ(stat.size(), 2u);
    // The blanks go first, then 15 characters are kept, and this address is cut right after its
    // third colon. The element "IP" changes nothing because names are compared with their case.
    EXPECT_EQ(stat[0].ip, "2001:0db8:85a3:");
    EXPECT_EQ(stat[0].referer, "http://поиск/?q=1");
    EXPECT_EQ(stat[0].user_agent, "UA");
    EXPECT_EQ(stat[1], (StatRecord{"10.0.0.1", "", "", ""}));  // nothing left from another row
    EXPECT_EQ(FieldText(std::string(150, 'x'), 100).size(), 100u);
    // The limit counts characters, not bytes: the three letters kept take six bytes in UTF-8.
    EXPECT_EQ(FieldText("  ёжик  ", 3), "ёжи");
}

TEST(VisitorPoll, GridFollowsTheMask) {
    const std::vector<StatRecord> records{{"1.1.1.1", "http://a/", "a", "UA"}};
    struct Case {
        const char* mask;
        std::vector<std::string> headers;
        std::vector<std::string> row;
    };
    // Each mask digit switches one column. The one-digit mask "1" shows all four, so a mask too
    // short to cover the columns does not hide them.
    const Case cases[] = {
        {"1111", {"ip", "Url", "Referer", "User-Agent"}, {"1.1.1.1", "http://a/", "a", "UA"}},
        {"1010", {"ip", "Referer"}, {"1.1.1.1", "a"}},
        {"0000", {}, {}},
        {"1", {"ip", "Url", "Referer", "User-Agent"}, {"1.1.1.1", "http://a/", "a", "UA"}},
    };
    for (const Case& c : cases) {
        const GridContent grid = StatGrid(records, c.mask);
        EXPECT_EQ(grid.headers, c.headers) << c.mask;
        // Even with every column hidden a record still yields a row, only an empty one.
        ASSERT_EQ(grid.rows.size(), 1u);
        EXPECT_EQ(grid.rows[0], c.row) << c.mask;
    }
    EXPECT_TRUE(StatGrid({}, "1111").rows.empty());
}

TEST(VisitorPoll, OnlyWebAddressesWithAHostAreOpened) {
    struct Case {
        const char* cell;
        const char* address;
    };
    // An address may stand in the middle of a cell and ends at the first blank. A scheme without a
    // host, a user name before the host, or "http" without "://" gives an empty result.
    const Case cases[] = {
        {"http://shop.ru/page?id=1", "http://shop.ru/page?id=1"},
        {"HTTP://Shop.ru", "HTTP://Shop.ru"},
        {"from https://a.b/x tail", "https://a.b/x"},
        {"http://", ""},
        {"http:///etc/passwd", ""},
        {"file:///etc/passwd", ""},
        {"javascript:alert(1)//http", ""},
        {"http://user:pw@evil/", ""},
        {"http://a b/", "http://a"},  // up to the blank
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(CellWebAddress(c.cell), c.address) << c.cell;
}

// A cart record with no visitor takes ip and user from the record after it. Record 0 gets them
// from record 1 this way, and the last record has no successor to take from.
TEST(CartPoll, RecordsAndTheVisitorFillIn) {
    const auto records = CartRecordsFromRows(Rows(
        "<r>"
        "<row><id>1</id><name>Чай</name><num>2</num></row>"
        "<row><id>2</id><name>Кофе</name><num>1</num><ip>1.1.1.1</ip><user>Иван</user><referal>r</referal></row>"
        "<row><id>3</id><name>Сахар</name><num>5</num><ip>2.2.2.2</ip></row>"
        "<row><id>4</id><name>Соль</name><num>1</num></row>"
        "</r>"));
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].ip, "1.1.1.1");  // from the next record that has a visitor
    EXPECT_EQ(records[0].user, "Иван");
    EXPECT_EQ(records[1].ip, "1.1.1.1");
    // This record has an ip of its own, and the one after it has no user to offer.
    EXPECT_EQ(records[2].user, "");
    EXPECT_EQ(records[3].ip, "");  // the last record is never filled in
}

TEST(CartPoll, ExtraIdsOpenRecordsAtTheEndAndNothingIsWrittenPastIt) {
    const auto records = CartRecordsFromRows(Rows(
        "<r><row><id>1</id><name>a</name><id>2</id><id>3</id><name>b</name></row>"
        "<row><name>c</name><id>4</id><name>d</name></row>"
        "<row><name>e</name></row></r>"));
    // Row 0's three ids use up as many ids as there are rows, all on record 0;
    // row 1's id opens record 3 at the end; row 2 then starts past the end and
    // gets a record of its own.
    ASSERT_EQ(records.size(), 5u);
    // The three ids and two names of row 0 all land on record 0, so the later values replace the
    // earlier ones.
    EXPECT_EQ(records[0].id, "3");
    EXPECT_EQ(records[0].name, "b");
    // Row 1's first name comes before any id and so goes to the row's own record; only what
    // follows the id lands in record 3.
    EXPECT_EQ(records[1].name, "c");
    EXPECT_EQ(records[3].id, "4");
    EXPECT_EQ(records[3].name, "d");
    EXPECT_EQ(records[4].name, "e");
}

TEST(CartPoll, AnIdAfterARecordOpenedAtTheEndGetsARecordToo) {
    // Row 0's fourth id opens record 3; row 1 then starts past the end and
    // opens record 4; row 2's id starts past the end again.
    const auto records = CartRecordsFromRows(Rows(
        "<r><row><id>1</id><id>2</id><id>3</id><id>4</id></row><row><name>a</name></row>"
        "<row><id>5</id><name>b</name></row></r>"));
    // Three rows end as six records, because each of the three openings past the end adds one.
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records[3].id, "4");
    EXPECT_EQ(records[4].name, "a");
    EXPECT_EQ(records[5].id, "5");
    EXPECT_EQ(records[5].name, "b");
}

TEST(CartPoll, GridFollowsTheMaskAndPacksSkippedRecords) {
    // The middle record has a visitor but empty product fields, which makes its row depend on the
    // columns shown.
    const std::vector<CartRecord> records{
        {"1.1.1.1", "ref", "Иван", "7", "Чай", "10", "2", "шт"},
        {"1.1.1.1", "ref", "Иван", "", "", "", "", ""},  // a visitor without a product
        {"2.2.2.2", "", "Пётр", "8", "Кофе", "20", "1", "кг"},
    };
    // The first mask digit switches the five product columns together, and the other three switch
    // user, ip and referal one by one.
    const GridContent all = CartGrid(records, "1111");
    EXPECT_EQ(all.headers, (std::vector<std::string>{"ID товара", "Наименование", "Цена", "Кол-во", "Ед.изм.",
                                                     "Пользователь", "ip", "Referal"}));
    ASSERT_EQ(all.rows.size(), 2u);
    // The third record sits in row 1: the skipped one leaves no gap.
    EXPECT_EQ(all.rows[1], (std::vector<std::string>{"8", "Кофе", "20", "1", "кг", "Пётр", "2.2.2.2", ""}));
    const GridContent visitors = CartGrid(records, "0111");
    EXPECT_EQ(visitors.headers, (std::vector<std::string>{"Пользователь", "ip", "Referal"}));
    // With the product columns hidden, the visitor without a product is listed too, which gives
    // three rows instead of two.
    EXPECT_EQ(visitors.rows.size(), 3u);
    const GridContent products = CartGrid(records, "1000");
    EXPECT_EQ(products.headers.size(), 5u);
    EXPECT_EQ(products.rows.size(), 2u);
}

}  // namespace
}  // namespace monitor
