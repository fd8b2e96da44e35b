/*
 * Tests the grid first on its own and then inside an import run. The stand-alone tests cover
 * growth, marks, ignored positions and the geometry of the mark square. The run tests share a
 * fixture that writes a price list, prepares a run and passes the grid in as its preview. The
 * grid's callback plays the user: it flips marks, edits cells and returns whether to go on, after
 * which the tests look at the outcome and the SQL files.
 */
#include "kestrel/core/run/preview_grid.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "kestrel/core/run/import_run.h"
#include "kestrel/core/run/run_checks.h"
#include "platform/text/cp1251.h"
#include "tests/support/kestrel/fake_steps.h"
#include "tests/support/kestrel/recording_reporter.h"
#include "tests/support/kestrel/run_fixtures.h"
#include "tests/support/test_support.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using testing::RecordingReporter;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// Lets the tests address a column by its title instead of its position. A missing title is
// reported as a failure, and the -1 returned then is ignored by SetText, so the test carries on
// without touching a wrong cell.
int ColumnTitled(const PreviewGrid& grid, const std::string& title) {
    for (int c = 0; c < grid.ColumnCount(); ++c)
        if (grid.ColumnTitle(c) == title) return c;
    ADD_FAILURE() << "no column " << title;
    return -1;
}

TEST(PreviewGrid, FilledByTheRunEveryRowMarked) {
    PreviewGrid grid;
    EXPECT_EQ(grid.RowCount(), 1);
    EXPECT_EQ(grid.ColumnCount(), 2);
    EXPECT_EQ(grid.ColumnTitle(0), "Пометка");
    grid.SetColumnTitle(1, "Артикул");
    grid.SetColumnTitle(2, "Цена 1");
    grid.SetCell(1, 0, "A-1");
    grid.SetCell(1, 1, "10");
    grid.SetCell(3, 1, "30");  // a row ahead of the others grows the grid to it
    grid.SetCell(2, 3, "far");  // and a field beyond the titles grows the columns
    // The highest row written is 3, which with the title row makes 4; field 3 lies in column 4,
    // which makes 5 columns.
    EXPECT_EQ(grid.RowCount(), 4);
    EXPECT_EQ(grid.ColumnCount(), 5);
    EXPECT_EQ(grid.Cell(3, 2), "30");
    EXPECT_EQ(grid.Cell(2, 4), "far");
    EXPECT_EQ(grid.MarkedCount(), 3);

    // What the window changes: one row's mark, all marks, cell texts; never
    // the titles or the mark column.
    grid.FlipMark(3);
    EXPECT_FALSE(grid.Marked(3));
    EXPECT_TRUE(grid.Marked(2));
    grid.FlipMark(3);
    EXPECT_TRUE(grid.Marked(3));
    grid.MarkAll(false);
    EXPECT_EQ(grid.MarkedCount(), 0);
    grid.MarkAll(true);
    EXPECT_EQ(grid.MarkedCount(), 3);
    grid.SetText(1, 2, "11");
    grid.SetText(0, 1, "title?");
    grid.SetText(1, 0, "mark?");
    grid.SetText(9, 1, "outside");
    // The title row, the mark column and a row past the end all refuse changes; the checks below
    // read the same places back.
    grid.SetMark(0, true);
    EXPECT_EQ(grid.Cell(1, 2), "11");
    EXPECT_EQ(grid.ColumnTitle(1), "Артикул");
    EXPECT_EQ(grid.Cell(1, 0), "");
    EXPECT_FALSE(grid.Marked(0));
    EXPECT_FALSE(grid.Marked(9));

    // The next preview starts from nothing.
    grid.Reset();
    EXPECT_EQ(grid.RowCount(), 1);
    EXPECT_EQ(grid.ColumnCount(), 2);
    EXPECT_EQ(grid.MarkedCount(), 0);
    // Column 2 and row 1 no longer exist after the reset, and reading outside the grid gives an
    // empty text.
    EXPECT_EQ(grid.Cell(1, 2), "");
}

TEST(PreviewGrid, MarkSquareLiesInTheMiddleOfTheMarkCell) {
    // 64 / 2 - 8 = 24 and 24 / 2 - 8 = 4, so with a side of 16 the square covers x 24 to 39 and y
    // 4 to 19.
    const MarkSquare square = MarkSquareOf(64, 24);
    EXPECT_EQ(square.left, 24);
    EXPECT_EQ(square.top, 4);
    struct Point {
        int x, y;
        bool inside;
    };
    // The corners (24,4) and (39,19) are the first and last pixels inside; 23, 40, 3 and 20 each
    // lie one pixel beyond an edge.
    for (const Point p : {Point{24, 4, true}, Point{39, 19, true}, Point{32, 12, true}, Point{23, 10, false},
                          Point{40, 10, false}, Point{30, 3, false}, Point{30, 20, false}})
        EXPECT_EQ(square.Contains(p.x, p.y), p.inside) << p.x << "," << p.y;
}

class PreviewRunTest : public ::testing::Test {
protected:
    PreviewRunTest() { fs::create_directories(out_); }

    // Writes the list in CP1251, prepares an interactive run with ReadBefore on and starts it with
    // the grid as preview hook. A failed preparation is only recorded with EXPECT, because a fatal
    // ASSERT cannot be used in a function that returns a value.
    RunOutcome Run(const std::string& priceListUtf8, PreviewGrid& grid, std::string numTov = "100") {
        WriteFile(input_, platform::ToCp1251(priceListUtf8));
        PreparationInput in;
        in.mode = RunMode::Interactive;
        in.settings = testing::CsvVariant(input_, out_);
        in.settings.ReadBefore = true;
        in.settings.NumTov = std::move(numTov);
        in.tempFolder = dir_ / "temp";
        in.clock = &clock_;
        PreparationResult prepared = PrepareRun(in);
        EXPECT_TRUE(prepared.Ok()) << prepared.report;
        testing::Steps hooks;
        hooks.preview = &grid;
        return DoProcess(prepared.run, reporter_, hooks);
    }

    // Converts back to UTF-8 so the output can be searched with the literals of this source.
    std::string Sql(const std::string& name = "upload_0.sql") const {
        return platform::FromCp1251(ReadFile(out_ / name));
    }

    TempDir dir_;
    fs::path input_ = dir_ / "price.csv";
    fs::path out_ = dir_ / "out";
    platform::FixedClock clock_{platform::DateTime{2024, 3, 5, 7, 5, 9}};
    RecordingReporter reporter_;
};

TEST_F(PreviewRunTest, MarksAndEditsReachTheSqlFile) {
    // Stays -1 if the callback is never called, which the check for 5 below would then catch.
    int markedWhenShown = -1;
    PreviewGrid grid([&](PreviewGrid& g) {
        markedWhenShown = g.MarkedCount();
        // All rows start marked, so a flip clears the mark: rows 2 and 4 drop out, leaving 3 of 5
        // products.
        g.FlipMark(2);
        g.FlipMark(4);
        // Spaces and a decimal comma are typed on purpose: the SQL must hold 1000.5, so an edited
        // price has to be normalized after the preview too.
        g.SetText(3, ColumnTitled(g, "Цена 1"), " 1 000,5 ");
        g.SetText(1, ColumnTitled(g, "Наименование"), "Чайник новый");
        return true;
    });
    const RunOutcome o = Run(testing::CsvPriceListUtf8(), grid);
    EXPECT_EQ(o.end, RunEnd::Completed);
    EXPECT_EQ(markedWhenShown, 5);
    EXPECT_EQ(o.productsWritten, 3);
    const std::string sql = Sql();
    EXPECT_EQ(sql.find("B-2"), std::string::npos);
    EXPECT_EQ(sql.find("D-4"), std::string::npos);
    EXPECT_NE(sql.find("name=\"Чайник новый\""), std::string::npos) << sql;
    EXPECT_EQ(sql.find("Ветер"), std::string::npos);
    EXPECT_NE(sql.find("uid=\"C-3\",\r\nname=\"Ложка\",\r\ndescription=\"\",\r\nitems=\"10\",\r\nprice=\"1000.5\""),
              std::string::npos)
        << sql;
    EXPECT_NE(sql.find("uid=\"E-5\""), std::string::npos);
}

TEST_F(PreviewRunTest, CancelWritesNothing) {
    // Changes the grid before refusing, so that edits alone cannot cause any output.
    PreviewGrid grid([](PreviewGrid& g) {
        g.FlipMark(1);
        g.SetText(1, 1, "changed");
        return false;
    });
    const RunOutcome o = Run(testing::CsvPriceListUtf8(), grid);
    EXPECT_EQ(o.end, RunEnd::Cancelled);
    EXPECT_EQ(o.productsWritten, 0);
    for (const auto& e : fs::recursive_directory_iterator(out_))
        EXPECT_FALSE(e.is_regular_file()) << e.path();  // the prepared folders only
}

// Far more rows than a preview of a hundred rows: each has its own mark.
TEST_F(PreviewRunTest, AnyNumberOfRows) {
    constexpr int kRows = 5000;
    std::string list = "Артикул;Наименование;Описание;Цена;Кол-во;Категория\r\n";
    // Product P-i ends up in grid row i, since row 0 holds the titles; the row numbers used below
    // therefore match the uids.
    for (int i = 1; i <= kRows; ++i)
        list += "P-" + std::to_string(i) + ";Товар " + std::to_string(i) + ";;" + std::to_string(i) + ";1;3\r\n";
    PreviewGrid grid([&](PreviewGrid& g) {
        EXPECT_EQ(g.RowCount(), kRows + 1);
        EXPECT_EQ(g.MarkedCount(), kRows);
        for (int row : {100, 101, 4999}) g.FlipMark(row);
        g.SetText(4321, ColumnTitled(g, "Наименование"), "Исправлено");
        return true;
    });
    const RunOutcome o = Run(list, grid, "1000");
    EXPECT_EQ(o.end, RunEnd::Completed);
    EXPECT_EQ(o.productsWritten, kRows - 3);
    std::string all;
    // With "1000" passed as numTov, the 4997 products are looked for across upload_0.sql to
    // upload_4.sql.
    for (int f = 0; f < 5; ++f) all += Sql("upload_" + std::to_string(f) + ".sql");
    // The quotes are part of the search text: without them P-100 would also be found inside
    // P-1000.
    for (const char* gone : {"\"P-100\"", "\"P-101\"", "\"P-4999\""}) EXPECT_EQ(all.find(gone), std::string::npos) << gone;
    for (const char* kept : {"\"P-1\"", "\"P-102\"", "\"P-5000\""}) EXPECT_NE(all.find(kept), std::string::npos) << kept;
    EXPECT_NE(all.find("uid=\"P-4321\",\r\nname=\"Исправлено\""), std::string::npos);
}

}  // namespace
}  // namespace kestrel
