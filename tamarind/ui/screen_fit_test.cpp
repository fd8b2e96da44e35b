// The migrator's window on a 1024 x 768 screen: it opens centred in the
// screen's free area with room for its controls, in both layouts.
#include <QScreen>

#include <gtest/gtest.h>

#include "tamarind/ui/main_window.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/screen_fit.h"

namespace tamarind {
namespace {

TEST(ScreenFit, TheWindowOpensCentred) {
    common::testing::RecordingDialogs dialogs;
    TFormMain window(std::filesystem::path(TAMARIND_LIB_DIR).parent_path(), &dialogs);
    testsupport::ExpectFitsScreen(window, "main window");
    const QPoint centre = window.frameGeometry().center();
    const QPoint middle = window.screen()->availableGeometry().center();
    EXPECT_LE(std::abs(centre.x() - middle.x()), 1) << centre.x();
    EXPECT_LE(std::abs(centre.y() - middle.y()), 1) << centre.y();
}

}  // namespace
}  // namespace tamarind
