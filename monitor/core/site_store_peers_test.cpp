// The site client against the suite's PHP store: requests as the store
// receives them, its replies, and its faults.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "monitor/core/cart_poll.h"
#include "monitor/core/order_poll.h"
#include "monitor/core/order_view.h"
#include "monitor/core/product_card.h"
#include "monitor/core/product_list.h"
#include "monitor/core/site_client.h"
#include "monitor/core/site_clock.h"
#include "monitor/core/visitor_poll.h"
#include "monitor/core/visits_chart.h"
#include "platform/text/cp1251.h"
#include "platform/net/http_client.h"
#include "tests/peers/peers.h"
#include "tests/support/test_support.h"

namespace monitor {
namespace {

// Each test builds its own fixture and with it a scratch database, and that database's name ties
// the parts together: Access puts it into the site address, Run and SeedProducts write to it, and
// Recorded looks for a folder of the same name. Rows and request numbers of one test therefore do
// not show up in another's.
class StoreTest : public ::testing::Test {
protected:
    // Members are initialised before the body runs, so db_.name() can be used in the INSERT. The
    // login and password must stay equal to the ones Access returns, or the requests are refused
    // with a login error.
    StoreTest() : db_(true, "mon") {
        // A login with every byte a form decoder changes or splits at, and a
        // password whose Base64 form ("7+Go4kh2QQGqYf==") holds a "+".
        peers::Execute("INSERT INTO orvalis_users (login, password) VALUES ('тест%#&=+', 'пароль 11&')", db_.name());
    }

    // The store asked through this test's database with one fault.
    SiteAccess Access(const std::string& fault = "none") const {
        // Nothing is put between phpUrl and "t/", so phpUrl has to end in a slash. The fault is
        // the last part of the path, and "none" is passed there like a fault's name.
        std::string site = peers::Get().phpUrl + "t/" + db_.name() + "/" + fault;
        return {site, "тест%#&=+", "пароль 11&"};
    }

    // The products of the store's seed file for the monitor.
    void SeedProducts() {
        // The path starts at the source tree, so the test does not depend on the directory it is
        // run from. The search and decoding tests rely on this file's products, whose ids they
        // expect in the 900s.
        peers::ExecuteBytes(testsupport::ReadFile(testsupport::SourceDir() / "tests" / "peers" / "store" / "seed" /
                                                  "monitor_products.sql"),
                            db_.name());
    }

    // The n-th request the store recorded for this test (from 1).
    std::string Recorded(int n, const char* part) const {
        // The number counts the requests of the whole test, not those of one endpoint. A second
        // poll in the same test is read as 2, so a request added earlier in a test shifts the
        // numbers after it. The parts read here are "body", "query" and "meta".
        const auto dir = peers::Get().webRoot.parent_path() / "monitor-records" / db_.name();
        return testsupport::ReadFile(dir / (std::to_string(n) + "." + part));
    }

    void Run(const std::string& sql) { peers::Execute(sql, db_.name()); }

    peers::ScratchDatabase db_;
};

TEST_F(StoreTest, VisitsAreCountedFromTheSeededTableAndTheBodyArrivesByteForByte) {
    const std::int64_t t = 1700000000;
    // With t = 1700000000 and 5 minutes (300 seconds), the window opens at 1699999700. The rows at
    // ...701, ...800 and ...999 are counted, which gives 3. The row at t itself is left out, as
    // are the older and the later one.
    Run("INSERT INTO orvalis_stat (timestamp, ip) VALUES (1699999600, 'old'), (1699999701, 'a'), (1699999800, 'b'),"
        " (1699999999, 'c'), (1700000000, 'now'), (1700000100, 'later')");
    const VisitsPoll poll = PollVisits(Access(), t, 5);
    ASSERT_EQ(poll.exchange.kind, Exchange::Kind::Reply) << poll.exchange.message;
    EXPECT_EQ(poll.count, 3);
    // The first check compares the body with the client's own builder. The second spells the
    // layout out by hand, so that a mistake in PostBody cannot hide by being on both sides.
    EXPECT_EQ(Recorded(1, "body"), PostBody(Access(), VisitsQuery(t, 5)));
    // In the body the login's "%", "&" and "+" are escaped, while "#" and "=" go as they are and
    // the Cyrillic letters go as raw Windows-1251 bytes. The query is appended last and without
    // escaping.
    EXPECT_EQ(Recorded(1, "body"), platform::ToCp1251("&log=тест%25#%26=%2B&pas=") +
                                       EncodePassword(platform::ToCp1251("пароль 11&")) + "&sql=" + VisitsQuery(t, 5));
    const std::string meta = Recorded(1, "meta");
    EXPECT_NE(meta.find("endpoint=monitor.php\n"), std::string::npos);
    EXPECT_NE(meta.find("method=POST\n"), std::string::npos);
    EXPECT_NE(meta.find("content-type=application/x-www-form-urlencoded\n"), std::string::npos);
    // The line break right after "expect=" matters: it shows that the store noted no value for
    // this header.
    EXPECT_NE(meta.find("expect=\n"), std::string::npos);
    // The login and password travel in the body alone; the address carries no query string.
    EXPECT_EQ(Recorded(1, "query"), "");
}

TEST_F(StoreTest, VisitorsComeNewestFirstInWindows1251) {
    // Asked as of 1059, the rows are 59 and 58 seconds old, so both are recent enough to be
    // returned. The older one is inserted first, so insertion order alone would not pass the test.
    Run("INSERT INTO orvalis_stat (timestamp, ip, referer, referer_host, user_agent) VALUES"
        " (1000, '10.0.0.1', 'http://поиск/', 'поиск', 'Браузер'), (1001, '10.0.0.2', '', '', 'x')");
    const Exchange e = PostQuery(Access(), kMonitorEndpoint, VisitorsQuery(1059));
    ASSERT_EQ(e.kind, Exchange::Kind::Reply);
    // FlattenRows joins all rows into one list, where a name met again gets a number. The second
    // row's "ip" is therefore found as "ip_1".
    const auto lines = FlattenRows(ParseRows(e.reply));
    EXPECT_EQ(FindValue(lines, "ip"), "10.0.0.2");
    EXPECT_EQ(FindValue(lines, "ip_1"), "10.0.0.1");
    EXPECT_EQ(FindValue(lines, "referer_host_1"), "поиск");
    EXPECT_EQ(FindValue(lines, "user_agent_1"), "Браузер");
}

TEST_F(StoreTest, VisitorsAndCartsOfTheLastMinutes) {
    const std::int64_t t = 1700000000;
    // At t these rows are 50, 10 and 100 seconds old; the last one falls outside the visitors'
    // window.
    Run("INSERT INTO orvalis_stat (timestamp, ip, referer, user_agent) VALUES"
        " (1699999950, '10.0.0.1', 'http://a/', 'UA1'), (1699999990, '10.0.0.2', '<b>x</b>', 'UA2'),"
        " (1699999900, 'too old', '', '')");
    const VisitorsPoll visitors = PollVisitors(Access(), t);
    ASSERT_EQ(visitors.records.size(), 2u);
    EXPECT_EQ(visitors.records[0].ip, "10.0.0.2");  // newest first
    // Markup inside a field comes back as the same characters and is not taken for elements of the
    // reply.
    EXPECT_EQ(visitors.records[0].referer, "<b>x</b>");
    EXPECT_EQ(visitors.records[1].user_agent, "UA1");
    EXPECT_EQ(Recorded(1, "body"), PostBody(Access(), VisitorsQuery(t)));

    // The carts are 200, 200 and 400 seconds old, and only the first two are recent enough. Those
    // two share one date and are inserted with the higher ip first, so the expected order can come
    // only from sorting by ip.
    Run("INSERT INTO orvalis_panorel (date, ip, referal, user, id, name, price, num, ed_izm) VALUES"
        " (1699999800, '10.0.0.9', 'r', 'Пётр', 5, 'Кофе', '20', '1', 'кг'),"
        " (1699999800, '10.0.0.1', 'q', 'Иван', 7, 'Чай', '10', '2', 'шт'),"
        " (1699999600, '10.0.0.5', '', '', 9, 'старое', '1', '1', 'шт')");
    const CartsPoll carts = PollCarts(Access(), t);
    ASSERT_EQ(carts.records.size(), 2u);
    EXPECT_EQ(carts.records[0].user, "Иван");  // by ip
    EXPECT_EQ(carts.records[0].name, "Чай");
    EXPECT_EQ(carts.records[1].ed_izm, "кг");
    EXPECT_EQ(Recorded(2, "body"), PostBody(Access(), CartsQuery(t)));
}

TEST_F(StoreTest, SiteClockGivesTheSkewOnlyWhenTheProductsTableHasRows) {
    // The clock is passed in as a function, which lets the test shift local time without touching
    // the machine. With no product rows the exchange still succeeds, but no bias can be worked
    // out.
    const auto empty = PollSiteClock(Access(), [] { return std::int64_t(std::time(nullptr)); });
    EXPECT_EQ(empty.exchange.kind, Exchange::Kind::Reply);
    EXPECT_FALSE(empty.bias.has_value());

    Run("INSERT INTO orvalis_products (name) VALUES ('Чай')");
    // The local clock said to be two hours ahead of the site (the same machine).
    const auto poll = PollSiteClock(Access(), [] { return std::int64_t(std::time(nullptr)) + 7200; });
    ASSERT_TRUE(poll.bias.has_value());
    // The bias is local time minus site time, so a local clock that is ahead gives a positive
    // number. Five seconds either way allow for the time the request takes.
    EXPECT_GE(*poll.bias, 7200 - 5);
    EXPECT_LE(*poll.bias, 7200 + 5);
    EXPECT_EQ(Recorded(2, "body"), PostBody(Access(), SiteClockQuery()));
    EXPECT_NE(Recorded(2, "meta").find("endpoint=xml.php\n"), std::string::npos);
}

TEST_F(StoreTest, WrongLoginAndUnknownTable) {
    // Only the password differs, so the refusal cannot come from the address or the login name. It
    // arrives as a reply of its own kind and its text goes on to the status.
    SiteAccess wrong = Access();
    wrong.password = "не тот";
    const Exchange login = PostQuery(wrong, kMonitorEndpoint, VisitorsQuery(1000));
    EXPECT_EQ(login.kind, Exchange::Kind::ErrorReply);
    EXPECT_EQ(StatusAfter(login)->errorText, "Login error!");

    // The document is built by hand because the query has to name a table the store does not
    // accept.
    const QueryResult table =
        QuerySite(Access(), QueryDocument(Element("method", "select") + Element("from", "table_name99")));
    EXPECT_EQ(table.error, "False table");
}

TEST_F(StoreTest, FaultsAreReportedWithTheStatusBarsTexts) {
    // Three visits one second before the time asked for leave enough rows for the truncated reply
    // to hold at least two complete ones.
    Run("INSERT INTO orvalis_stat (timestamp, ip) VALUES (999, 'a'), (999, 'b'), (999, 'c')");
    // changesStatus tells whether StatusAfter returns a status at all. For an empty or blank reply
    // it returns none, so there is no error text to compare.
    struct Case {
        const char* fault;
        Exchange::Kind kind;
        bool changesStatus;
        std::string errorText;
    };
    // A redirect is reported as an HTTP status and not followed. A cut connection is a Failure,
    // while a truncated document still counts as a Reply because the exchange itself succeeded.
    const Case cases[] = {
        {"redirect", Exchange::Kind::HttpStatus, true, "Неверный адрес сайтаHTTP/1.1 302 Found"},
        {"e404", Exchange::Kind::HttpStatus, true, "Неверный адрес сайта!HTTP/1.1 404 Not Found"},
        {"e500", Exchange::Kind::HttpStatus, true, ""},
        {"cut", Exchange::Kind::Failure, true, ""},
        {"empty", Exchange::Kind::Empty, false, ""},
        {"blank", Exchange::Kind::Empty, false, ""},
        {"truncated", Exchange::Kind::Reply, true, ""},
    };
    for (const Case& c : cases) {
        const Exchange e = PostQuery(Access(c.fault), kMonitorEndpoint, VisitorsQuery(1000));
        EXPECT_EQ(e.kind, c.kind) << c.fault;
        const auto status = StatusAfter(e);
        EXPECT_EQ(status.has_value(), c.changesStatus) << c.fault;
        if (status) {
            EXPECT_EQ(status->errorText, c.errorText) << c.fault;
        }
        // Without a status the left side is false, which also fits the Empty cases, whose kind is
        // not Reply. Only a Reply may show the site as connected.
        EXPECT_EQ(status && status->connected, c.kind == Exchange::Kind::Reply) << c.fault;
    }
    // A truncated document still gives the rows read before the cut.
    const Exchange cut = PostQuery(Access("truncated"), kMonitorEndpoint, VisitorsQuery(1000));
    EXPECT_GE(ParseRows(cut.reply).size(), 2u);
}

TEST_F(StoreTest, HungStoreIsAnsweredWithinTheTimeOut) {
    ClientLimits limits;
    // One second in all keeps the test short; the other limits stay at their defaults.
    limits.totalTimeoutSeconds = 1;
    const Exchange e = PostQuery(Access("slow"), kMonitorEndpoint, VisitorsQuery(1000), false, limits);
    EXPECT_EQ(e.kind, Exchange::Kind::Failure);
    EXPECT_EQ(StatusAfter(e)->connected, false);
}

TEST_F(StoreTest, OrderManagerReadsTheLoginAndTheBase64PasswordAsSent) {
    // The order and its line are joined by order_id 7, the id later passed to OrderUrl.
    Run("INSERT INTO orvalis_orders (id, uid, datas, name, summa) VALUES (7, 'A-7', 1700000000, 'Иванов', '100')");
    Run("INSERT INTO orvalis_order_lines (order_id, id, num, price) VALUES (7, 3, '2', '50')");
    platform::NetOptions options;
    // HttpGet is called directly here, so the agent has to be set by hand for the user-agent check
    // below to hold.
    options.agent = kAgent;
    std::string body;
    ASSERT_TRUE(platform::HttpGet(OrderListUrl(Access()), options, body).ok);
    const auto list = FlattenRows(ParseRows(body));
    EXPECT_EQ(FindValue(list, "uid"), "A-7") << body;
    EXPECT_EQ(FindValue(list, "name"), "Иванов");
    // Here the login's Cyrillic letters are percent-encoded Windows-1251 bytes and "#" is escaped
    // too, unlike in the POST body, since a bare "#" would end the query. The "+" of the Base64
    // password becomes %2B, because a form decoder would turn it into a blank; "=" stays as it is.
    EXPECT_EQ(Recorded(1, "query"), "command=loadListOrder&log=%F2%E5%F1%F2%25%23%26=%2B&pas=7%2BDw7uv8IDExJg==");
    ASSERT_TRUE(platform::HttpGet(OrderUrl(Access(), "7"), options, body).ok);
    EXPECT_EQ(FindValue(FlattenRows(ParseRows(body)), "price"), "50");
    EXPECT_NE(Recorded(2, "meta").find("user-agent=MonitorOrvalis\n"), std::string::npos);
    // The whole poll, as the order grid gets it.
    const OrdersPoll poll = PollOrders(Access(), 0);
    // Stopping here when no list came keeps the lines below from reading elements that do not
    // exist.
    ASSERT_TRUE(poll.listed);
    ASSERT_EQ(poll.set.orders.size(), 1u);
    ASSERT_EQ(poll.set.details.size(), 1u);
    EXPECT_EQ(poll.set.details[0].price, "50");
}

// The user types what the list shows; the store keeps names escaped as
// kestrel writes them.
TEST_F(StoreTest, SearchesFindProductsByTheTextTheListShows) {
    SeedProducts();
    // The ids are compared as a whole list, so an extra match, a missing one or another order
    // fails the case.
    struct Case {
        const char* text;  // what the user types
        bool allFields;
        std::vector<std::string> ids;
    };
    const Case cases[] = {
        {"C++", false, {"901"}},  // a pattern: "C" one or more times, possessively
        {"Соль&перец", false, {"902"}},
        {"100%AB", false, {"903"}},
        {"220В=12В", false, {"904"}},
        {"]]>", false, {"905"}},
        {"O'N", false, {"906"}},
        {"Чай O'Neill", false, {"906"}},
        {"O&apos;N", false, {}},  // the store's own form is not what the list shows
        {"Знак &lt;", false, {"907"}},
        {"<USB>", false, {"909"}},
        {"нет такого", false, {}},
        // In the other fields too: a description as shown, an article as given.
        {"Tom & Jerry <b>|100%AB", true, {"903", "906"}},
        {"O&N-9", true, {"906"}},
        {"O&N-9", false, {}},
    };
    for (const Case& c : cases) {
        // Fresh paging for each case, so that nothing of the previous search's position carries
        // over.
        ProductPaging paging;
        // The page size of 50 is larger than the seeded set, so one page holds every match.
        const auto plan = PlanPage(paging, "7", Direction::Forward, 50, ProductSearch{c.text, c.allFields});
        ASSERT_TRUE(plan) << c.text;
        const QueryResult reply = QuerySite(Access(), plan->document);
        // The error is checked on its own because a refused query could also leave the id list
        // empty, which is just what some cases expect.
        EXPECT_EQ(reply.error, "") << c.text;
        std::vector<std::string> ids;
        if (const auto items = TakePage(paging, *plan, reply.rows, false, Access().sitename))
            for (const ProductItem& item : *items) ids.push_back(item.id);
        EXPECT_EQ(ids, c.ids) << c.text;
    }
}

TEST_F(StoreTest, TheStoresEscapedTextsAreShownDecodedOnce) {
    SeedProducts();
    ProductPaging paging;
    const auto plan = PlanPage(paging, "7", Direction::Forward, 50, std::nullopt);
    ASSERT_TRUE(plan);
    const QueryResult reply = QuerySite(Access(), plan->document);
    const auto items = TakePage(paging, *plan, reply.rows, false, Access().sitename);
    ASSERT_TRUE(items);
    // The nine products come in the order of their ids, so index 1 is 902 and index 5 is 906.
    ASSERT_EQ(items->size(), 9u);
    EXPECT_EQ((*items)[1].name, "Соль&перец, набор");
    EXPECT_EQ((*items)[4].name, "Скобки ]]> в имени");
    EXPECT_EQ((*items)[5].name, "Чай O'Neill");
    EXPECT_EQ((*items)[5].uid, "O&N-906");
    EXPECT_EQ((*items)[5].description, "Tom & Jerry <b>!</b>");
    // This product's visible name really contains "&lt;". Decoding twice would turn it into "<",
    // so the check fails if a second decoding is added anywhere on the way.
    EXPECT_EQ((*items)[6].name, "Знак &lt; в имени");
    // The cup sign has no code in Windows-1251, so this covers a character outside the site's own
    // character set.
    EXPECT_EQ((*items)[7].name, "Кофе «Утро» ☕");
    EXPECT_EQ((*items)[8].name, "Кабель <USB> 1 м");

    const QueryResult card = QuerySite(Access(), ProductQuery("906"));
    const ProductCard shown = CardFromReply(card.lines);
    EXPECT_EQ(shown.name, "Чай O'Neill");
    // The card shows the description without its tags, while the list above keeps "<b>!</b>" as
    // text.
    EXPECT_EQ(shown.description, "Tom & Jerry !");
}

}  // namespace
}  // namespace monitor
