// The files of a whole run executed against the test store's database the way
// the loader script runs them: file by file in number order, each on its own
// connection, cut at every ";" directly followed by CR.
#include <gtest/gtest.h>

#include <array>
#include <map>

#include "kestrel/core/run/import_run.h"
#include "kestrel/core/run/run_checks.h"
#include "platform/text/cp1251.h"
#include "tests/peers/peers.h"
#include "tests/peers/store_folder.h"
#include "tests/peers/sql_loader.h"
#include "tests/support/kestrel/fake_steps.h"
#include "tests/support/kestrel/recording_reporter.h"
#include "tests/support/kestrel/preparation_fixture.h"
#include "tests/support/kestrel/run_fixtures.h"
#include "tests/support/test_support.h"

namespace kestrel {
namespace {

using testing::DoProcess;

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::WriteFile;

using testing::Products;

// An update of the store from `list`, read from its first line, with these
// column numbers for the mapping rows.
KestrelSettings UpdateVariant(const fs::path& list, const fs::path& out,
                              const std::array<const char*, ColumnMapSettings::kRows>& columns) {
    KestrelSettings u = testing::CsvVariant(list, out);
    u.CreateTov = false;
    u.UpdateTov = true;
    u.NomFirstStr = "1";
    for (int r = 1; r <= ColumnMapSettings::kRows; ++r) u.ColumnMapSettings.SetCell(1, r, columns[r - 1]);
    return u;
}

// Runs `s` to its end and loads the upload files it wrote into `out` into the
// store.
void RunIntoStore(const KestrelSettings& s, const fs::path& out, const std::string& database) {
    testing::RecordingReporter reporter;
    ASSERT_EQ(DoProcess(testing::PreparedVariant(s), reporter).end, RunEnd::Completed);
    testing::RunUploads(out, database);
}

// The sample list, written as "price.csv" in `dir`, and the variant that
// creates its products through the upload files in `out` (made empty).
KestrelSettings SampleVariant(const fs::path& dir, const fs::path& out) {
    fs::create_directories(out);
    WriteFile(dir / "price.csv", platform::ToCp1251(testing::CsvPriceListUtf8()));
    return testing::CsvVariant(dir / "price.csv", out);
}

TEST(ImportRunStore, CreateThenUpdateGiveTheExpectedProducts) {
    peers::ScratchDatabase db(true);
    TempDir dir;
    const fs::path out = dir / "out";
    KestrelSettings s = SampleVariant(dir.path(), out);
    s.ClearOutFolder = true;
    ASSERT_NO_FATAL_FAILURE(RunIntoStore(s, out, db.name()));
    const std::string rur = *peers::Connection(db.name()).Scalar("SELECT id FROM orvalis_valuta WHERE iso='RUR'");
    EXPECT_EQ(Products(db.name()), (std::map<std::string, std::string>{
                                       {"A-1", "Чайник &quot;Ветер&quot;|1250.5|3|7|1"},
                                       {"B-2", "Кружка &amp; блюдце|99|0|5|0"},
                                       {"C-3", "Ложка|12.5|10|5|1"},
                                       {"D-4", "Вилка &apos;Люкс&apos;|0|2|7|1"},
                                       {"E-5", "Нож\\острый|300|1|12|1"},
                                   }));
    EXPECT_EQ(peers::Query("SELECT DISTINCT baseinputvaluta FROM orvalis_products", db.name()),
              (peers::Rows{{rur}}));

    // New prices and stock by article; products missing from the list stay.
    WriteFile(dir / "update.csv", platform::ToCp1251("A-1;;;2 000,00;0\r\nC-3;;;15;4\r\n"));
    KestrelSettings u = UpdateVariant(dir / "update.csv", out, {"1", "", "", "", "5", "4", "", "", "", "", ""});
    u.ClearOutFolder = true;
    ASSERT_NO_FATAL_FAILURE(RunIntoStore(u, out, db.name()));
    const auto products = Products(db.name());
    EXPECT_EQ(products.at("A-1"), "Чайник &quot;Ветер&quot;|2000|0|5|0");
    EXPECT_EQ(products.at("C-3"), "Ложка|15|4|5|1");
    EXPECT_EQ(products.at("E-5"), "Нож\\острый|300|1|12|1");
}

// An update keeps the store's price where the list's price cell is blank, also
// when the price closes the statement (with the currency link, and without it
// when the currency is ignored); a price of words becomes 0.
TEST(ImportRunStore, AnUpdateKeepsThePricesItHasNone) {
    for (const char* valuta : {"RUR", "Игнорировать"}) {
        SCOPED_TRACE(valuta);
        peers::ScratchDatabase db(true);
        TempDir dir;
        const fs::path out = dir / "out";
        ASSERT_NO_FATAL_FAILURE(RunIntoStore(SampleVariant(dir.path(), out), out, db.name()));

        WriteFile(dir / "update.csv", platform::ToCp1251("A-1;Чайник со свистком большой;3;\r\n"
                                                         "B-2;Кружка с блюдцем;1;по запросу\r\n"
                                                         "C-3;Ложка чайная;;15\r\n"
                                                         "E-5;Нож кухонный;;  \r\n"));
        // The price closes the statement.
        KestrelSettings u = UpdateVariant(dir / "update.csv", out, {"1", "2", "", "", "3", "4", "", "", "", "", ""});
        u.Valuta = valuta;
        u.StatusSklad = "игнорировать";
        ASSERT_NO_FATAL_FAILURE(RunIntoStore(u, out, db.name()));
        const auto products = Products(db.name());
        EXPECT_EQ(products.at("A-1"), "Чайник со свистком большой|1250.5|3|5|1");
        EXPECT_EQ(products.at("B-2"), "Кружка с блюдцем|0|1|5|0");
        EXPECT_EQ(products.at("C-3"), "Ложка чайная|15|0|5|1");
        EXPECT_EQ(products.at("E-5"), "Нож кухонный|300|0|5|1");
    }
}

}  // namespace
}  // namespace kestrel
