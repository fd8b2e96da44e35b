/*
 * Checks the category code from splitting one line to the file on disk. A table of lines pins the
 * splitting rules, and the other tests compare written files with stored ones and expect an error
 * when the file cannot be opened.
 */
#include "kestrel/core/category_sql.h"

#include <gtest/gtest.h>

#include "kestrel/core/sql_test_cases.h"
#include "kestrel/core/sql_writer.h"
#include "tests/support/test_support.h"

namespace kestrel {
namespace {

TEST(CategorySql, SplitsCategoryLinesByTheCommaTextRule) {
    struct Case {
        std::string line;
        std::vector<std::string> fields;
    };
    const Case cases[] = {
        {"12,\"Shoes. boots\",3", {"12", "Shoes. boots", "3"}},
        {"7,\"Say \"\"hi\"\"\",0", {"7", "Say \"hi\"", "0"}},
        {"  1 , \"a\" ,2", {"1", "a", "2"}},
        {"1,,2", {"1", "", "2"}},
        {"1,\"a\",", {"1", "a", ""}},
        {"a b,c", {"a", "b", "c"}},
        {"5,\"unterminated", {"5", "unterminated"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitCommaText(c.line), c.fields) << c.line;

    const CategoryLine short_ = ParseCategoryLine("9");
    // One field still gives a whole CategoryLine: the absent name and parent come back empty.
    EXPECT_EQ(short_.id, "9");
    EXPECT_EQ(short_.name, "");
    EXPECT_EQ(short_.parent, "");
}

TEST(CategorySql, WritesTreeFileInBothModes) {
    for (const bool update : {false, true}) {
        const std::string name = update ? "tree_update" : "tree_create";
        SCOPED_TRACE(name);
        testsupport::TempDir dir;
        // An older file is put there first, so the comparison fails if the write appends to it or
        // leaves its tail.
        testsupport::WriteFile(dir / "tree.sql", "old content that must go");
        WriteTreeFile(dir.path(), update, testcases::kCategoryLines);
        EXPECT_EQ(testsupport::ReadFile(dir / "tree.sql"),
                  testsupport::ReadFile(testsupport::SourceDir() / "kestrel/core/testdata/sql" / name /
                                        "tree.sql"));
    }
}

TEST(CategorySql, ReportsAFileItCannotWrite) {
    testsupport::TempDir dir;
    // Opening a file for writing does not create its folder, so the open fails in "missing" and
    // the error is thrown.
    EXPECT_THROW(WriteTreeFile(dir / "missing", false, testcases::kCategoryLines), SqlWriteError);
}

}  // namespace
}  // namespace kestrel
