/*
 * Drives the site client against a local HTTP server and checks both ends: the request that
 * arrived and the verdict the caller got. A test gives HttpTestServer a handler that makes the
 * answer, calls the client with the server's address, and reads Requests() afterwards. PollOrders,
 * FetchCardPicture and FetchOrderManager run against the same kind of server, to hold them to the
 * same rules on stops, redirects and limits. The stop case adds a thread of its own and depends on
 * the order in which its flags are set; the shared status case needs no server.
 */
#include "monitor/core/site_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <thread>

#include "monitor/core/order_poll.h"
#include "monitor/core/product_card.h"
#include "tests/support/http_test_server.h"

namespace monitor {
namespace {

using testsupport::HttpReply;
using testsupport::HttpRequest;
using testsupport::HttpTestServer;
using testsupport::MakeReply;

// The site sits under "/shop", so the expected targets show that an endpoint is appended to the
// site's path and does not replace it.
SiteAccess AccessTo(const HttpTestServer& server) { return {server.Url("/shop"), "demo", "pw"}; }

TEST(SiteClient, PostCarriesTheBodyAsItIsWithoutExpectOrRedirect) {
    HttpTestServer server([](const HttpRequest&) { return MakeReply(200, "<r><row><num>4</num></row></r>"); });
    // A long query makes some clients ask "Expect: 100-continue"; this one never does.
    const std::string document = QueryDocument(Element("where", std::string(3000, 'x')));
    const Exchange e = PostQuery(AccessTo(server), kMonitorEndpoint, document);
    EXPECT_EQ(e.kind, Exchange::Kind::Reply);
    EXPECT_EQ(e.reply, "<r><row><num>4</num></row></r>");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const HttpRequest& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/shop/base-xml-manager/1c/monitor.php");
    EXPECT_EQ(r.Header("Content-Type"), "application/x-www-form-urlencoded");
    // Equal lengths show that the body was sent with its size declared up front and arrived
    // complete.
    EXPECT_EQ(r.Header("Content-Length"), std::to_string(r.body.size()));
    EXPECT_EQ(r.Header("Expect"), "");
    // The body is compared as a whole, so the field order and the leading "&" are fixed as well.
    // The document follows "sql=" without any escaping, and the password is in the form PostBody
    // gives it.
    EXPECT_EQ(r.body, "&log=demo&pas=I2OI9OI10O&sql=" + document);
}

TEST(SiteClient, RepliesAndFailuresGiveTheStatusBarsTexts) {
    // raw is the complete answer with its status line and headers, which lets a case send a
    // redirect or a body that is too short. A status of nullopt means that the poll status must
    // stay as it was. "*" accepts any non-empty text, for a message whose wording comes from the
    // network layer.
    struct Case {
        const char* name;
        std::string raw;
        Exchange::Kind kind;
        std::optional<PollStatus> status;
        std::string interactive;
    };
    // The first body is 7 bytes long and leaves <r> open, yet it counts as a Reply, because
    // PostQuery does not parse. "cut" declares 500 bytes and closes after 8, so it is a Failure in
    // spite of its status 200. "LOGIN ERROR!" shows that the letter case does not matter and that
    // the line end is trimmed from the text.
    const std::vector<Case> cases = {
        {"rows", "HTTP/1.1 200 OK\r\nContent-Length: 7\r\nConnection: close\r\n\r\n<r><a/>", Exchange::Kind::Reply,
         PollStatus{true, ""}, ""},
        {"redirect", "HTTP/1.1 302 Found\r\nLocation: /other\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
         Exchange::Kind::HttpStatus, PollStatus{false, "Неверный адрес сайтаHTTP/1.1 302 Found"},
         "Неверный адрес сайтаHTTP/1.1 302 Found"},
        {"missing", MakeReply(404, "nope").bytes, Exchange::Kind::HttpStatus,
         PollStatus{false, "Неверный адрес сайта!HTTP/1.1 404 Not Found"}, "Неверный адрес сайта!HTTP/1.1 404 Not Found"},
        {"server error", MakeReply(500, "oops").bytes, Exchange::Kind::HttpStatus, PollStatus{false, ""},
         "HTTP/1.1 500 Internal Server Error"},
        {"login", MakeReply(200, "LOGIN ERROR!\r\n").bytes, Exchange::Kind::ErrorReply,
         PollStatus{false, "LOGIN ERROR!"}, "LOGIN ERROR!"},
        {"false table", MakeReply(200, "False table").bytes, Exchange::Kind::ErrorReply,
         PollStatus{false, "False table"}, "False table"},
        {"blank", MakeReply(200, " \r\n\t\r\n").bytes, Exchange::Kind::Empty, std::nullopt, ""},
        {"cut", "HTTP/1.1 200 OK\r\nContent-Length: 500\r\nConnection: close\r\n\r\n<r><row>", Exchange::Kind::Failure,
         PollStatus{false, ""}, "*"},
    };
    for (const Case& c : cases) {
        // Each case has a server of its own, so the count of one request below belongs to that
        // case alone.
        HttpTestServer server([&c](const HttpRequest&) { return HttpReply{c.raw}; });
        const Exchange e = PostQuery(AccessTo(server), kXmlEndpoint, "<orvalis/>");
        EXPECT_EQ(e.kind, c.kind) << c.name;
        const auto status = StatusAfter(e);
        EXPECT_EQ(status.has_value(), c.status.has_value()) << c.name;
        // Both sides are tested before they are dereferenced; a mismatch was already reported by
        // the line above.
        if (status && c.status) {
            EXPECT_EQ(status->connected, c.status->connected) << c.name;
            EXPECT_EQ(status->errorText, c.status->errorText) << c.name;
        }
        if (c.interactive == "*")
            EXPECT_FALSE(InteractiveError(e).empty()) << c.name;
        else
            EXPECT_EQ(InteractiveError(e), c.interactive) << c.name;
        EXPECT_EQ(server.Requests().size(), 1u) << c.name << ": a redirect is never followed";
    }
}

TEST(SiteClient, NoServerAndHungServerAreFailures) {
    // Nothing listens on this port, so the connection is refused at once and no time-out has to
    // pass.
    const SiteAccess closed{"http://127.0.0.1:" + std::to_string(testsupport::ClosedPort()), "demo", ""};
    const Exchange refused = PostQuery(closed, kXmlEndpoint, "<orvalis/>");
    EXPECT_EQ(refused.kind, Exchange::Kind::Failure);
    // Said in Russian, curl's own text kept as detail.
    EXPECT_EQ(refused.message.rfind("Ошибка обмена с сайтом: сервер не принимает соединения (", 0), 0u) << refused.message;

    HttpTestServer hung([](const HttpRequest&) { return HttpReply{"", 20000}; });
    ClientLimits limits;
    // Cut from the default 60 seconds to 1, so that the time-out ends the exchange and not the
    // server.
    limits.totalTimeoutSeconds = 1;
    const Exchange late = PostQuery(AccessTo(hung), kXmlEndpoint, "<orvalis/>", false, limits);
    EXPECT_EQ(late.kind, Exchange::Kind::Failure);
    const auto status = StatusAfter(late);
    ASSERT_TRUE(status.has_value());
    EXPECT_FALSE(status->connected);
    // The poll status carries no text for a failure; the reason stays in late.message, where
    // InteractiveError finds it.
    EXPECT_EQ(status->errorText, "");
}

// A stop requested while the site holds the exchange ends it without a
// verdict: the query is Stopped and changes no status, the card's picture and
// the order list come as none. (Were the stop not heard, the site would answer
// in full once the hang guard passed.) A stop requested before asks nothing.
TEST(SiteClient, AStopEndsARunningExchangeWithoutAVerdict) {
    struct Case {
        const char* name;
        // Wraps three different calls in one shape: true when the call ended with neither a result
        // nor an error. The loop can then put each of them through the same two stops.
        std::function<bool(const std::string& site, std::stop_token stop)> endedWithoutVerdict;
    };
    const std::vector<Case> cases = {
        {"query",
         [](const std::string& site, std::stop_token stop) {
             const Exchange e = PostQuery({site, "demo", "pw"}, kXmlEndpoint, "<orvalis/>", false, {}, stop);
             return e.kind == Exchange::Kind::Stopped && !StatusAfter(e).has_value();
         }},
        {"card picture",
         [](const std::string& site, std::stop_token stop) {
             return !FetchCardPicture(site + "/img/p.jpg", {}, stop).has_value();
         }},
        {"orders",
         [](const std::string& site, std::stop_token stop) {
             return !PollOrders({site, "demo", "pw"}, 0, {}, stop).listed;
         }},
    };
    for (const Case& c : cases) {
        // held says that the request has reached the server, so the stop falls into a running
        // exchange and not before it. released lets the handler go. Both are atomic because the
        // test, the server's handler and the stopper use them from different threads. They are
        // declared before the server and the stopper, so they are destroyed after them.
        std::atomic<bool> held{false}, released{false};
        HttpTestServer site([&](const HttpRequest&) {
            held = true;
            const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!released && std::chrono::steady_clock::now() < guard)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return MakeReply(200, "<r><row><id>1</id></row></r>");
        });
        std::stop_source stop;
        std::jthread stopper([&] {
            while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            stop.request_stop();
        });
        EXPECT_TRUE(c.endedWithoutVerdict(site.Url(""), stop.get_token())) << c.name;
        // Set only after the call has returned; earlier, the site could answer in full before the
        // stop was heard. From here on the handler no longer waits out its 60 seconds.
        released = true;

        // This token is already stopped when the call begins. released is now true, so a request
        // sent by mistake would be answered at once and would raise the count below from 1 to 2.
        std::stop_source before;
        before.request_stop();
        EXPECT_TRUE(c.endedWithoutVerdict(site.Url(""), before.get_token())) << c.name;
        EXPECT_EQ(site.Requests().size(), 1u) << c.name;
    }
}

// The GETs of the order manager and of the card's picture: the monitor's
// agent, a fresh copy asked of caches on the way, no redirect followed, and
// only a 200 answer counts.
TEST(SiteClient, GetsCarryTheAgentAndFollowNoRedirect) {
    // The redirect points to /p.jpg, which answers 200 with "bytes". A client that followed it
    // would return a picture where none is expected, and would add a request to the count.
    HttpTestServer site([](const HttpRequest& r) {
        if (r.target == "/moved.jpg")
            return HttpReply{"HTTP/1.1 302 Found\r\nLocation: /p.jpg\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"};
        if (r.target == "/missing.jpg") return MakeReply(404, "nope");
        return MakeReply(200, "bytes");
    });
    EXPECT_EQ(FetchCardPicture(site.Url("/p.jpg"), {}), std::optional<std::string>("bytes"));
    EXPECT_EQ(FetchOrderManager(site.Url("/orderManager/orderManagerXml2.php?command=loadListOrder&log=a&pas=Yg=="),
                                {}, {}),
              std::optional<std::string>("bytes"));
    EXPECT_FALSE(FetchCardPicture(site.Url("/moved.jpg"), {}).has_value());
    EXPECT_FALSE(FetchCardPicture(site.Url("/missing.jpg"), {}).has_value());
    ClientLimits small;
    // The answer "bytes" has 5 bytes, over the limit of 3. The result must be none, not the cut
    // text "byt".
    small.maxReplyBytes = 3;
    EXPECT_FALSE(FetchCardPicture(site.Url("/p.jpg"), small).has_value());
    const auto requests = site.Requests();
    // Five calls make five requests; a followed redirect would make six. The assertion stops the
    // test here on a wrong count, since requests[1] is read next and must be the order manager's
    // call.
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[1].target, "/orderManager/orderManagerXml2.php?command=loadListOrder&log=a&pas=Yg==");
    for (const HttpRequest& r : requests) {
        EXPECT_EQ(r.method, "GET") << r.target;
        EXPECT_EQ(r.Header("User-Agent"), "MonitorOrvalis") << r.target;
        EXPECT_EQ(r.Header("Cache-Control"), "no-cache") << r.target;
        EXPECT_EQ(r.Header("Pragma"), "no-cache") << r.target;
    }
}

TEST(SiteClient, KeepWholeLeavesTheClockReplyUntrimmedButStillKnowsErrors) {
    // The posted text chooses the answer: a body containing "time" gets a reply with line ends
    // around it, another one gets the login error.
    HttpTestServer server([](const HttpRequest& r) {
        return MakeReply(200, r.body.find("time") != std::string::npos ? "\r\n<r/>\r\n" : "Login error!\r\n");
    });
    const Exchange whole = PostQuery(AccessTo(server), kXmlEndpoint, "time", true);
    EXPECT_EQ(whole.reply, "\r\n<r/>\r\n");
    const Exchange error = PostQuery(AccessTo(server), kXmlEndpoint, "x", true);
    EXPECT_EQ(error.kind, Exchange::Kind::ErrorReply);
    // The line end is gone although the caller asked for the whole reply: keepWhole holds for
    // usable replies, not for error texts.
    EXPECT_EQ(error.errorReply, "Login error!");
}

TEST(SiteClient, QuerySiteFlattensOrGivesTheErrorToShow) {
    // The word "bad" in the query brings an error that still has status 200, so only the reply's
    // text tells it from a result.
    HttpTestServer server([](const HttpRequest& r) {
        if (r.body.find("bad") != std::string::npos) return MakeReply(200, "Non xml");
        return MakeReply(200, "<r><row><id>5</id></row><row><id>6</id></row></r>");
    });
    const QueryResult ok = QuerySite(AccessTo(server), "good");
    EXPECT_EQ(ok.error, "");
    // Rows are flattened into "name=value" lines. The first row keeps its plain names and the
    // second gets the suffix "_1", so two rows with the same column do not collide.
    EXPECT_EQ(ok.lines, (std::vector<std::string>{"id=5", "id_1=6"}));
    const QueryResult bad = QuerySite(AccessTo(server), "bad");
    EXPECT_EQ(bad.error, "Non xml");
    EXPECT_TRUE(bad.lines.empty());
    // Interactive queries go to xml.php, unlike the POST through kMonitorEndpoint in the first
    // test, which goes to monitor.php.
    EXPECT_EQ(server.Requests().at(0).target, "/shop/base-xml-manager/1c/xml.php");
}

TEST(SiteClient, SharedStatusLastCompletedWriteWins) {
    SharedPollStatus shared;
    Exchange ok;
    ok.kind = Exchange::Kind::Reply;
    // Left as constructed, since Empty is the default kind of an Exchange.
    Exchange empty;
    Exchange login;
    login.kind = Exchange::Kind::ErrorReply;
    login.errorReply = "Login error!";
    shared.Apply(ok);
    EXPECT_TRUE(shared.Get().connected);
    // Applied after a usable reply on purpose: the status starts as not connected, so only a
    // connection set before can show that an empty reply leaves it alone.
    shared.Apply(empty);
    EXPECT_TRUE(shared.Get().connected);
    shared.Apply(login);
    EXPECT_FALSE(shared.Get().connected);
    EXPECT_EQ(shared.Get().errorText, "Login error!");
}

}  // namespace
}  // namespace monitor
