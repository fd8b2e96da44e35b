/*
 * Checks category parsing, the written tree.sql and the error for a file that cannot be created.
 * Parsing is compared field by field, while the file is compared whole with a stored golden copy,
 * one for each mode.
 */
#include "kestrel/core/sql/category_sql.h"

#include <gtest/gtest.h>

#include "tests/support/kestrel/sql_cases.h"
#include "kestrel/core/sql/sql_writer.h"
#include "tests/support/golden.h"
#include "tests/support/test_support.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;

TEST(CategorySql, ReadsTheYmlReadersCategoryLines) {
    struct Case {
        std::string line;
        CategoryLine want;
    };
    // The cases cover a space inside quotes, doubled quotes that become single ones, an empty
    // quoted name, and a line with the id alone.
    const Case cases[] = {
        {"12,\"Shoes. boots\",3", {"12", "Shoes. boots", "3"}},
        {"7,\"Say \"\"hi\"\"\",0", {"7", "Say \"hi\"", "0"}},
        {"5,\"\",0", {"5", "", "0"}},
        {"9", {"9", "", ""}},
    };
    for (const Case& c : cases) {
        const CategoryLine got = ParseCategoryLine(c.line);
        EXPECT_EQ(got.id, c.want.id) << c.line;
        EXPECT_EQ(got.name, c.want.name) << c.line;
        EXPECT_EQ(got.parent, c.want.parent) << c.line;
    }
}

TEST(CategorySql, WritesTreeFileInBothModes) {
    for (const bool update : {false, true}) {
        const std::string name = update ? "tree_update" : "tree_create";
        SCOPED_TRACE(name);
        testsupport::TempDir dir;
        // A file already in place shows that writing replaces the content instead of appending to
        // it.
        testsupport::WriteFile(dir / "tree.sql", "old content that must go");
        WriteTreeFile(dir.path(), update, testcases::kCategoryLines);
        const fs::path golden = testsupport::SourceDir() / "kestrel/core/sql/testdata" / name / "tree.sql";
        // Comes before the comparison, so a golden file regenerated here is the one read below.
        testsupport::RegenerateGoldenFile(golden, testsupport::ReadFile(dir / "tree.sql"));
        EXPECT_EQ(testsupport::ReadFile(dir / "tree.sql"), testsupport::ReadFile(golden));
    }
}

TEST(CategorySql, ReportsAFileItCannotWrite) {
    testsupport::TempDir dir;
    // The folder "missing" is never made, so the file cannot be created in it.
    EXPECT_THROW(WriteTreeFile(dir / "missing", false, testcases::kCategoryLines), SqlWriteError);
}

}  // namespace
}  // namespace kestrel
