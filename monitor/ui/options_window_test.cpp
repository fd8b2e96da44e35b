/*
 * Drives the options window through its form controls, with recorded dialogs in place of real
 * ones. The settings tests make the round trip from SettingsToForm through changed controls to
 * FormToSettings, including masks and bad numbers. The page test goes through the tree, and the
 * logo tests call the two logo commands and then look at both the window and the disk. Nearly all
 * of it works without showing the window; only the page test needs show(), because that is what
 * selects the first page.
 */
#include "monitor/ui/options_window.h"

#include "ui_options_window.h"

#include <gtest/gtest.h>

#include <QPixmap>

#include "tests/support/recording_dialogs.h"
#include "tests/support/test_support.h"

namespace monitor {
namespace {

class OptionsWindowTest : public ::testing::Test {
protected:
    // The folder and the dialogs are declared before the window, so they exist when it is built
    // and outlive it. "Print" itself is not created here; choosing a logo has to do that.
    OptionsWindowTest() : window(dir / "Print", &dialogs) {}
    testsupport::TempDir dir;
    common::testing::RecordingDialogs dialogs;
    TfrmOptions window;
    Ui::TfrmOptions& ui() { return *window.form(); }
};

TEST_F(OptionsWindowTest, FillsAndTakesBackEverySetting) {
    MonitorSettings s;
    s.Sitename = "http://shop";
    s.Password = "pw";
    s.TimeUpdate = 7;
    s.ShowCart = false;
    // Four characters for four captions, so item 1 must come out unticked.
    s.ListStat = "1010";
    s.FileCart = "/x/cart.wav";
    window.SettingsToForm(s);
    EXPECT_EQ(ui().nTimeUpdate->text(), "7");
    EXPECT_FALSE(ui().nShowCart->isChecked());
    EXPECT_EQ(ui().nStat->count(), 4);
    EXPECT_EQ(ui().nStat->item(1)->checkState(), Qt::Unchecked);
    EXPECT_EQ(ui().nStat->item(1)->text(), "Url");
    EXPECT_EQ(ui().nOrder->count(), 12);

    ui().nSitename->setText("  http://other/ ");
    ui().nPassword->setText(" secret ");
    ui().nTimeUpdate->setText("60");
    ui().nShowStat->setChecked(false);
    ui().nOrder->item(1)->setCheckState(Qt::Checked);
    // Starts as a copy of what was shown, so whatever FormToSettings does not write keeps its old
    // value.
    MonitorSettings back = s;
    ASSERT_FALSE(window.FormToSettings(back).has_value());
    EXPECT_EQ(back.Sitename, "http://other/");  // the trailing "/" goes when saved
    EXPECT_EQ(back.Password, "secret");
    EXPECT_EQ(back.TimeUpdate, 60);
    EXPECT_FALSE(back.ShowStat);
    EXPECT_EQ(back.ListStat, "1010");
    // Item 1 was ticked above. The "0" at position 5 comes from the default order mask, since
    // nothing in this test touches that item.
    EXPECT_EQ(back.ListOrder, "111110111111");
    EXPECT_EQ(back.FileCart, "/x/cart.wav");
}

TEST_F(OptionsWindowTest, EmptyMaskTicksEverythingAndUntickingGivesTheMask) {
    MonitorSettings s;
    s.ListOrder = "";
    window.SettingsToForm(s);
    // SettingsToForm completes the empty mask in the caller's own object, before anything is read
    // back.
    EXPECT_EQ(s.ListOrder, "111111111111");
    ui().nOrder->item(1)->setCheckState(Qt::Unchecked);  // "Дата"
    ui().nOrder->item(5)->setCheckState(Qt::Unchecked);  // "Телефон"
    MonitorSettings back;
    ASSERT_FALSE(window.FormToSettings(back).has_value());
    // Positions 1 and 5, counted from 0, are the two that were unticked.
    EXPECT_EQ(back.ListOrder, "101110111111");
}

TEST_F(OptionsWindowTest, BadNumbersTakeNothingBack) {
    MonitorSettings s;
    window.SettingsToForm(s);
    // A valid change next to the bad number: if the form were taken in part, the login would show
    // it.
    ui().nLogin->setText("changed");
    for (const char* bad : {"", "  "}) {
        ui().nTimeUpdate->setText(bad);
        MonitorSettings back = s;
        const auto error = window.FormToSettings(back);
        ASSERT_TRUE(error.has_value());
        EXPECT_TRUE(error->contains("Период"));
        EXPECT_EQ(back, s);
    }
    // The period is checked first, so it has to be valid again for the row count to be the cause
    // of the error.
    ui().nTimeUpdate->setText("5");
    ui().nProdRow->setText("");
    MonitorSettings back = s;
    EXPECT_TRUE(window.FormToSettings(back).has_value());
    EXPECT_EQ(back.Login, "demo");
}

TEST_F(OptionsWindowTest, TreeChoosesPagesByCaption) {
    window.show();
    // show() has already chosen the first tree item, without any click.
    EXPECT_EQ(ui().PageControl->currentWidget(), ui().tsAccess);
    EXPECT_EQ(window.windowTitle(), "Настройки - Доступ");
    QTreeWidgetItem* more = ui().tvOptions->topLevelItem(5);
    ui().tvOptions->setCurrentItem(ui().tvOptions->topLevelItem(3));
    EXPECT_EQ(ui().PageControl->currentWidget(), ui().tsCart);
    ui().tvOptions->setCurrentItem(more);  // "Дополнительно" has no page
    EXPECT_EQ(ui().PageControl->currentWidget(), ui().tsCart);
    EXPECT_EQ(window.windowTitle(), "Настройки - Монитор корзины");
    // Items nested under a heading find their page the same way as the top ones.
    ui().tvOptions->setCurrentItem(more->child(1));
    EXPECT_EQ(ui().PageControl->currentWidget(), ui().tsPict);
    window.hide();
}

TEST_F(OptionsWindowTest, LogoIsCopiedAtOnceAndClearedAtOnce) {
    QPixmap picture(20, 10);
    picture.fill(Qt::red);
    // Upper-case names on purpose: the copy is expected as "logo.png", whatever the source was
    // called.
    const auto png = dir / "Logo.PNG";
    const auto jpg = dir / "other.JPG";
    ASSERT_TRUE(picture.save(QString::fromStdString(png.string()), "PNG"));
    ASSERT_TRUE(picture.save(QString::fromStdString(jpg.string()), "JPG"));
    MonitorSettings s;
    window.SettingsToForm(s);
    // Each file choice takes the next answer from this list, and an emptied list behaves like a
    // cancelled dialog. The three B1Click calls below therefore see a PNG, a JPG and a cancel.
    dialogs.chosen = {QString::fromStdString(png.string()), QString::fromStdString(jpg.string())};
    window.B1Click();
    EXPECT_EQ(window.FileLogo(), (dir / "Print" / "logo.png").string());
    EXPECT_TRUE(std::filesystem::exists(dir / "Print" / "logo.png"));
    EXPECT_FALSE(ui().nPictLogo->pixmap().isNull());
    window.B1Click();
    EXPECT_EQ(window.FileLogo(), (dir / "Print" / "logo.jpg").string());
    EXPECT_TRUE(std::filesystem::exists(dir / "Print" / "logo.png"));  // the older copy stays
    ASSERT_TRUE(dialogs.chosen.empty());  // cancelled: nothing changes
    window.B1Click();
    EXPECT_EQ(window.FileLogo(), (dir / "Print" / "logo.jpg").string());
    window.N1Click();
    EXPECT_EQ(window.FileLogo(), "");
    EXPECT_FALSE(std::filesystem::exists(dir / "Print" / "logo.jpg"));
    EXPECT_TRUE(ui().nPictLogo->pixmap().isNull());
}

// A logo setting that names a file of the user's own (a settings file written
// by hand, an older version): "Очистить" forgets it and leaves the file alone.
TEST_F(OptionsWindowTest, ClearingAForeignLogoOnlyForgetsIt) {
    QPixmap picture(20, 10);
    picture.fill(Qt::blue);
    std::filesystem::create_directories(dir / "Мои рисунки");
    // Named just like the program's own copy but in another folder, so a check by file name alone
    // would delete it.
    const auto mine = dir / "Мои рисунки" / "logo.png";
    ASSERT_TRUE(picture.save(QString::fromStdString(mine.string()), "PNG"));
    MonitorSettings s;
    s.FileLogo = mine.string();
    window.SettingsToForm(s);
    EXPECT_FALSE(ui().nPictLogo->pixmap().isNull());
    window.N1Click();
    EXPECT_EQ(window.FileLogo(), "");
    EXPECT_TRUE(ui().nPictLogo->pixmap().isNull());
    EXPECT_TRUE(std::filesystem::exists(mine));
}

// A logo that cannot be put in place: an error box with the reason in
// Russian, and the logo as it was.
TEST_F(OptionsWindowTest, LogoFailuresSayWhyInRussian) {
    MonitorSettings s;
    window.SettingsToForm(s);
    const auto missing = dir / "gone.png";
    // A plain file occupies the folder's path, so the folder cannot be made and the first attempt
    // stops before copying.
    testsupport::WriteFile(dir / "Print", "a file where the print folder goes");
    dialogs.chosen = {QString::fromStdString(missing.string())};
    window.B1Click();
    // With the obstacle gone the folder can be created, and the second attempt gets as far as
    // copying a source that does not exist.
    std::filesystem::remove(dir / "Print");
    // The first attempt used up its answer, so the list has to be filled again.
    dialogs.chosen = {QString::fromStdString(missing.string())};
    window.B1Click();

    const auto messages = dialogs.Of(common::testing::RecordingDialogs::Kind::Message);
    ASSERT_EQ(messages.size(), 2u);
    for (const auto& m : messages) {
        EXPECT_EQ(m.caption, "Ошибка");
        EXPECT_EQ(m.box, common::Dialogs::Box::Critical);
    }
    EXPECT_EQ(messages[0].text, "Не удалось создать папку для печати:\n\"" +
                                    QString::fromStdString((dir / "Print").string()) + "\" не является папкой");
    // Compared only up to the line break; the reason after it is checked for its Russian wording
    // alone, not for the rest of its text.
    EXPECT_EQ(messages[1].text.left(messages[1].text.indexOf('\n') + 1),
              "Не удалось скопировать логотип в " + QString::fromStdString((dir / "Print" / "logo.png").string()) + ":\n");
    EXPECT_TRUE(messages[1].text.contains("не найден (")) << messages[1].text.toStdString();
    EXPECT_EQ(window.FileLogo(), "");
}

}  // namespace
}  // namespace monitor
