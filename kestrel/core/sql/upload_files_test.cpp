/*
 * Runs UploadFiles against real temporary folders and compares the files left there, their number
 * and their text. Short heads such as "R;" and "F;" and very short products make each file's bytes
 * readable at sight. The last test checks StockStatusStatements alone, without a folder.
 */
#include "kestrel/core/sql/upload_files.h"

#include <gtest/gtest.h>

#include "kestrel/core/sql/sql_write_error.h"
#include "platform/text/error_reason.h"
#include "tests/support/test_support.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

TEST(UploadFiles, SplitsEveryPerFileProductsWithTheHeads) {
    struct Case {
        long long perFile;
        int products;
        std::vector<std::string> files;  // after the commit
        std::vector<int> splits;
    };
    // With perFile 2, products 0 and 1 fill file 0; product 2 splits it off, product 4 does the
    // same to file 1, and the last file is not reported as split. The run's head stands only
    // before the first product, the file's head before the first product of each file.
    const Case cases[] = {
        {2, 5, {"R;F;P0P1", "F;P2P3", "F;P4"}, {0, 1}},
        {3, 3, {"R;F;P0P1P2"}, {}},
        {0, 2, {"", "R;F;P0", "F;P1"}, {0, 1}},  // every product a file of its own, the first empty
        {5, 0, {""}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.perFile) + " per file, " + std::to_string(c.products) + " products");
        TempDir dir;
        std::vector<int> splits;
        {
            UploadFiles files(dir.path(), c.perFile, "R;", "F;");
            files.OnSplit([&](int n) { splits.push_back(n); });
            files.OpenFirst();
            for (int i = 0; i < c.products; ++i) files.AddProduct("P" + std::to_string(i));
            // No previous run's file is in the way: each is written under
            // its own name.
            EXPECT_TRUE(fs::exists(dir / "upload_0.sql"));
            EXPECT_FALSE(fs::exists(dir / "upload_0.sql.part"));
            files.Commit();
            // File 0 counts even when it stays empty, so zero products still give one file.
            EXPECT_EQ(files.FilesCreated(), static_cast<int>(c.files.size()));
            EXPECT_EQ(files.FileNumber(), static_cast<int>(c.files.size()) - 1);
        }
        // Checked after the destructor of files has run: it must leave committed files alone.
        EXPECT_EQ(splits, c.splits);
        for (std::size_t n = 0; n < c.files.size(); ++n) {
            EXPECT_EQ(ReadFile(dir / ("upload_" + std::to_string(n) + ".sql")), c.files[n]) << n;
            EXPECT_FALSE(fs::exists(dir / ("upload_" + std::to_string(n) + ".sql.part"))) << n;
        }
        EXPECT_FALSE(fs::exists(dir / ("upload_" + std::to_string(c.files.size()) + ".sql")));
    }
}

TEST(UploadFiles, OnlyACommittedRunReplacesThePreviousOne) {
    TempDir dir;
    for (int n = 0; n < 3; ++n) WriteFile(dir / ("upload_" + std::to_string(n) + ".sql"), "old");
    {
        UploadFiles files(dir.path(), 1, "", "");
        files.OpenFirst();
        // One product per file: a to e go to files 0 to 4, of which 0 to 2 meet an old file.
        for (const char* product : {"a", "b", "c", "d", "e"}) files.AddProduct(product);
        // Close waits for both writers, so the reads below see complete files.
        files.Close();
        // The previous run's names are taken: those files wait under their
        // temporary names; the names after them were free.
        EXPECT_EQ(ReadFile(dir / "upload_2.sql.part"), "c");
        EXPECT_EQ(ReadFile(dir / "upload_4.sql"), "e");
        // Given up: what it wrote goes, the previous run stays.
    }
    for (int n = 0; n < 3; ++n) EXPECT_EQ(ReadFile(dir / ("upload_" + std::to_string(n) + ".sql")), "old") << n;
    // Three entries in all means that neither a .part file nor upload_3 and upload_4 stayed
    // behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
    {
        UploadFiles files(dir.path(), 1, "", "");
        files.OpenFirst();
        files.AddProduct("a");
        files.AddProduct("b");
        // Goes into the open file right after product b, with no head or separator.
        files.Append("tail");
        files.Commit();
    }
    EXPECT_EQ(ReadFile(dir / "upload_0.sql"), "a");
    EXPECT_EQ(ReadFile(dir / "upload_1.sql"), "btail");
    EXPECT_FALSE(fs::exists(dir / "upload_2.sql"));  // the previous run's third file would load with this run
}

// A folder in a file's place: the commit says so in Russian, with the file.
TEST(UploadFiles, ReportsAFileItCannotPutInPlace) {
    TempDir dir;
    // The name is taken, so the product goes to upload_0.sql.part; the rename onto a folder then
    // fails at the commit.
    fs::create_directories(dir / "upload_0.sql" / "inside");
    UploadFiles files(dir.path(), 1, "", "");
    files.OpenFirst();
    files.AddProduct("a");
    try {
        files.Commit();
        ADD_FAILURE() << "committed";
    } catch (const SqlWriteError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Не удалось записать файл " + (dir / "upload_0.sql").string() + ": " +
                      platform::RussianReason(std::make_error_code(std::errc::is_a_directory)))
            << e.what();
    }
}

TEST(UploadFiles, ReportsAFileItCannotCreate) {
    TempDir dir;
    UploadFiles files(dir / "missing", 1, "", "");
    try {
        files.OpenFirst();
        ADD_FAILURE() << "opened";
    } catch (const SqlWriteError& e) {
        // rfind from position 0 checks only the start of the message; the system's reason after it
        // is left open.
        EXPECT_EQ(std::string(e.what()).rfind("Не удалось создать файл " + (dir / "missing" / "upload_0.sql").string(), 0),
                  0u)
            << e.what();
    }
    EXPECT_FALSE(files.IsOpen());
}

TEST(UploadFiles, StockStatusStatementsFollowTheSettingAsItIs) {
    // A leading space already makes the setting an unknown one, which gives no statements.
    const std::pair<std::string, std::string> cases[] = {
        {"снимать с продаж",
         "update orvalis_products set enabled='0' where items<1;\r\n"
         "update orvalis_products set enabled='1', sklad='0'  where items>0;\r\n"},
        {"под заказ",
         "update orvalis_products set sklad='1' where items<1;\r\n"
         "update orvalis_products set sklad='0' where items>0;\r\n"},
        {" под заказ", ""},
        {"игнорировать", ""},
        {"", ""},
    };
    for (const auto& [setting, text] : cases) EXPECT_EQ(StockStatusStatements(setting), text) << setting;
}

}  // namespace
}  // namespace kestrel
