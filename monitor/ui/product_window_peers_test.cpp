// The product list against the suite's PHP store: the category tree, paging
// through 500 products in browse and search modes, the basket and the hot key.
#include "monitor/ui/main_window.h"
#include "monitor/ui/product_window.h"

#include "ui_product_window.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QTest>
#include <QTextDocument>
#include <QTreeWidget>

#include "common/store_text.h"
#include "monitor/core/product_list.h"
#include "monitor/ui/options_window.h"
#include "tests/peers/peers.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/test_support.h"

namespace monitor {
namespace {

// A description whose tip keeps characters that HTML would take as markup.
const std::string kSecondDescription = "Tom & Jerry: 3 > 2 < 5, &copy;";

class ProductListStoreTest : public ::testing::Test {
protected:
    ProductListStoreTest() : db_(true, "mon") {
        Run("INSERT INTO orvalis_categories (id, name, parent_to) VALUES (1, 'Одежда', 0), (2, 'Мужская <b>', 1),"
            " (3, 'Рубашки', 2), (4, 'Разное', 0), (6, 'Ранний', 5), (5, 'Поздний', 0)");
        // Products as kestrel writes them: names and descriptions HTML-escaped.
        std::string sql = "INSERT INTO orvalis_products (id, name, description, category, price, uid) VALUES ";
        for (int id = 1; id <= 500; ++id) {
            const std::string name = id == 7 ? "<i>Седьмой</i>" : "Товар " + std::to_string(id);
            const std::string description = id == 2 ? kSecondDescription : "<b>Описание " + std::to_string(id) + "</b>";
            sql += (id > 1 ? "," : "") + std::string("(") + std::to_string(id) + ",'" + common::EscapeStoreText(name) +
                   "','" + common::EscapeStoreText(description) + "'," + (id <= 400 ? "3" : "4") + "," +
                   std::to_string(id * 10) + ",'U" + std::to_string(id) + "')";
        }
        Run(sql);
        MonitorSettings s;
        s.Sitename = Site();
        s.Password = "demo";
        s.ViewProdRow = 50;
        s.ShowStat = s.ShowActUsers = s.ShowCart = s.ShowOrders = false;
        SaveSettings(Paths().settingsFile, s);
    }

    void Run(const std::string& sql) { peers::Execute(sql, db_.name()); }
    std::string Site() const { return peers::Get().phpUrl + "t/" + db_.name() + "/none"; }
    MainWindowPaths Paths() const { return {dir_.path(), dir_ / "OrvalisMonitor.ini"}; }

    peers::ScratchDatabase db_;
    testsupport::TempDir dir_;
};

QString Ids(QTreeWidget* list) {
    if (list->topLevelItemCount() == 0) return {};
    return list->topLevelItem(0)->data(0, Qt::UserRole).toString() + ".." +
           list->topLevelItem(list->topLevelItemCount() - 1)->data(0, Qt::UserRole).toString();
}

// Waits for the query the list has running, if any (a hang guard, no timing).
void Settle(TfrmProduct* products) {
    ASSERT_TRUE(QTest::qWaitFor([products] { return !products->Waiting(); }, 60000));
}

// A command of the list, and its page shown.
void Act(TfrmProduct* products, void (TfrmProduct::*command)()) {
    (products->*command)();
    Settle(products);
}

QTreeWidgetItem* Node(QTreeWidget* tree, const QString& text) {
    const auto found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found[0];
}

TEST_F(ProductListStoreTest, TreeAndPagingThroughTheCatalogueInBothModes) {
    common::testing::RecordingDialogs dialogs;
    std::vector<QString> errors;
    dialogs.onShown = [&errors](const common::testing::RecordingDialogs::Entry& e) {
        if (e.kind == common::testing::RecordingDialogs::Kind::Message) errors.push_back(e.text);
    };
    const std::vector<QUrl>& opened = dialogs.pages;
    TfrmMain window(Paths(), &dialogs);
    window.N4Click();
    TfrmProduct* products = window.Products();
    ASSERT_TRUE(products->isVisible());
    Settle(products);
    auto* ui = products->form();
    QTreeWidget* tree = ui->treeCategory;
    QTreeWidget* list = ui->ListProduct;
    ASSERT_EQ(tree->topLevelItemCount(), 4);  // Одежда, Разное, Ранний (its parent came later), Поздний
    ASSERT_NE(Node(tree, "Мужская <b>"), nullptr);
    EXPECT_EQ(Node(tree, "Рубашки")->parent()->text(0), "Мужская <b>");
    EXPECT_EQ(ui->srcCategory->count(), 5);
    EXPECT_EQ(ui->srcCategory->itemText(1), "Одежда/Мужская <b>/Рубашки");

    // Browsing "Рубашки": 400 products, 50 a page, forward to the end and back.
    tree->setCurrentItem(Node(tree, "Рубашки"));
    Act(products, &TfrmProduct::treeCategoryClick);
    EXPECT_EQ(ui->Label1->text(), "1 - 50");
    EXPECT_EQ(Ids(list), "1..50");
    EXPECT_EQ(list->topLevelItem(6)->text(0), "<i>Седьмой</i>");  // as written
    EXPECT_EQ(list->topLevelItem(1)->background(0).color(), QColor(217, 233, 249));
    // The tips show the descriptions' text without their tags, character for
    // character, when the tooltip renders them.
    const auto tipShows = [list](int row) {
        QTextDocument tip;
        tip.setHtml(list->topLevelItem(row)->toolTip(0));
        return tip.toPlainText().toStdString();
    };
    EXPECT_EQ(tipShows(0), "Описание 1");
    EXPECT_EQ(tipShows(1), kSecondDescription);
    for (int page = 2; page <= 8; ++page) Act(products, &TfrmProduct::BitBtn2Click);
    EXPECT_EQ(ui->Label1->text(), "351 - 400");
    EXPECT_EQ(Ids(list), "351..400");
    Act(products, &TfrmProduct::BitBtn2Click);  // past the last product: the page stays
    EXPECT_EQ(ui->Label1->text(), "351 - 400");
    EXPECT_EQ(Ids(list), "351..400");
    for (int page = 7; page >= 1; --page) Act(products, &TfrmProduct::BitBtn1Click);
    EXPECT_EQ(ui->Label1->text(), "1 - 50");
    EXPECT_EQ(Ids(list), "1..50");
    Act(products, &TfrmProduct::BitBtn1Click);  // the first page: nothing asked
    EXPECT_EQ(Ids(list), "1..50");

    // The basket survives paging; the order page gets the Base64 of the ticked ids.
    for (int i : {0, 2, 4}) list->topLevelItem(i)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(ui->Label3->text(), "В корзине 3 товар(ов)    ");
    EXPECT_TRUE(ui->btnCreateOrder->isVisibleTo(products));
    Act(products, &TfrmProduct::BitBtn2Click);
    Act(products, &TfrmProduct::BitBtn1Click);
    EXPECT_EQ(list->topLevelItem(2)->checkState(0), Qt::Checked);
    products->sWebLabel1Click();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toString(QUrl::FullyEncoded).toStdString(),
              OrderPageUrl(Site(), {"1", "3", "5"}));
    products->sWebLabel2Click();
    EXPECT_TRUE(products->Basket().empty());
    EXPECT_EQ(list->topLevelItem(2)->checkState(0), Qt::Unchecked);
    EXPECT_FALSE(ui->btnCreateOrder->isVisibleTo(products));

    // Searching every category by name: all 500 (one is named otherwise), then back.
    ui->eStrFind->setText(QStringLiteral("  Товар|Седьмой "));
    Act(products, &TfrmProduct::BitBtn3Click);
    EXPECT_EQ(ui->Label1->text(), "1 - 50");
    for (int page = 2; page <= 10; ++page) Act(products, &TfrmProduct::BitBtn2Click);
    EXPECT_EQ(ui->Label1->text(), "451 - 500");
    EXPECT_EQ(Ids(list), "451..500");
    Act(products, &TfrmProduct::BitBtn2Click);
    EXPECT_EQ(ui->Label1->text(), "451 - 500");
    for (int page = 9; page >= 1; --page) Act(products, &TfrmProduct::BitBtn1Click);
    EXPECT_EQ(Ids(list), "1..50");

    // A search in one category; text that tries to leave its literal finds nothing.
    ui->srcCategory->setCurrentIndex(2);  // Разное
    EXPECT_EQ(products->SearchCategory(), "4");
    Act(products, &TfrmProduct::BitBtn3Click);
    EXPECT_EQ(Ids(list), "401..450");
    for (const char* typed : {"x\" or 1=1 or name=\"]]>", "x\\\" or 1=1 or uid=\\\"", "x' or 1=1 or name='"}) {
        ui->eStrFind->setText(QString::fromUtf8(typed));
        ui->rbAll->setChecked(true);
        Act(products, &TfrmProduct::BitBtn3Click);
        EXPECT_EQ(list->topLevelItemCount(), 0) << typed;
        EXPECT_EQ(ui->Label1->text(), "") << typed;
    }
    ui->rbName->setChecked(true);
    EXPECT_TRUE(errors.empty());

    // Back to browsing: a first page of the clicked category.
    tree->setCurrentItem(Node(tree, "Разное"));
    Act(products, &TfrmProduct::treeCategoryClick);
    EXPECT_EQ(ui->Label1->text(), "1 - 50");
    EXPECT_EQ(Ids(list), "401..450");
    EXPECT_TRUE(errors.empty());
}

TEST_F(ProductListStoreTest, HotKeyBringsTheListUpOnlyWhileTheMonitorIsAway) {
    TfrmMain window(Paths());
    window.SetOptionsRunner([](TfrmOptions&) { return int(QDialog::Rejected); });
    window.show();
    window.WMHotKey();
    EXPECT_FALSE(window.Products()->isVisible());
    window.do_hide();
    window.WMHotKey();
    EXPECT_TRUE(window.Products()->isVisible());
    Settle(window.Products());
    EXPECT_GT(window.Products()->form()->treeCategory->topLevelItemCount(), 0);
}

}  // namespace
}  // namespace monitor
