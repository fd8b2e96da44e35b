#include "tamarind/ui/main_window.h"

#include "tests/support/recording_dialogs.h"
#include "tests/support/test_support.h"
#include "ui_main_window.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace tamarind {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;
using common::testing::RecordingDialogs;

const fs::path kLibParent = fs::path(TAMARIND_LIB_DIR).parent_path();

struct Box {
    QString caption, text;
    common::Dialogs::Box icon;
    bool busyLayout;  // what the window showed while the box was up
};

class MainWindowTest : public testing::Test {
protected:
    void SetUp() override {
        dialogs_.onShown = [this](const RecordingDialogs::Entry& e) {
            if (e.kind == RecordingDialogs::Kind::Choose) chooserCalls_.push_back(e.caption + "|" + e.text);
            if (e.kind != RecordingDialogs::Kind::Message) return;
            auto& c = window_.Controls();
            boxes_.push_back({e.caption, e.text, e.box,
                              c.Panel1->isVisibleTo(&window_) && !c.BitBtn1->isVisibleTo(&window_) &&
                                  c.Label1->text() == "Обработка файлов..."});
            if (onBox_) onBox_();
        };
        window_.show();
    }

    auto& C() { return window_.Controls(); }

    RecordingDialogs dialogs_;
    TFormMain window_{kLibParent, &dialogs_};
    std::vector<Box> boxes_;
    std::function<void()> onBox_;
    QStringList chooserCalls_;
};

TEST_F(MainWindowTest, OpensInTheInputLayout) {
    EXPECT_EQ(window_.windowTitle(), " Изменение шаблонов Orvalis.Lumen");
    EXPECT_FALSE(C().Panel1->isVisible());
    EXPECT_TRUE(C().BitBtn1->isVisible());
    EXPECT_EQ(C().Label1->text(), "Каталог с шаблонами Lumen:");
    ASSERT_EQ(C().ComboBox1->count(), 2);
    EXPECT_EQ(C().ComboBox1->itemText(0), "Fennel");
    EXPECT_EQ(C().ComboBox1->currentText(), "Cobalt");
    EXPECT_FALSE(C().ComboBox1->isEditable());
    EXPECT_GE(window_.minimumWidth(), 470);
    EXPECT_EQ(C().Label6->text(), "  Tamarind  ");
}

TEST_F(MainWindowTest, FolderButtonsFillTheFields) {
    TempDir dir;
    C().TmpFolder->setText(QString::fromStdString(dir.path().string()));
    dialogs_.chosen = {"/chosen/templates"};
    QTest::mouseClick(C().Button1, Qt::LeftButton);
    EXPECT_EQ(C().TmpFolder->text(), "/chosen/templates");
    ASSERT_TRUE(dialogs_.chosen.empty());  // cancelled: the field stays
    QTest::mouseClick(C().Button2, Qt::LeftButton);
    EXPECT_EQ(C().TmpFolderOut->text(), "");
    ASSERT_EQ(chooserCalls_.size(), 2);
    EXPECT_EQ(chooserCalls_[0], "Каталог с шаблонами|" + QString::fromStdString(dir.path().string()));
    EXPECT_EQ(chooserCalls_[1], "Каталог обновленных шаблонов|");
}

TEST_F(MainWindowTest, FailedChecksShowOneBox) {
    QTest::mouseClick(C().BitBtn1, Qt::LeftButton);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].caption, "Ошибка");
    EXPECT_EQ(boxes_[0].icon, common::Dialogs::Box::Critical);
    EXPECT_EQ(boxes_[0].text, "Каталог c шаблонами не существует!\nНе указан каталог записи обновленных шаблонов!");
    EXPECT_FALSE(boxes_[0].busyLayout);
}

TEST_F(MainWindowTest, RunsTheRoadInTheBusyLayoutAndWaitsBeforeClosing) {
    TempDir out;
    C().TmpFolder->setText(TAMARIND_TESTDATA "/lumen/shop");
    C().TmpFolderOut->setText(QString::fromStdString(out.path().string()));
    C().ComboBox1->setCurrentText("Fennel");
    // A close asked for while the road works waits for its end.
    onBox_ = [this] { window_.close(); };
    QTest::mouseClick(C().BitBtn1, Qt::LeftButton);
    ASSERT_EQ(boxes_.size(), 1u) << boxes_[0].text.toStdString();
    EXPECT_EQ(boxes_[0].caption, "Информация");
    EXPECT_TRUE(boxes_[0].busyLayout);
    EXPECT_EQ(boxes_[0].text, "Обновление закончено!\nШаблоны записаны в каталог " +
                                  QString::fromStdString((out / "shop_Fennel").string()) + "/");
    EXPECT_TRUE(fs::exists(out / "shop_Fennel" / "js" / "fennel.js"));
    EXPECT_FALSE(window_.Busy());
    EXPECT_TRUE(C().BitBtn1->isVisibleTo(&window_));
    EXPECT_FALSE(C().Panel1->isVisibleTo(&window_));
    EXPECT_FALSE(window_.isVisible());
}

// An existing output folder is overwritten only on a Yes that was not the
// default answer; No ends the road and leaves the folder as it was.
TEST_F(MainWindowTest, ExistingOutputIsKeptUnlessTheUserSaysYes) {
    TempDir out;
    fs::create_directory(out / "shop_Cobalt");
    testsupport::WriteFile(out / "shop_Cobalt" / "mine.txt", "keep");
    C().TmpFolder->setText(TAMARIND_TESTDATA "/lumen/shop");
    C().TmpFolderOut->setText(QString::fromStdString(out.path().string()));
    dialogs_.yes = false;
    QTest::mouseClick(C().BitBtn1, Qt::LeftButton);
    const auto questions = dialogs_.Of(RecordingDialogs::Kind::Question);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].caption, "Orvalis");
    EXPECT_EQ(questions[0].text, "Каталог для обновленных шаблонов существует?\nПерезаписать?");
    EXPECT_EQ(questions[0].defaultAnswer, common::Dialogs::Answer::No);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].caption, "Stop");
    EXPECT_EQ(boxes_[0].text, "Выполнение прервано!");
    EXPECT_EQ(boxes_[0].icon, common::Dialogs::Box::Critical);
    EXPECT_EQ(testsupport::ReadFile(out / "shop_Cobalt" / "mine.txt"), "keep");
}

}  // namespace
}  // namespace tamarind
