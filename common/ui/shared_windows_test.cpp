/*
 * Exercises the about window, the help window and the Russian button texts on real widgets. The
 * window tests build a window, find its parts by object name or accessor, and read back what the
 * user would see. Opened pages go to recording dialogs, so no browser starts, and the help text
 * comes from a temporary file, since the window reads its document through a plain file path.
 */
#include "common/ui/about_window.h"
#include "common/ui/help_window.h"
#include "common/ui/russian_translations.h"
#include "tests/support/recording_dialogs.h"

#include "tests/support/test_support.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Sets only the title and the support page; the other properties keep their defaults.
common::AboutProperties KestrelLike() {
    common::AboutProperties p;
    p.title = QStringLiteral("Kestrel Orvalis");
    p.supportPage = QUrl(QStringLiteral("https://support.example/"));
    return p;
}

// Only reads the widgets, without showing the window or clicking, so it needs no recording
// dialogs.
TEST(AboutWindow, ShowsTitleVersionAndButtons) {
    common::TFormAbout about(KestrelLike());
    EXPECT_EQ(about.windowTitle(), QStringLiteral("О программе"));
    EXPECT_EQ(about.findChild<QLabel*>("Label1")->text(), QStringLiteral("Kestrel Orvalis"));
    EXPECT_EQ(about.findChild<QLabel*>("Label2")->text(), QStringLiteral("Версия 2.0"));
    EXPECT_EQ(about.findChild<QPushButton*>("SpeedButton1")->text(), QStringLiteral("Техническая поддержка..."));
    EXPECT_EQ(about.findChild<QPushButton*>("Button1")->text(), QStringLiteral("ОК"));
    EXPECT_TRUE(about.findChild<QPushButton*>("SpeedButton1")->isFlat());
    EXPECT_TRUE(about.findChild<QPushButton*>("SpeedButton1")->font().underline());
}

// Follows the two buttons in turn: the support link must leave the window open, and only Button1
// closes it.
TEST(AboutWindow, SupportLinkOpensThePageAndLeavesTheWindowOpen) {
    common::testing::RecordingDialogs dialogs;
    common::TFormAbout about(KestrelLike(), nullptr, &dialogs);
    about.show();
    QTest::mouseClick(about.findChild<QPushButton*>("SpeedButton1"), Qt::LeftButton);
    const std::vector<QString> opened = dialogs.Texts(common::testing::RecordingDialogs::Kind::Open);
    ASSERT_EQ(opened.size(), 1u);
    // Compared as URLs rather than as strings, so a difference in spelling alone does not matter.
    EXPECT_EQ(QUrl(opened[0]), QUrl(QStringLiteral("https://support.example/")));
    EXPECT_TRUE(dialogs.Texts(common::testing::RecordingDialogs::Kind::Message).empty());
    EXPECT_TRUE(about.isVisible());
    QTest::mouseClick(about.findChild<QPushButton*>("Button1"), Qt::LeftButton);
    EXPECT_FALSE(about.isVisible());
    // Tells closing through the button from a dismissal, which would give Rejected.
    EXPECT_EQ(about.result(), QDialog::Accepted);
}

TEST(HelpWindow, LoadsTheDocumentReadOnlyAndOpensAtTheTopEachTime) {
    testsupport::TempDir dir;
    std::string html = "<h1>Справка</h1>";
    // Two hundred paragraphs make the text long enough to scroll, which the return to the top
    // below depends on.
    for (int i = 0; i < 200; ++i) html += "<p>Строка " + std::to_string(i) + "</p>";
    testsupport::WriteFile(dir / "help.html", html);

    common::TFormContent help({QString::fromStdString((dir / "help.html").string()), false});
    EXPECT_EQ(help.windowTitle(), QStringLiteral("Справка"));
    help.show();
    QTextBrowser* box = help.RichEdit();
    EXPECT_TRUE(box->isReadOnly());
    EXPECT_TRUE(box->toPlainText().startsWith(QStringLiteral("Справка")));
    EXPECT_TRUE(box->toPlainText().contains(QStringLiteral("Строка 199")));
    // The document sets no indent itself; the 10 comes from the block format that FormShow merges
    // in after loading.
    EXPECT_EQ(box->document()->firstBlock().blockFormat().textIndent(), 10);

    // Typing changes nothing.
    QTest::keyClicks(box, "xyz");
    EXPECT_FALSE(box->toPlainText().contains("xyz"));

    // Scrolled down, hidden and shown again: back at the top.
    box->verticalScrollBar()->setValue(box->verticalScrollBar()->maximum());
    // Hiding and showing produces a fresh show event, which loads the text again and resets both
    // the scroll bar and the cursor.
    help.hide();
    help.show();
    EXPECT_EQ(box->verticalScrollBar()->value(), 0);
    EXPECT_EQ(box->textCursor().position(), 0);
}

TEST(HelpWindow, MissingDocumentSaysSo) {
    // Nothing exists under this resource path, so opening fails and FormShow puts its plain-text
    // notice in place of the document.
    common::TFormContent help({QStringLiteral(":/no/such/help"), true});
    help.show();
    EXPECT_TRUE(help.RichEdit()->toPlainText().contains(QStringLiteral("не найден")));
}

}  // namespace

TEST(RussianTranslations, StandardButtonsSpeakRussian) {
    // Must come before the box is built, because the buttons take their texts when they are
    // created. The translator stays installed in the application after this test.
    ASSERT_TRUE(common::LoadRussianTranslations(*QCoreApplication::instance()));
    QMessageBox box(QMessageBox::Question, QStringLiteral("Вопрос"), QStringLiteral("Текст"),
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    // The ampersand that marks a keyboard shortcut is taken out before comparing, so a text such
    // as "&Да" matches "Да".
    EXPECT_EQ(box.button(QMessageBox::Yes)->text().remove(QLatin1Char('&')), QStringLiteral("Да"));
    EXPECT_EQ(box.button(QMessageBox::No)->text().remove(QLatin1Char('&')), QStringLiteral("Нет"));
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text().remove(QLatin1Char('&')), QStringLiteral("Отмена"));
}
