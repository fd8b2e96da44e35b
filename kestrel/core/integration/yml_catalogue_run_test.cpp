// Whole import runs reading a YML catalogue: an offer whose id cannot name a
// file is written all the same; a name beyond 1 MiB ends the run and keeps the
// last run's files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrel/core/readers/price_list_rows.h"
#include "kestrel/core/run/import_run.h"
#include "kestrel/core/run/run_checks.h"
#include "kestrel/core/yml/yml_catalogue.h"
#include "platform/text/cp1251.h"
#include "tests/support/kestrel/fake_steps.h"
#include "tests/support/kestrel/recording_reporter.h"
#include "tests/support/kestrel/run_fixtures.h"
#include "tests/support/kestrel/yml_site.h"
#include "tests/support/test_support.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using testing::Catalogue;
using testing::DoProcess;
using testing::kJpeg;
using testing::Site;
using testsupport::ReadFile;
using testsupport::WriteFile;

class YmlCatalogueTest : public ::testing::Test {
protected:
    testsupport::TempDir dir_;
};

TEST_F(YmlCatalogueTest, ARunWithAnIdTooLongToNameAFileWritesEveryProduct) {
    Site site;
    const std::string longId(300, 'L');
    site.files["/p/12.jpg"] = kJpeg + "-12";
    WriteFile(dir_ / "c.xml", platform::ToCp1251(Catalogue(
                                  "<offer id=\"" + longId + "\"><name>Длинный артикул</name><price>5</price><picture>" +
                                  site.Url("/p/long.jpg") + "</picture></offer>\n"
                                  "<offer id=\"12\"><name>Чашка</name><price>7</price><picture>" +
                                  site.Url("/p/12.jpg") + "</picture></offer>\n")));
    PreparationInput in;
    in.settings = testing::CsvVariant(dir_ / "c.xml", dir_ / "out");
    in.settings.NomFirstStr = "";
    in.settings.NumTov = "100";
    in.settings.SiteOrvalis = false;
    fs::create_directories(dir_ / "out");
    const PreparationResult prepared = PrepareRun(in);
    ASSERT_TRUE(prepared.Ok()) << prepared.report;
    YmlCatalogueReader yml(dir_ / "YMLOrvalis");
    testing::Steps hooks;
    hooks.yml = &yml;
    testing::RecordingReporter reporter;
    ASSERT_EQ(DoProcess(prepared.run, reporter, hooks).end, RunEnd::Completed) << reporter.events.back();
    const std::string sql = platform::FromCp1251(ReadFile(dir_ / "out" / "upload_0.sql"));
    EXPECT_NE(sql.find("uid=\"" + longId + "\""), std::string::npos);
    EXPECT_NE(sql.find("uid=\"12\""), std::string::npos);
    EXPECT_EQ(ReadFile(yml.PictureFolder() / "12_bigi.jpg"), kJpeg + "-12");
}

// An offer whose name is longer than 1 MiB stops the run before its commit:
// the offers before it were streamed to the new files, which go; the last
// run's files stay.
TEST_F(YmlCatalogueTest, ARunWithANameOfMoreThan1MiBFailsAndKeepsTheLastRunsFiles) {
    std::string name;  // more than 1 MiB characters in words
    for (std::size_t chars = 0; chars <= kMaxValueChars; chars += 7) name += "Чайник ";
    WriteFile(dir_ / "c.xml",
              platform::ToCp1251(Catalogue("<offer id=\"1\"><name>Чашка</name><price>5</price></offer>\n"
                                           "<offer id=\"2\"><name>" + name + "</name><price>7</price></offer>\n")));
    const fs::path out = dir_ / "out";
    fs::create_directories(out);
    WriteFile(out / "upload_0.sql", "-- the last run\r\n");
    PreparationInput in;
    in.settings = testing::CsvVariant(dir_ / "c.xml", out);
    in.settings.NomFirstStr = "";
    in.settings.NumTov = "1";  // the first offer fills a file of its own
    in.settings.SiteOrvalis = false;
    const PreparationResult prepared = PrepareRun(in);
    ASSERT_TRUE(prepared.Ok()) << prepared.report;
    YmlCatalogueReader yml(dir_ / "YMLOrvalis");
    testing::Steps hooks;
    hooks.yml = &yml;
    testing::RecordingReporter reporter;
    EXPECT_EQ(DoProcess(prepared.run, reporter, hooks).end, RunEnd::Failed);
    EXPECT_EQ(reporter.events.back(),
              "failure|Предложение 2 (строка 5 файла), поле \"Наименование\": значение длиннее 1 МиБ.");
    EXPECT_EQ(ReadFile(out / "upload_0.sql"), "-- the last run\r\n");
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(out))
        if (!e.is_directory()) files.push_back(e.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"upload_0.sql"});
}

}  // namespace
}  // namespace kestrel
