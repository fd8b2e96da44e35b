// The wizard's windows on a 1024 x 768 screen: each opens inside the screen's
// free area with room for its controls.
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include "common/ui/about_window.h"
#include "common/ui/help_window.h"
#include "kestrel/core/run/preview_grid.h"
#include "kestrel/ui/agreement_window.h"
#include "kestrel/ui/icon.h"
#include "kestrel/ui/main_window.h"
#include "kestrel/ui/preview_window.h"
#include "kestrel/ui/yml_url_dialog.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/screen_fit.h"
#include "tests/support/test_support.h"

namespace kestrel {
namespace {

using testsupport::ExpectFitsScreen;

TEST(ScreenFit, TheTestScreenIsSmall) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->geometry(), QRect(QPoint(0, 0), testsupport::kSmallScreen));
}

TEST(ScreenFit, EveryWindowOfTheWizard) {
    testsupport::TempDir dir;
    common::testing::RecordingDialogs dialogs;
    testsupport::WriteFile(dir / "OrvalisSQLFiles.ini", "");
    TFormMain window(dir.path(), dir / "OrvalisSQLFiles.ini", &dialogs);
    ExpectFitsScreen(window, "main window");

    window.N1Click();
    auto* help = window.findChild<common::TFormContent*>();
    ASSERT_NE(help, nullptr);
    ExpectFitsScreen(*help, "help");
    help->close();

    auto* about = window.findChild<common::TFormAbout*>();
    ASSERT_NE(about, nullptr);
    ExpectFitsScreen(*about, "about");
    about->close();

    TfrmYMLFile yml(&window);
    ExpectFitsScreen(yml, "YML address dialog");
    yml.close();

    // A preview of many long rows.
    PreviewGrid grid;
    grid.Reset();
    for (int c = 1; c <= 11; ++c) grid.SetColumnTitle(c, "Колонка " + std::to_string(c));
    for (int r = 1; r <= 500; ++r)
        for (int c = 0; c <= 11; ++c) grid.SetCell(r, c, "Длинное значение в строке " + std::to_string(r));
    TFormData preview(grid, &window);
    ExpectFitsScreen(preview, "preview");
    preview.close();

    InitKestrelResources();
    TForm3 agreement(QStringLiteral(":/kestrel/agreement.html"));
    ExpectFitsScreen(agreement, "agreement");
    agreement.close();
}

}  // namespace
}  // namespace kestrel
