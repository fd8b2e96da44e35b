// A run of a price list with a value beyond what a run takes stops with the
// reader's message naming its row and field, and the last run's upload files
// stay.
#include "kestrel/core/run/import_run.h"
#include "kestrel/core/run/run_checks.h"

#include <gtest/gtest.h>

#include "kestrel/core/readers/price_list_rows.h"
#include "platform/text/cp1251.h"
#include "tests/support/kestrel/fake_steps.h"
#include "tests/support/kestrel/recording_reporter.h"
#include "tests/support/kestrel/run_fixtures.h"
#include "tests/support/kestrel/price_list_reading.h"
#include "tests/support/test_support.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

using testing::LongName;

const std::string kRow3Name = "Строка 3, поле \"Наименование\" (колонка 2): значение длиннее 1 МиБ.";

class LongValuesTest : public ::testing::Test {
protected:
    testsupport::TempDir dir_;
};

// The run: stopped with the message before its commit, so the upload files of
// the last run stay as they were and no part of the new ones is left.
TEST_F(LongValuesTest, ARunWithAValueOfMoreThan1MiBFailsAndKeepsTheLastRunsFiles) {
    const fs::path out = dir_ / "out";
    fs::create_directories(out);
    WriteFile(out / "upload_0.sql", "-- the last run\r\n");
    const fs::path file = dir_ / "price.csv";
    WriteFile(file, platform::ToCp1251("Артикул;Наименование;Цена\r\nA-1;Стул;10,5\r\nA-2;") +
                        LongName(kMaxValueChars + 1) + ";1 200,50\r\n");
    for (const bool preview : {false, true}) {
        SCOPED_TRACE(preview);
        PreparationInput in;
        in.settings = testing::CsvVariant(file, out);
        in.settings.NomFirstStr = "1";
        in.settings.ReadBefore = preview;
        const char* columns[] = {"1", "2", "", "", "", "3", "", "", "", "", ""};
        for (int r = 1; r <= ColumnMapSettings::kRows; ++r) in.settings.ColumnMapSettings.SetCell(1, r, columns[r - 1]);
        const PreparationResult prepared = PrepareRun(in);
        ASSERT_TRUE(prepared.Ok()) << prepared.report;
        testing::RecordingReporter reporter;
        EXPECT_EQ(testing::DoProcess(prepared.run, reporter).end, RunEnd::Failed);
        ASSERT_FALSE(reporter.events.empty());
        EXPECT_NE(reporter.events.back().find(kRow3Name), std::string::npos) << reporter.events.back();
        EXPECT_EQ(ReadFile(out / "upload_0.sql"), "-- the last run\r\n");
        for (const auto& e : fs::directory_iterator(out))
            EXPECT_EQ(e.path().extension(), e.is_directory() ? "" : ".sql") << e.path();
    }
}

}  // namespace
}  // namespace kestrel
