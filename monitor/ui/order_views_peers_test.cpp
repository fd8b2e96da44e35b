// The order grid, the order view with its printed page and the product card
// against the suite's PHP store.
#include "monitor/ui/main_window.h"

#include "ui_cart_window.h"
#include "ui_main_window.h"
#include "ui_order_window.h"
#include "ui_print_window.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLocale>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTest>

#include "monitor/core/order_print.h"
#include "monitor/ui/cart_window.h"
#include "monitor/ui/order_window.h"
#include "monitor/ui/print_window.h"
#include "monitor/ui/sound_player.h"
#include "platform/files/folders.h"
#include "tests/peers/peers.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/test_support.h"

namespace monitor {
namespace {

// Notes the sound files instead of playing them. The window owns the object, so the test's raw
// pointer may be used only while the window lives.
struct RecordingSound : SoundPlayer {
    void Play(const std::string& file) override { files.push_back(file); }
    std::vector<std::string> files;
};

// The text of a PDF file as Ghostscript reads it back.
QString PdfText(const QString& pdf) {
    QProcess gs;
    gs.start(QStringLiteral("gs"), {"-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=txtwrite", "-sOutputFile=-", pdf});
    // A Ghostscript that is missing or hangs gives an empty text, so the checks for expected words
    // fail instead of the test waiting forever.
    if (!gs.waitForFinished(60000)) return {};
    // Runs of blanks and line breaks become single spaces, which lets the test look for
    // neighbouring cells as " 300 300 ".
    return QString::fromUtf8(gs.readAllStandardOutput()).simplified();
}

// A store with four products and two orders, and settings that poll for orders only. Tests that
// pass dialogs_ to the window can check errors_ to see that no message box appeared.
class OrderViewsStoreTest : public ::testing::Test {
protected:
    // The products differ in picture and currency: 1 has neither, 2 has a picture on the site and
    // a known currency, 3 points to another host and a currency that does not exist, 4 names a
    // GIF. The card test expects a different outcome only for product 2.
    OrderViewsStoreTest() : db_(true, "mon") {
        // Products as kestrel writes them: names and descriptions HTML-escaped.
        Run("INSERT INTO orvalis_products (id, name, ed_izm, price, price2, price3, uid, items, description,"
            " baseinputvaluta, pic_big) VALUES"
            " (1, '&lt;b&gt;Чай&lt;/b&gt;', 'шт', 100, 90, 80, 'T-1', 5, '&lt;p&gt;Крепкий &quot;чай&quot;&lt;/p&gt;', NULL, ''),"
            " (2, 'Кофе', 'кг', 50.5, 0, 0, 'K-2', 0, '', 2, '/UserFiles/Image/" + picture_ + ".png'),"
            " (3, 'Чужой', '', 1, 0, 0, '', 0, '', 99, '@127.0.0.2/UserFiles/Image/" + picture_ + ".png'),"
            " (4, 'Гиф', '', 1, 0, 0, '', 0, '', NULL, '/UserFiles/Image/" + picture_ + ".gif')");
        // Order 10 adds up as 2 × 100 + 50.5 for the goods and 300 for delivery, which equals its
        // stored sum of 550.5. Its names hold tags, quotes and an ampersand, to show that they
        // reach the screen and the paper as plain text.
        Run("INSERT INTO orvalis_orders (id, uid, datas, mail, name, org_name, tel_code, tel_name, adres, metod,"
            " discount, place, place_price, summa) VALUES"
            " (10, 'A-10', UNIX_TIMESTAMP(), 'ivan@example.ru', 'Иван <i>Петров</i>', 'ООО \"Рога & Копыта\"',"
            " '495', '1234567', 'Москва', 'Наличные', '5', 'Курьер', '300', '550.5'),"
            " (11, 'A-11', UNIX_TIMESTAMP(), 'b@example.ru', 'Пётр', '', '', '', '', '', '0', '', '', '10')");
        Run("INSERT INTO orvalis_order_lines (order_id, id, num, price) VALUES (10, 1, '2', '100'),"
            " (10, 2, '1', '50.5'), (11, 1, '1', '10')");
        // The pictures go into the web root, outside the scratch database and the temporary
        // folder, so the destructor has to delete them by hand. The unique name keeps them apart
        // from other tests' files.
        const auto images = peers::Get().webRoot / "UserFiles" / "Image";
        QImage image(40, 20, QImage::Format_RGB32);
        image.fill(Qt::red);
        image.save(QString::fromStdString((images / (picture_ + ".png")).string()));
        // Has the opening letters of a GIF but no picture data.
        testsupport::WriteFile(images / (picture_ + ".gif"), "GIF89a not really");
        MonitorSettings s;
        s.Sitename = Site();
        s.Password = "demo";
        s.FileNewOrder = "/sounds/заказ.wav";
        // With the other views off, the grid and the sounds in these tests can only come from
        // orders.
        s.ShowStat = s.ShowActUsers = s.ShowCart = false;
        // Saved before a window is built, so no test here is stopped by the options of a first
        // start.
        SaveSettings(Paths().settingsFile, s);
    }
    // The error code overload keeps remove() from throwing out of the destructor when a file is
    // already gone.
    ~OrderViewsStoreTest() override {
        std::error_code ec;
        const auto images = peers::Get().webRoot / "UserFiles" / "Image";
        std::filesystem::remove(images / (picture_ + ".png"), ec);
        std::filesystem::remove(images / (picture_ + ".gif"), ec);
    }

    void Run(const std::string& sql) { peers::Execute(sql, db_.name()); }
    std::string Site() const { return peers::Get().phpUrl + "t/" + db_.name() + "/none"; }
    MainWindowPaths Paths() const { return {dir_.path(), dir_ / "OrvalisMonitor.ini"}; }

    // The window with its first order poll shown.
    std::unique_ptr<TfrmMain> Polled(int orders) {
        auto window = std::make_unique<TfrmMain>(Paths(), &dialogs_);
        window->show();
        QTableWidget* grid = window->form()->grOrder;
        // EXPECT and not ASSERT, because a fatal check returns without a value and cannot be used
        // in a function that returns one.
        EXPECT_TRUE(QTest::qWaitFor([&] { return grid->rowCount() == orders; }, 30000));
        return window;
    }

    // Declared first so that the name is ready when the constructor body builds the SQL and the
    // file paths from it.
    std::string picture_ = peers::UniqueName("pic");
    peers::ScratchDatabase db_;
    testsupport::TempDir dir_;
    std::vector<QString> errors_;
    // Every error box the windows show goes to errors_.
    common::testing::RecordingDialogs dialogs_ = [this] {
        common::testing::RecordingDialogs dialogs;
        // The callback captures the fixture and not the local object, so it stays valid after the
        // local is returned. It writes to errors_, which is declared earlier and therefore
        // outlives dialogs_.
        dialogs.onShown = [this](const common::testing::RecordingDialogs::Entry& e) {
            if (e.kind == common::testing::RecordingDialogs::Kind::Message) errors_.push_back(e.text);
        };
        return dialogs;
    }();
};

// The same window is polled twice, first on screen and then hidden; only the second poll may raise
// the alert and the sound.
TEST_F(OrderViewsStoreTest, NewOrdersWhileHiddenRaiseTheAlertAndTheSound) {
    auto window = std::make_unique<TfrmMain>(Paths());
    auto sound = std::make_unique<RecordingSound>();
    RecordingSound* played = sound.get();
    window->SetSoundPlayer(std::move(sound));
    std::vector<QString> alerts;
    window->SetAlertShower([&alerts](const QString& text) { alerts.push_back(text); });
    window->show();
    QTableWidget* grid = window->form()->grOrder;
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->rowCount() == 2; }, 30000));
    EXPECT_TRUE(grid->isEnabled());
    EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), "Номер");
    EXPECT_EQ(grid->item(0, 0)->text(), "A-11");  // newest first
    // Row 1 is order 10, since the newer order 11 stands above it.
    EXPECT_EQ(grid->item(1, 2)->text(), "Иван <i>Петров</i>");  // as written, not as markup
    EXPECT_EQ(grid->item(1, 3)->text(), "ООО \"Рога & Копыта\"");  // from the order's lines
    EXPECT_TRUE(alerts.empty());  // the window is on screen
    EXPECT_TRUE(played->files.empty());

    // Hidden before the new order is inserted, so the poll that finds it runs while the window is
    // away.
    window->do_hide();
    Run("INSERT INTO orvalis_orders (id, uid, datas, name) VALUES (12, 'A-12', UNIX_TIMESTAMP(), 'Новый')");
    Run("INSERT INTO orvalis_order_lines (order_id, id, num, price) VALUES (12, 1, '1', '1')");
    // The timer's handler is called directly, so the test does not have to wait out the polling
    // period.
    window->Timer1Timer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->rowCount() == 3; }, 30000));
    ASSERT_EQ(alerts.size(), 1u);
    // The number is that of all three orders in the grid, not of the single one added since the
    // last poll.
    EXPECT_EQ(alerts[0], "\r\nНа сайте 3 новых заказа!");
    EXPECT_EQ(played->files, std::vector<std::string>{"/sounds/заказ.wav"});
    // Order lines of all orders together: two for order 10 and one each for 11 and 12.
    EXPECT_EQ(window->Orders().details.size(), 4u);

}

TEST_F(OrderViewsStoreTest, OrderViewShowsItsLinesAndPrintsThePageToPdf) {
    auto window = Polled(2);
    // Amounts are shown with the system's decimal sign, so the expected texts are put together
    // with it, as "50" + sep + "5".
    const QString sep = QLocale::system().decimalPoint();
    const QString pdf = QString::fromStdString((dir_ / "order.pdf").string());
    bool viewed = false, printed = false;
    QString printedText;
    std::vector<QString> cardsOpened;
    // One runner serves three kinds of window and is entered again while it is still running: the
    // order view opens the product card and the print window from inside its own turn.
    window->SetModalRunner([&](QDialog& dialog) {
        if (auto* order = dynamic_cast<TfrmOrder*>(&dialog)) {
            viewed = true;
            EXPECT_EQ(order->form()->oNom->text(), "A-10");
            EXPECT_EQ(order->form()->oContact->text(), "Иван <i>Петров</i>");
            EXPECT_EQ(order->form()->oTel->text(), "495 1234567");
            QTableWidget* lines = order->form()->sgCartOrder;
            // Two product lines and the delivery, which is added as a last row under the name of
            // its place.
            EXPECT_EQ(lines->rowCount(), 3);
            EXPECT_EQ(lines->item(0, 1)->text(), "<b>Чай</b>");
            EXPECT_EQ(lines->item(0, 3)->text(), "шт");
            EXPECT_EQ(lines->item(1, 4)->text(), "50" + sep + "5");
            EXPECT_EQ(lines->item(2, 1)->text(), "Курьер");
            EXPECT_EQ(order->form()->oTotal->text(), "Итого с учетом 5% скидки: 550" + sep + "5 руб.");
            // A line opens its product card; the delivery row opens nothing.
            order->show();
            Q_EMIT lines->cellClicked(2, 0);
            // Checked straight after the click: had the delivery row asked the site for a product,
            // the window would be waiting now.
            EXPECT_FALSE(window->Waiting());
            Q_EMIT lines->cellClicked(0, 1);
            // The card's request has to end before the order view goes on, since its window is run
            // through this same runner.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !window->Waiting(); }, 60000));
            order->hide();
            // Opens the print window, which comes back into this runner and is handled by the next
            // branch.
            order->BitBtn1Click();
            return int(QDialog::Accepted);
        }
        if (auto* print = dynamic_cast<TfrmPrint*>(&dialog)) {
            // The page file exists only while the print window is in use; after the run it must be
            // gone, while the template stays in the folder.
            EXPECT_TRUE(std::filesystem::exists(window->PrintFolder() / kOrderPageName));
            // Replaces the system's print dialog: the printer is pointed at a PDF file and the
            // dialog counts as accepted.
            print->SetPrintDialogRunner([&](QPrintDialog& d) {
                d.printer()->setOutputFormat(QPrinter::PdfFormat);
                d.printer()->setOutputFileName(pdf);
                return int(QDialog::Accepted);
            });
            print->PrintPage();
            // Taken from the document after printing, because the Cyrillic text cannot be read
            // back from the PDF.
            printedText = print->form()->WebBrowser1->toPlainText().simplified();
            printed = true;
            return int(QDialog::Accepted);
        }
        if (auto* card = dynamic_cast<TfrmCart*>(&dialog)) {
            cardsOpened.push_back(card->form()->cName->text());
            return int(QDialog::Accepted);
        }
        // Makes any other kind of window a failure instead of letting it pass silently.
        ADD_FAILURE() << "unexpected window";
        return int(QDialog::Rejected);
    });
    // Row 1 is order A-10, because the newest order is on top.
    window->form()->grOrder->cellClicked(1, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->Waiting(); }, 60000));
    EXPECT_TRUE(viewed);
    EXPECT_TRUE(printed);
    // Exactly one card: the click on the delivery row added none.
    EXPECT_EQ(cardsOpened, std::vector<QString>{"<b>Чай</b>"});
    EXPECT_TRUE(errors_.empty());
    EXPECT_FALSE(std::filesystem::exists(window->PrintFolder() / kOrderPageName));
    EXPECT_TRUE(std::filesystem::exists(window->PrintFolder() / kOrderTemplateName));
    // The PDF's Latin text as Ghostscript reads it back (its Cyrillic glyphs come
    // out as font codes), and the printed document's full text.
    const QString text = PdfText(pdf);
    // The joined values are neighbouring cells: 50.5 appears as price and as sum for a single
    // unit, and 300 likewise for the delivery.
    for (const QString& expected :
         {QStringLiteral("A-10"), QStringLiteral("<i>"), QStringLiteral("\"$"), QStringLiteral("&"),
          QStringLiteral("<b>"), QStringLiteral("495 1234567"), QStringLiteral("ivan@example.ru"),
          QStringLiteral("50") + sep + "5 50" + sep + "5", QStringLiteral(" 300 300 "), QStringLiteral(" 3, ")})
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString() << "\n" << text.toStdString();
    // No placeholder of the form @name@ may be left in the page. The customer's mail address does
    // not match, as it has only one "@".
    EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("@[A-Za-z_]+@"))));
    // The count of 3 includes the delivery, and the amount in words must agree with the figures:
    // 550.5 becomes five hundred and fifty roubles 50 kopecks.
    for (const QString& expected :
         {QStringLiteral("Заказ № A-10"), QStringLiteral("Иван <i>Петров</i>"), QStringLiteral("ООО \"Рога & Копыта\""),
          QStringLiteral("<b>Чай</b>"), QStringLiteral("Всего наименований 3, на сумму 550") + sep + "5",
          QStringLiteral("Пятьсот пятьдесят рублей 50 копеек"), QStringLiteral("Главный бухгалтер")})
        EXPECT_TRUE(printedText.contains(expected)) << expected.toStdString() << "\n" << printedText.toStdString();
    // The template's word for the print command belongs to the screen and must not end up on
    // paper.
    EXPECT_FALSE(printedText.contains("Распечатать"));
}

TEST_F(OrderViewsStoreTest, ProductCardTakesThePictureOnlyFromTheSite) {
    auto window = std::make_unique<TfrmMain>(Paths(), &dialogs_);
    std::vector<std::tuple<QString, QString, bool>> cards;
    // Each card is noted as name, currency and whether a product picture is shown, so the outcomes
    // can be compared in the order of opening.
    window->SetModalRunner([&](QDialog& dialog) {
        auto* card = dynamic_cast<TfrmCart*>(&dialog);
        EXPECT_NE(card, nullptr);
        if (card)
            cards.emplace_back(card->form()->cName->text(), card->form()->cValuta->text(), card->ShowsProductPicture());
        // Only product 1 has an escaped description and several prices, so the finer checks are
        // made on its card.
        if (card && card->form()->cName->text() == "<b>Чай</b>") {
            EXPECT_EQ(card->form()->cDescription->toPlainText(), "Крепкий \"чай\"");  // the store's &quot; decoded
            EXPECT_EQ(card->form()->cEd_izm->text(), "шт");
            EXPECT_EQ(card->form()->cPrice2->text(), "90");
        }
        return int(QDialog::Accepted);
    });
    const auto temp = platform::PrivateTempFolder();
    // Counts the entries in the private temporary folder whose names begin with "~"; rfind with
    // position 0 can match only at the start.
    auto ours = [&temp] {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(temp)) n += e.path().filename().string().rfind("~", 0) == 0;
        return n;
    };
    // Taken before the first card, because the folder may already hold such files; the test
    // compares counts and does not demand zero.
    const int before = ours();
    const auto open = [&window](const char* id) {
        window->OpenCartTovForm(id);
        // A fatal check in here leaves only the lambda, so the remaining cards would still be
        // opened.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->Waiting(); }, 60000)) << id;
    };
    // The blanks around the number are part of the case: the card of product 2 must open all the
    // same.
    open(" 2 ");
    open("1");
    open("3");   // a picture on another host, a currency that is missing
    open("4");   // a GIF
    open("2a");  // no card, nothing asked
    open("77");  // no such product: no card
    // Six calls but four cards, since "2a" and "77" open none. The check is fatal because the
    // lines below index the list.
    ASSERT_EQ(cards.size(), 4u);
    EXPECT_EQ(cards[0], std::make_tuple(QString("Кофе"), QString("US dollar"), true));
    // A product without a currency falls back to roubles, and so does product 3, whose currency 99
    // does not exist.
    EXPECT_EQ(cards[1], std::make_tuple(QString("<b>Чай</b>"), QString("руб."), false));
    EXPECT_EQ(cards[2], std::make_tuple(QString("Чужой"), QString("руб."), false));
    EXPECT_EQ(cards[3], std::make_tuple(QString("Гиф"), QString("руб."), false));
    // A picture that is refused or unreadable just leaves the card without one; it must not bring
    // up an error box.
    EXPECT_TRUE(errors_.empty());
    // Whatever was put in the temporary folder for the pictures has been removed again, for the
    // cards with a picture and without.
    EXPECT_EQ(ours(), before);
}

}  // namespace
}  // namespace monitor
