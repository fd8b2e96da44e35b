// The wizard's windows on a 1024 x 768 screen: each opens inside the screen's
// free area with room for its controls.
#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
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

// Guards the tests below: a window's fit on a small screen means something only when the run
// really has a primary screen of kSmallScreen's size at the origin. The null check is an ASSERT
// because the next line dereferences the pointer.
TEST(ScreenFit, TheTestScreenIsSmall) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->geometry(), QRect(QPoint(0, 0), testsupport::kSmallScreen));
}

TEST(ScreenFit, EveryWindowOfTheWizard) {
    testsupport::TempDir dir;
    common::testing::RecordingDialogs dialogs;
    testsupport::WriteFile(dir / "OrvalisSQLFiles.ini", "");
    // The window keeps to a folder, an ini path and a dialogs object that are declared before it,
    // so they are destroyed after it.
    TFormMain window(dir.path(), dir / "OrvalisSQLFiles.ini", &dialogs);
    ExpectFitsScreen(window, "main window");

    window.N1Click();
    auto* help = window.findChild<common::TFormContent*>();
    ASSERT_NE(help, nullptr);
    ExpectFitsScreen(*help, "help");
    help->close();

    // Nothing here opens the about window: findChild succeeds only if it is already a child of the
    // main window by now.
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
    // Titles start at column 1 while the cells below start at column 0, so column 0 has text in
    // its rows but gets no title here.
    for (int c = 1; c <= 11; ++c) grid.SetColumnTitle(c, "Колонка " + std::to_string(c));
    for (int r = 1; r <= 500; ++r)
        for (int c = 0; c <= 11; ++c) grid.SetCell(r, c, "Длинное значение в строке " + std::to_string(r));
    TFormData preview(grid, &window);
    ExpectFitsScreen(preview, "preview");
    preview.close();

    // The ":/" path names a Qt resource, so this call has to come before the window that is given
    // that path.
    InitKestrelResources();
    TForm3 agreement(QStringLiteral(":/kestrel/agreement.html"));
    ExpectFitsScreen(agreement, "agreement");
    agreement.close();
}

// The page "Параметры" fits the small screen: no horizontal scroll bar over
// it, and the mapping's field names shown whole, for every kind of input.
TEST(ScreenFit, TheParametersPageShowsTheWholeMapping) {
    testsupport::TempDir dir;
    common::testing::RecordingDialogs dialogs;
    testsupport::WriteFile(dir / "OrvalisSQLFiles.ini", "");
    TFormMain window(dir.path(), dir / "OrvalisSQLFiles.ini", &dialogs);
    ExpectFitsScreen(window, "main window");
    // The page must be on show for the scroll bar checks below: Qt reports a widget under a hidden
    // parent as not visible, so they would pass without proving anything.
    window.SelectOptionPage(2);
    auto* input = window.findChild<QLineEdit*>(QStringLiteral("IFile"));
    auto* page = window.findChild<QScrollArea*>(QStringLiteral("ts3Scroll"));
    auto* grid = window.findChild<QTableWidget*>(QStringLiteral("AGrid"));
    // The lookups go by object name; renaming one of these widgets in the form stops the test here
    // instead of crashing on a null pointer.
    ASSERT_TRUE(input && page && grid);
    // One window goes through the four inputs in turn, starting with none, so each layout follows
    // from the one before it.
    for (const QString& file : {QString(), QStringLiteral("/data/price.csv"), QStringLiteral("/data/price.xlsx"),
                                QStringLiteral("http://shop.example.org/yml")}) {
        SCOPED_TRACE(file.toStdString());
        input->setText(file);
        // Changing the text may only post layout work to the event queue; it has to run before
        // sizes are measured.
        QApplication::processEvents();
        EXPECT_FALSE(page->horizontalScrollBar()->isVisible());
        EXPECT_FALSE(grid->horizontalScrollBar()->isVisible());
        const QFontMetrics metrics(grid->font());
        for (int r = 0; r < grid->rowCount(); ++r) {
            const QString name = grid->item(r, 0)->text();
            // Compares pixels with pixels: the column must be at least as wide as the name drawn
            // in the grid's own font.
            EXPECT_GE(grid->columnWidth(0), metrics.horizontalAdvance(name)) << name.toStdString();
        }
        const QRect visible = grid->viewport()->rect();
        // The cell in column 1 of the last row must lie wholly inside the viewport, so the table's
        // end is in view without scrolling.
        EXPECT_TRUE(visible.contains(grid->visualRect(grid->model()->index(grid->rowCount() - 1, 1))));
    }
}

}  // namespace
}  // namespace kestrel
