/*
 * Exercises SqlWriter end to end: tests build a writer on a temporary folder, open the first file,
 * feed it products and finish the run, then compare the files and counters with what is expected.
 * OpenFirstFile comes before the first WriteProduct, and FinishRun before the result is read.
 * Expected bytes come from golden folders or from literals in the case tables. Failure tests cover
 * bad settings, unknown fields and folders or disks that refuse the write, and the last test
 * checks CheckUpdateMapping without a writer.
 */
#include "kestrel/core/sql/sql_writer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/kestrel/sql_cases.h"
#include "tests/support/golden.h"
#include "tests/support/test_support.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;

fs::path Golden(const std::string& caseName) {
    return testsupport::SourceDir() / "kestrel/core/sql/testdata" / caseName;
}

// Readable difference: the first differing line of two byte strings.
std::string FirstDifference(const std::string& got, const std::string& want) {
    std::size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
    // Starts up to 40 bytes before the difference: at i = 100 the window covers bytes 60 to 139.
    // The loop stops i at the shorter length, so `from` is a valid position in both strings and
    // substr cannot throw.
    const std::size_t from = i < 40 ? 0 : i - 40;
    return "at byte " + std::to_string(i) + "\n got: " + got.substr(from, 80) +
           "\nwant: " + want.substr(from, 80);
}

TEST(SqlWriter, WritesTheReferenceFilesByteForByte) {
    for (const testcases::WriterCase& c : testcases::WriterCases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        testcases::WriteCase(c, dir.path());
        testsupport::RegenerateGoldenFolder(Golden(c.name), dir.path());
        for (int n = 0; n < c.files; ++n) {
            const std::string name = "upload_" + std::to_string(n) + ".sql";
            // A failed ASSERT leaves the whole test, so one missing file also ends the cases after
            // it.
            ASSERT_TRUE(fs::exists(Golden(c.name) / name)) << name;
            ASSERT_TRUE(fs::exists(dir / name)) << name;
            const std::string got = ReadFile(dir / name);
            const std::string want = ReadFile(Golden(c.name) / name);
            EXPECT_EQ(got, want) << name << " " << FirstDifference(got, want);
        }
        // Files are numbered from 0, so the number equal to the count must be free. The loop above
        // would not notice a surplus file.
        EXPECT_FALSE(fs::exists(dir / ("upload_" + std::to_string(c.files) + ".sql")));
    }
}

TEST(SqlWriter, CountsFilesAndReportsEverySplit) {
    TempDir dir;
    SqlWriterSettings s;
    // Two products per file: five products fill files 0 and 1 and leave one in file 2.
    s.numTov = "2";
    SqlWriter writer(dir.path(), s, RunMode::Scheduled);
    std::vector<int> closed;
    writer.OnFileSplit([&](int n) { closed.push_back(n); });
    writer.OpenFirstFile();
    for (int i = 0; i < 5; ++i) {
        const SqlField fields[] = {{"Артикул", "X" + std::to_string(i)}, {"Наименование", "n"}};
        EXPECT_TRUE(writer.WriteProduct(fields));
    }
    writer.FinishRun(true);
    // Only a split is reported, so file 2, closed by FinishRun, is absent. FilesCreated is a count
    // (3), while FileNumber is the zero-based number of the last file (2).
    EXPECT_EQ(closed, (std::vector<int>{0, 1}));
    EXPECT_EQ(writer.FilesCreated(), 3);
    EXPECT_EQ(writer.FileNumber(), 2);
    EXPECT_EQ(writer.ProductsWritten(), 5);
}

TEST(SqlWriter, UpdateLeavesOutProductsItCannotAddress) {
    TempDir dir;
    SqlWriterSettings s;
    s.updateMode = true;
    SqlWriter writer(dir.path(), s, RunMode::Interactive);
    writer.OpenFirstFile();
    const SqlField noArticleRow[] = {{"Наименование", "a"}, {"Цена_1", "1"}};
    const SqlField emptyArticle[] = {{"Артикул", ""}, {"Цена_1", "1"}};
    // The price must stay last: StatementBuilder then ends the item with " where uid=", leading
    // space included. With the article last, the clause starts a new line without that space and
    // the search below would miss it.
    const SqlField good[] = {{"Артикул", "K-1"}, {"Цена_1", "1"}};
    EXPECT_FALSE(writer.WriteProduct(noArticleRow));
    EXPECT_FALSE(writer.WriteProduct(emptyArticle));
    EXPECT_TRUE(writer.WriteProduct(good));
    writer.FinishRun(true);
    EXPECT_EQ(writer.ProductsSkipped(), 2);
    EXPECT_EQ(writer.ProductsWritten(), 1);
    const std::string text = ReadFile(dir / "upload_0.sql");
    EXPECT_EQ(text.find("Наименование"), std::string::npos);
    // Every UPDATE carries its where clause.
    std::size_t updates = 0, wheres = 0;
    // Stepping p past each hit is what lets the search advance. The match is case-sensitive, so
    // the lower-case `update` of the stock-status statements is not counted.
    for (std::size_t p = 0; (p = text.find("UPDATE ", p)) != std::string::npos; ++p) ++updates;
    for (std::size_t p = 0; (p = text.find(" where uid=", p)) != std::string::npos; ++p) ++wheres;
    EXPECT_EQ(updates, 1u);
    EXPECT_EQ(wheres, 1u);
}

// A run without products (a preview where every row was unmarked) still
// leaves its first file, which holds the stock-status statements when asked.
TEST(SqlWriter, RunWithoutProductsLeavesAnEmptyFirstFile) {
    struct Case {
        const char* name;
        std::string statusSklad;
        // Handed to FinishRun; the statements appear only if this is true and statusSklad equals
        // "под заказ" exactly.
        bool stockStatus;
        std::string before;  // upload_0.sql of the previous run
        std::string want;
    };
    const Case cases[] = {
        {"no stock status asked", "под заказ", false, "", ""},
        {"stock status asked", "под заказ", true, "",
         "update orvalis_products set sklad='1' where items<1;\r\n"
         "update orvalis_products set sklad='0' where items>0;\r\n"},
        {"the stock status is compared untrimmed", " под заказ", true, "", ""},
        {"an existing file is overwritten", "", false, std::string(5000, 'x'), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // An empty `before` means no previous file at all, not an empty one.
        if (!c.before.empty()) testsupport::WriteFile(dir / "upload_0.sql", c.before);
        SqlWriterSettings s;
        s.statusSklad = c.statusSklad;
        SqlWriter writer(dir.path(), s, RunMode::Interactive);
        writer.OpenFirstFile();
        writer.FinishRun(c.stockStatus);
        EXPECT_EQ(ReadFile(dir / "upload_0.sql"), c.want);
        EXPECT_EQ(writer.FilesCreated(), 1);
        EXPECT_EQ(writer.ProductsWritten(), 0);
    }
}

TEST(SqlWriter, RefusesBadInputBeforeWritingAnything) {
    TempDir dir;
    for (const char* numTov : {"abc", "", "1.5", "10x"}) {
        SqlWriterSettings s;
        s.numTov = numTov;
        // The constructor itself must throw, before a file is opened.
        EXPECT_THROW(SqlWriter(dir.path(), s, RunMode::Interactive), SqlWriteError) << numTov;
    }
    SqlWriterSettings s;
    // Surrounding blanks are accepted, unlike the values above.
    s.numTov = " 3 ";
    SqlWriter writer(dir.path(), s, RunMode::Interactive);
    writer.OpenFirstFile();
    const SqlField unknown[] = {{"Артикул", "a"}, {"Вес", "1"}};
    // The valid article comes first, yet nothing of the row may reach the file: StatementBuilder
    // resolves every key before it appends anything.
    EXPECT_THROW(writer.WriteProduct(unknown), std::invalid_argument);
    writer.FinishRun(true);
    EXPECT_EQ(ReadFile(dir / "upload_0.sql"), "");
}

// The writing of the test below, run as the unprivileged account: 0 when
// the folder is refused.
int WriteIntoReadOnlyFolder(const std::vector<std::string>& args) {
    // Built outside the try, so only a refusal by OpenFirstFile counts as 0.
    SqlWriter writer(args.at(0), {}, RunMode::Interactive);
    try {
        writer.OpenFirstFile();
    } catch (const SqlWriteError&) {
        return 0;
    }
    return 1;
}
// Initialised at namespace scope, so the action is registered before the tests run. The name must
// match the one passed to RunUnprivileged.
const bool writeIntoReadOnlyFolder =
    testsupport::RegisterUnprivilegedAction("WriteIntoReadOnlyFolder", WriteIntoReadOnlyFolder);

TEST(SqlWriter, ReportsAFolderItCannotWrite) {
    TempDir dir;
    // Construction succeeds even for a missing folder; the error is due at OpenFirstFile.
    SqlWriter missing(dir / "no-such-folder", {}, RunMode::Interactive);
    EXPECT_THROW(missing.OpenFirstFile(), SqlWriteError);

    // A read-only folder, written by an unprivileged user (root writes anywhere).
    testsupport::UnprivilegedDir shared;
    const auto readOnly = shared.MakeFolder("ro");
    ::chmod(readOnly.c_str(), 0555);
    const int code = testsupport::RunUnprivileged("WriteIntoReadOnlyFolder", {readOnly.string()});
    EXPECT_EQ(code, 0) << "0: refused as it must be; 1: written; 125: no unprivileged user";
    EXPECT_TRUE(fs::is_empty(readOnly));
#ifdef __linux__
    // A full disk shows at the latest when the file is closed (the file
    // replacing the previous run's is written under its temporary name).
    if (fs::exists("/dev/full")) {
        // The previous file is needed: it makes the writer use the temporary name, which the link
        // below points at the full device.
        testsupport::WriteFile(dir / "upload_0.sql", "previous");
        fs::create_symlink("/dev/full", dir / "upload_0.sql.part");
        SqlWriter full(dir.path(), {}, RunMode::Interactive);
        // Opening through the link succeeds. Buffering may delay the failure, so the write and the
        // finish share one EXPECT_THROW.
        full.OpenFirstFile();
        const SqlField fields[] = {{"Артикул", "a"}, {"Наименование", "n"}};
        EXPECT_THROW(
            {
                full.WriteProduct(fields);
                full.FinishRun(true);
            },
            SqlWriteError);
    }
#endif
}

TEST(SqlWriter, UpdateMappingNeedsAnArticleColumn) {
    struct Case {
        std::vector<ColumnMapRow> rows;
        bool ok;
    };
    // The label matches regardless of case and surrounding blanks. The column must be a positive
    // number, where " 3 " and "+4" pass but "0", "x" and an empty text do not.
    const Case cases[] = {
        {{{"Артикул", "1"}, {"Цена 1", "2"}}, true},
        {{{"Наименование", "1"}, {"Артикул", " 3 "}}, true},
        {{{"Артикул", "+4"}}, true},
        {{{" артикул ", "2"}}, true},
        {{{"Артикул", ""}, {"Цена 1", "2"}}, false},
        {{{"Артикул", "0"}, {"Цена 1", "2"}}, false},
        {{{"Артикул", "x"}}, false},
        {{{"Цена 1", "2"}}, false},
    };
    for (const Case& c : cases) {
        const std::string message = CheckUpdateMapping(c.rows);
        // An empty message means the mapping is accepted. Each case needs at least one row,
        // because the failure text reads rows.front().
        EXPECT_EQ(message.empty(), c.ok) << c.rows.front().label << "=" << c.rows.front().column;
        if (!c.ok) {
            EXPECT_EQ(message, kUpdateNeedsArticleMessage);
        }
    }
}

}  // namespace
}  // namespace kestrel
