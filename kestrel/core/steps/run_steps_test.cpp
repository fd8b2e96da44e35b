#include "kestrel/core/steps/run_steps.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kestrel/core/run/import_run.h"
#include "kestrel/core/run/run_checks.h"
#include "platform/imaging/imaging.h"
#include "platform/text/cp1251.h"
#include "tests/support/kestrel/fake_steps.h"
#include "tests/support/kestrel/recording_reporter.h"
#include "tests/support/kestrel/run_fixtures.h"
#include "tests/support/test_support.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Each run gets steps of its own: the program's four, none shared with
// another run's, and a loader script with a key of its own.
TEST(RunSteps, EachRunGetsTheProgramsStepsOfItsOwn) {
    RunSteps first;
    RunSteps second;
    for (const RunSteps* steps : {&first, &second}) {
        EXPECT_NE(dynamic_cast<PictureStep*>(steps->hooks.pictures), nullptr);
        EXPECT_NE(dynamic_cast<SiteFtpDelivery*>(steps->hooks.ftp), nullptr);
        EXPECT_NE(dynamic_cast<YmlCatalogueReader*>(steps->hooks.yml), nullptr);
        EXPECT_NE(dynamic_cast<PreviewGrid*>(steps->hooks.preview), nullptr);
        EXPECT_FALSE(steps->LoaderScript().empty());
    }
    EXPECT_NE(first.hooks.pictures, second.hooks.pictures);
    EXPECT_NE(first.hooks.ftp, second.hooks.ftp);
    EXPECT_NE(first.hooks.yml, second.hooks.yml);
    EXPECT_NE(first.hooks.preview, second.hooks.preview);
    EXPECT_NE(first.LoaderScript(), second.LoaderScript());
}

// The preview's grid is shown the way the window gave; without a window it
// is taken as it is.
TEST(RunSteps, ThePreviewIsShownTheWayTheWindowGave) {
    int shown = 0;
    PreviewWindow* shownGrid = nullptr;
    RunSteps windowed([&](PreviewGrid& grid) {
        ++shown;
        shownGrid = &grid;
        return false;
    });
    EXPECT_FALSE(windowed.hooks.preview->ShowModal());
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(shownGrid, windowed.hooks.preview);

    RunSteps unattended;
    EXPECT_TRUE(unattended.hooks.preview->ShowModal());
}

// A whole run given the program's steps: the preview shows the rows read,
// the picture step makes the products' copies, and the SQL names them.
TEST(RunSteps, AWholeRunUsesThem) {
    testsupport::TempDir dir;
    WriteFile(dir / "price.csv", platform::ToCp1251(testing::CsvPriceListUtf8()));
    fs::create_directories(dir / "pics");
    platform::SaveJpeg(platform::PixelImage(400, 200, 3), dir / "pics" / "A-1.jpg", 90);
    PreparationInput in;
    in.settings = testing::CsvVariant(dir / "price.csv", dir / "out");
    in.settings.PictureFolder = (dir / "pics").string();
    in.settings.ConvertPicture = true;
    in.settings.ReadBefore = true;
    in.tempFolder = dir / "temp";
    fs::create_directories(dir / "out");
    const PreparationResult prepared = PrepareRun(in);
    ASSERT_TRUE(prepared.Ok()) << prepared.report;

    int shownRows = -1;
    RunSteps steps([&](PreviewGrid& grid) {
        shownRows = grid.RowCount();
        return true;
    });
    testing::RecordingReporter reporter;
    reporter.answer = false;
    const RunOutcome outcome = testing::DoProcess(prepared.run, reporter, steps.hooks);
    ASSERT_EQ(outcome.end, RunEnd::Completed) << (reporter.events.empty() ? "" : reporter.events.back());
    EXPECT_EQ(shownRows, 6);  // the titles and the five products
    EXPECT_EQ(platform::ReadPictureInfo(dir / "out" / "Image01" / "A-1.jpg").width, 300);
    EXPECT_TRUE(fs::exists(dir / "out" / "Image01" / "A-1s.jpg"));
    EXPECT_TRUE(fs::exists(dir / "out" / "Image01" / "A-1_big.jpg"));
    EXPECT_NE(platform::FromCp1251(ReadFile(dir / "out" / "upload_0.sql")).find("/Image01/A-1s.jpg"),
              std::string::npos);
}

}  // namespace
}  // namespace kestrel
