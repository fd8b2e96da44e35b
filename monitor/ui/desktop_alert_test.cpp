/*
 * Shows a real alert for one new order and checks its size, its text, and that a left click runs
 * the callback once and closes it.
 */
#include "monitor/ui/desktop_alert.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QTest>

#include "monitor/core/order_poll.h"

namespace monitor {
namespace {

TEST(DesktopAlert, OneOrderGivesA230By55AlertThatAClickAnswersAndCloses) {
    const QString text = QString::fromStdString(NewOrderAlertText(1));
    EXPECT_EQ(text.trimmed().size(), 23);
    EXPECT_EQ(AlertSize(text), QSize(230, 55));
    EXPECT_EQ(AlertSize(text, 80, 300), QSize(300, 80));

    int clicks = 0;
    // The alert deletes itself, so a QPointer watches it: it turns null on deletion, where a plain
    // pointer would dangle.
    QPointer<DesktopAlert> alert = DesktopAlert::ShowDesktopAlert(text, [&clicks] { ++clicks; });
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->findChild<QLabel*>("message")->text(), "На сайте 1 новый заказ!");
    EXPECT_EQ(alert->findChild<QLabel*>("message")->textFormat(), Qt::PlainText);
    QTest::mouseClick(alert, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return alert.isNull(); }, 5000));  // gone once closed
}

}  // namespace
}  // namespace monitor
