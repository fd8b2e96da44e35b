// The interactive queries (product list, product card, order view) against a
// site that takes the request and never answers: the windows keep running
// their event loops under a wait cursor, ignore further requests while one
// waits, and closing the waiting window ends the wait and the exchange.
#include "monitor/ui/main_window.h"
#include "monitor/ui/product_window.h"

#include "ui_product_window.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "monitor/ui/options_window.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/test_support.h"

namespace monitor {
namespace {

// A site on 127.0.0.1 that takes every connection on the test's own thread
// and answers only when told to. Requests are told apart by a piece of their
// query (the category query names parent_to, the card's asks for "id=5").
class SilentSite {
public:
    SilentSite() {
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                auto& peer = peers_.emplace_back(std::make_unique<Peer>());
                peer->socket = socket;
                QObject::connect(socket, &QTcpSocket::readyRead, [p = peer.get()] { p->request += p->socket->readAll(); });
            }
        });
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(server_.serverPort()); }
    // Requests whose text holds marker: all of them, and those the client still holds open.
    int Asked(const QByteArray& marker) const { return Count(marker, false); }
    int Open(const QByteArray& marker) const { return Count(marker, true); }
    // Answers every connection still open with a reply of one category row.
    void AnswerAll() {
        const QByteArray body = "<orvalis><row><id>1</id><name>Late</name><parent_to>0</parent_to></row></orvalis>";
        for (const auto& peer : peers_)
            if (peer->socket && peer->socket->state() == QAbstractSocket::ConnectedState)
                peer->socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
                                    "\r\nConnection: close\r\n\r\n" + body);
    }

private:
    struct Peer {
        QPointer<QTcpSocket> socket;
        QByteArray request;
    };
    int Count(const QByteArray& marker, bool openOnly) const {
        int n = 0;
        for (const auto& peer : peers_)
            if (peer->request.contains(marker) &&
                (!openOnly || (peer->socket && peer->socket->state() == QAbstractSocket::ConnectedState)))
                ++n;
        return n;
    }
    QTcpServer server_;
    std::vector<std::unique_ptr<Peer>> peers_;
};

const QByteArray kCategories = "parent_to";
const QByteArray kCard5 = "<where>id=5</where>";
const QByteArray kAnyCard = "<where>id=";

// Counts the ticks of a timer on the window thread.
struct Ticker {
    Ticker() {
        QObject::connect(&timer, &QTimer::timeout, [this] { ++ticks; });
        timer.start(1);
    }
    QTimer timer;
    int ticks = 0;
};

constexpr int kHangGuardMs = 60000;

class InteractiveQueryTest : public ::testing::Test {
protected:
    InteractiveQueryTest() {
        MonitorSettings s;
        s.Sitename = site_.Url();
        s.ShowActUsers = s.ShowCart = s.ShowOrders = s.ShowStat = false;
        SaveSettings(dir_ / "OrvalisMonitor.ini", s);
        window_ = std::make_unique<TfrmMain>(MainWindowPaths{dir_.path(), dir_ / "OrvalisMonitor.ini"}, &dialogs_);
        window_->SetOptionsRunner([](TfrmOptions&) { return int(QDialog::Rejected); });
        window_->SetTrayProbe([] { return true; });
        window_->SetModalRunner([this](QDialog&) {
            ++modals_;
            return int(QDialog::Accepted);
        });
    }

    // Waits (a hang guard, no timing) until the site holds a request with
    // marker and the window thread has run its event loop a few times since.
    void ExpectEventsRunWhileWaiting(const QByteArray& marker) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return site_.Asked(marker) >= 1; }, kHangGuardMs));
        Ticker ticker;
        ASSERT_TRUE(QTest::qWaitFor([&] { return ticker.ticks >= 3; }, kHangGuardMs));
    }

    SilentSite site_;
    testsupport::TempDir dir_;
    common::testing::RecordingDialogs dialogs_;
    std::unique_ptr<TfrmMain> window_;
    int modals_ = 0;
};

TEST_F(InteractiveQueryTest, ProductListWaitsWithoutBlockingAndClosingEndsTheWait) {
    window_->N4Click();
    TfrmProduct* products = window_->Products();
    ASSERT_TRUE(products->isVisible());
    ExpectEventsRunWhileWaiting(kCategories);
    EXPECT_TRUE(products->Waiting());
    EXPECT_EQ(products->cursor().shape(), Qt::WaitCursor);
    QSignalSpy ended(&products->Queries(), &QueryRunner::Ended);

    // Further requests of the list are ignored while its query waits.
    products->btnGetCtagoryClick();
    products->form()->eStrFind->setText(QStringLiteral("чай"));
    products->BitBtn3Click();
    QApplication::processEvents();
    EXPECT_TRUE(products->Waiting());
    EXPECT_EQ(ended.count(), 0);

    // Closing the list ends the wait and the exchange; a late answer is dropped.
    products->close();
    EXPECT_FALSE(products->Waiting());
    EXPECT_NE(products->cursor().shape(), Qt::WaitCursor);
    EXPECT_EQ(ended.count(), 1);
    site_.AnswerAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return site_.Open(kCategories) == 0; }, kHangGuardMs));
    QApplication::processEvents();
    EXPECT_EQ(products->form()->treeCategory->topLevelItemCount(), 0);
    EXPECT_EQ(site_.Asked(kCategories), 1);  // the ignored requests asked nothing
    EXPECT_EQ(site_.Asked("REGEXP"), 0);
    EXPECT_FALSE(products->Waiting());
    EXPECT_TRUE(dialogs_.entries.empty());
}

TEST_F(InteractiveQueryTest, ProductCardAndOrderViewWaitWithoutBlockingAndClosingEndsTheWait) {
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    window_->OpenCartTovForm(QStringLiteral("5"));
    ExpectEventsRunWhileWaiting(kCard5);
    EXPECT_TRUE(window_->Waiting());
    EXPECT_EQ(window_->cursor().shape(), Qt::WaitCursor);

    // Another card or the order view are not asked for meanwhile.
    window_->OpenCartTovForm(QStringLiteral("6"));
    window_->OpenOrderForm(0);
    QApplication::processEvents();
    EXPECT_TRUE(window_->Waiting());

    // The close box sends the window to the notification area: the wait ends.
    EXPECT_FALSE(window_->close());
    EXPECT_FALSE(window_->isVisible());
    EXPECT_FALSE(window_->Waiting());
    EXPECT_NE(window_->cursor().shape(), Qt::WaitCursor);
    ASSERT_TRUE(QTest::qWaitFor([&] { return site_.Open(kCard5) == 0; }, kHangGuardMs));
    EXPECT_EQ(site_.Asked(kAnyCard), 1);
    EXPECT_EQ(modals_, 0);
    EXPECT_TRUE(dialogs_.entries.empty());

    // Asked from the product list, the card waits on the list: the main
    // window going to the notification area leaves it, closing the list ends it.
    window_->N4Click();
    TfrmProduct* products = window_->Products();
    ExpectEventsRunWhileWaiting(kCategories);
    window_->OpenCartTovForm(QStringLiteral("5"), products);
    ExpectEventsRunWhileWaiting(kCard5);
    window_->do_show();
    window_->do_hide();
    EXPECT_TRUE(window_->Waiting());
    EXPECT_EQ(products->cursor().shape(), Qt::WaitCursor);
    products->close();
    EXPECT_FALSE(window_->Waiting());
    EXPECT_FALSE(products->Waiting());
    EXPECT_NE(products->cursor().shape(), Qt::WaitCursor);
    ASSERT_TRUE(QTest::qWaitFor([&] { return site_.Open(kCard5) == 0 && site_.Open(kCategories) == 0; },
                                kHangGuardMs));
    EXPECT_EQ(modals_, 0);
}

TEST_F(InteractiveQueryTest, WindowGoneWhileItsQueryWaits) {
    window_->N4Click();
    ExpectEventsRunWhileWaiting(kCategories);
    window_->OpenCartTovForm(QStringLiteral("5"), window_->Products());
    ExpectEventsRunWhileWaiting(kCard5);
    // Both windows go while their queries wait; the exchanges end with them.
    window_.reset();
    site_.AnswerAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return site_.Open(kCard5) == 0 && site_.Open(kCategories) == 0; },
                                kHangGuardMs));
    QApplication::processEvents();
    EXPECT_TRUE(dialogs_.entries.empty());
}

}  // namespace
}  // namespace monitor
