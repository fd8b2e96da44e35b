// The monitor's windows on a 1024 x 768 screen: each opens inside the screen's
// free area with room for its controls.
#include <QDialog>
#include <QImage>

#include <gtest/gtest.h>

#include "common/ui/about_window.h"
#include "common/ui/help_window.h"
#include "monitor/core/order_view.h"
#include "monitor/core/product_card.h"
#include "monitor/core/settings.h"
#include "monitor/ui/cart_window.h"
#include "monitor/ui/desktop_alert.h"
#include "monitor/ui/icon.h"
#include "monitor/ui/main_window.h"
#include "monitor/ui/options_window.h"
#include "monitor/ui/order_window.h"
#include "monitor/ui/print_window.h"
#include "monitor/ui/product_window.h"
#include "tests/support/http_test_server.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/screen_fit.h"
#include "tests/support/test_support.h"

namespace monitor {
namespace {

using testsupport::ExpectFitsScreen;

// Windows are opened, handed to ExpectFitsScreen under a label that names them in a failure, and
// closed in turn while the main window stays alive. Those built on the stack come after the main
// window whose address they take, so they are destroyed before it.
TEST(ScreenFit, EveryWindowOfTheMonitor) {
    InitMonitorResources();
    // Every view shown (the tallest the main window gets) over a site at a
    // closed port.
    testsupport::TempDir dir;
    MonitorSettings settings;
    settings.Sitename = "http://127.0.0.1:" + std::to_string(testsupport::ClosedPort());
    // Must be on disk before the main window is built, because the window is handed the path and
    // not this settings object.
    SaveSettings(dir / "OrvalisMonitor.ini", settings);
    common::testing::RecordingDialogs dialogs;
    TfrmMain window({dir.path(), dir / "OrvalisMonitor.ini"}, &dialogs);
    // The check for the options window sits inside a callback, so without this flag the test would
    // still pass if the callback never ran.
    bool optionsShown = false;
    window.SetOptionsRunner([&](TfrmOptions& options) {
        ExpectFitsScreen(options, "options");
        optionsShown = true;
        options.close();
        // The runner's result is a dialog code; Rejected stands for leaving the options without
        // accepting them.
        return int(QDialog::Rejected);
    });
    ExpectFitsScreen(window, "main window");
    window.N1Click();
    EXPECT_TRUE(optionsShown);

    window.N4Click();
    // An assertion that stops the test, since the next lines dereference the pointer.
    ASSERT_NE(window.Products(), nullptr);
    ExpectFitsScreen(*window.Products(), "product list");
    window.Products()->close();

    window.J1Click();
    // The help window is not returned by the click, so it is looked up among the main window's
    // descendants.
    auto* help = window.findChild<common::TFormContent*>();
    ASSERT_NE(help, nullptr);
    ExpectFitsScreen(*help, "help");
    help->close();

    // The about window as the monitor opens it: centred on the desktop.
    common::AboutProperties about;
    about.title = QStringLiteral("Монитор интернет-магазина Orvalis");
    about.picture = MonitorPixmap(64);
    about.toolWindow = false;
    about.centreOnParent = false;
    common::TFormAbout aboutWindow(about, &window, &dialogs);
    ExpectFitsScreen(aboutWindow, "about");
    aboutWindow.close();

    // An order of many lines with long names.
    OrderView view;
    view.uid = "A-1";
    // Sixty rows whose names differ only in the number at the end, 0 to 59.
    for (int i = 0; i < 60; ++i)
        view.rows.push_back({std::to_string(i), "Товар с довольно длинным наименованием для печати " + std::to_string(i),
                             "1", "шт", "100", "100"});
    TfrmOrder::Context context;
    context.printFolder = dir.path();
    context.decimalSeparator = ",";
    context.dialogs = &dialogs;
    TfrmOrder order(view, context, &window);
    ExpectFitsScreen(order, "order view");
    order.close();

    QString page = QStringLiteral("<html><body>");
    // On a screen 768 pixels high, 200 paragraphs would get less than 4 pixels each, so the page
    // cannot be shown whole.
    for (int i = 0; i < 200; ++i) page += QStringLiteral("<p>Строка печатной формы заказа %1</p>").arg(i);
    page += QStringLiteral("</body></html>");
    // The closing slash matters: without it, relative addresses would resolve against the parent
    // folder.
    TfrmPrint print(page, QUrl::fromLocalFile(QString::fromStdString(dir.path().string()) + "/"), &window);
    ExpectFitsScreen(print, "print window");
    print.close();

    ProductCard card;
    // The run of 200 letters has no blank at which a line could break.
    card.name = "Товар с длинным наименованием " + std::string(200, 'x');
    card.description = std::string(5000, 'x');
    TfrmCart cart(card, QImage(), &window);
    ExpectFitsScreen(cart, "product card");
    cart.close();

    DesktopAlert* alert = DesktopAlert::ShowDesktopAlert(QStringLiteral("\r\nНа сайте 3 новых заказа!"), [] {});
    ExpectFitsScreen(*alert, "desktop alert");
    // The 23 characters repeated 12 times make a text of 276. The first alert is still open here,
    // so this one is measured with another already shown.
    DesktopAlert* wide = DesktopAlert::ShowDesktopAlert(QStringLiteral("На сайте новые заказы! ").repeated(12), [] {});
    ExpectFitsScreen(*wide, "desktop alert of a long text");
    alert->close();
    wide->close();
}

}  // namespace
}  // namespace monitor
