#include "kestrel/core/sql/built_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <stop_token>
#include <thread>

#include "kestrel/core/readers/price_list_text.h"
#include "kestrel/core/sql/sql_writer.h"
#include "platform/concurrency/waits.h"
#include "platform/files/read_ahead.h"
#include "platform/text/cp1251.h"
#include "tests/support/test_support.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;

// Rows that fail to read at one row.
class FailingRows : public PriceListRows {
public:
    FailingRows(int rows, int failAt) : PriceListRows(rows, 3), failAt_(failAt) {}

protected:
    void LoadRow(int j, std::vector<std::string>& fields) override {
        if (j == failAt_) throw PriceListError(PriceListError::Kind::Damaged, "строка " + std::to_string(j));
        fields = {"a" + std::to_string(j), "Товар " + std::to_string(j), "1" + std::to_string(j)};
    }

private:
    int failAt_;
};

std::vector<ColumnMapRow> Table() {
    return {{"Артикул", "1"}, {"Наименование", "2"}, {"Описание", "3"}, {"Цена 1", "4"}, {"ID категории", "5"}};
}

// The names in a folder, sorted.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A list of `lines` rows "A<i>;Товар;1;2;3" written as "price.csv" in
// `folder`, every row of it read.
PriceListOptions PlainList(const fs::path& folder, int lines) {
    std::string text;
    for (int i = 1; i <= lines; ++i) text += "A" + std::to_string(i) + ";Товар;1;2;3\r\n";
    testsupport::WriteFile(folder / "price.csv", text);
    PriceListOptions o;
    o.InputFile = (folder / "price.csv").string();
    o.NomLastStr = std::to_string(lines);
    return o;
}

// Rows built by threads give the files, counts and skips the writer gives
// when it builds each row itself: across batches, with rows left out (an
// update without an article) and whatever the number of threads.
TEST(BuiltRows, WriteWhatTheWriterWritesRowByRow) {
    std::vector<std::string> lines;
    for (int i = 1; i <= 1300; ++i) {
        const std::string article = i % 97 == 0 ? "" : "A" + std::to_string(i);
        lines.push_back(article + ",Стул_#№" + std::to_string(i) + ",\"Описание, \"\"кавычки\"\" & <теги>\"," +
                        std::to_string(i % 50) + "_#" + std::to_string(i % 10) + "," + std::to_string(i % 7));
    }
    const ColumnMapping mapping(Table());
    const CleaningOptions cleaning{"5", RunMode::Interactive};
    for (const bool update : {false, true}) {
        SqlWriterSettings settings;
        settings.numTov = "37";
        settings.updateMode = update;
        TempDir one;
        TempDir threads;
        int written = 0;
        int skipped = 0;
        {
            auto rows = MakeLinePriceList(lines, 50, RunMode::Interactive);
            SqlWriter writer(one.path(), settings, RunMode::Interactive);
            writer.OpenFirstFile();
            std::vector<MappedValue> values;
            while (rows->Next()) {
                MapCurrentRow(mapping, *rows, cleaning, values);
                writer.WriteProduct(values);
            }
            writer.FinishRun(true);
            written = writer.ProductsWritten();
            skipped = writer.ProductsSkipped();
        }
        EXPECT_EQ(skipped, update ? 13 : 0);
        for (const int count : {1, 3}) {
            SCOPED_TRACE(std::to_string(count) + " threads, update " + std::to_string(update));
            auto rows = MakeLinePriceList(lines, 50, RunMode::Interactive);
            SqlWriter writer(threads.path(), settings, RunMode::Interactive);
            ASSERT_TRUE(writer.StatementsStandAlone());
            writer.OpenFirstFile();
            BuiltRows built(*rows, mapping, cleaning, writer.Settings(), writer.Mode(), count);
            int expectedRow = 0;
            while (built.Next()) {
                EXPECT_EQ(built.CurrentRow(), ++expectedRow);
                writer.AddBuilt(built.Product());
            }
            EXPECT_EQ(expectedRow, 1300);
            EXPECT_FALSE(built.Next());
            writer.FinishRun(true);
            EXPECT_EQ(writer.ProductsWritten(), written);
            EXPECT_EQ(writer.ProductsSkipped(), skipped);
            for (int n = 0; n < writer.FilesCreated(); ++n) {
                const std::string name = "upload_" + std::to_string(n) + ".sql";
                ASSERT_EQ(ReadFile(threads / name), ReadFile(one / name)) << name;
            }
            EXPECT_EQ(Names(threads.path()), Names(one.path()));
        }
    }
}

// A row that cannot be read: the rows before it come, then its error, on
// every later call too; and a caller that leaves early is not held up.
TEST(BuiltRows, AReadFailureComesAtItsRow) {
    const ColumnMapping mapping(Table());
    const CleaningOptions cleaning;
    const SqlWriterSettings settings;
    for (const int failAt : {1, 512, 513, 700}) {
        SCOPED_TRACE(failAt);
        FailingRows rows(2000, failAt);
        BuiltRows built(rows, mapping, cleaning, settings, RunMode::Interactive);
        for (int j = 1; j < failAt; ++j) {
            ASSERT_TRUE(built.Next()) << j;
            ASSERT_EQ(built.CurrentRow(), j);
            EXPECT_EQ(built.Product().state, BuiltProduct::State::Built);
        }
        EXPECT_THROW(built.Next(), PriceListError);
        EXPECT_THROW(built.Next(), PriceListError);
    }
    FailingRows rows(100000, 0);
    BuiltRows left(rows, mapping, cleaning, settings, RunMode::Interactive, 4);
    ASSERT_TRUE(left.Next());
    EXPECT_NE(left.Product().text.find("a1"), std::string_view::npos);
}

// Rows whose reading hangs (a file on a stalled network share) until the
// run's stop comes.
class HangingRows : public PriceListRows {
public:
    HangingRows(std::stop_token stop, platform::Event& reading)
        : PriceListRows(1000, 3), stop_(std::move(stop)), reading_(reading) {}

protected:
    void LoadRow(int j, std::vector<std::string>& fields) override {
        if (j == 3) {
            reading_.Set();
            platform::Event never;
            never.Wait(stop_);
        }
        fields = {"a" + std::to_string(j), "n", "1"};
    }

private:
    std::stop_token stop_;
    platform::Event& reading_;
};

// A stop ends the caller's wait for the next rows at once, however the
// reading goes.
TEST(BuiltRows, AStopEndsTheWaitForRows) {
    std::stop_source stop;
    platform::Event reading;
    HangingRows rows(stop.get_token(), reading);
    const ColumnMapping mapping(Table());
    const CleaningOptions cleaning;
    const SqlWriterSettings settings;
    BuiltRows built(rows, mapping, cleaning, settings, RunMode::Interactive, 2, stop.get_token());
    std::jthread stopper([&] {
        reading.Wait();
        stop.request_stop();
    });
    EXPECT_THROW(built.Next(), platform::Stopped);
    EXPECT_THROW(built.Next(), platform::Stopped);
}

// A text file that fails to read midway: the failure travels from the
// thread reading the failing part through the pool to the caller, and comes
// after every row before the part.
TEST(BuiltRows, AFileReadFailureComesAtItsRowThroughEveryThread) {
    TempDir dir;
    // Lines of 40 bytes: byte 1 MiB lies inside line 26215.
    std::string text;
    for (int i = 1; i <= 30000; ++i) {
        std::string line = "a" + std::to_string(i) + ";Товар;";
        line = platform::ToCp1251(line);
        line.resize(38, '7');
        text += line + "\r\n";
    }
    testsupport::WriteFile(dir / "price.csv", text);
    // The second read of byte 1 MiB fails (the first pass read it once).
    constexpr off_t kBad = 1 << 20;
    std::atomic<int> reads{0};
    platform::SetReadAheadFault([&](off_t offset, std::size_t size) {
        return offset <= kBad && kBad < offset + static_cast<off_t>(size) && ++reads == 2 ? EIO : 0;
    });
    struct Unhook {
        ~Unhook() { platform::SetReadAheadFault({}); }
    } unhook;
    PriceListOptions o;
    o.InputFile = (dir / "price.csv").string();
    o.NomLastStr = "100000";
    o.Delimiter = ";";
    auto rows = OpenTextPriceList(o);
    // The part that holds the byte fails from its first row on.
    const TextListParts* parts = TextPartsOf(*rows);
    ASSERT_NE(parts, nullptr);
    int failing = 0;
    for (const TextListParts::Part& part : parts->Parts()) {
        if (part.offset <= kBad) failing = part.firstRow;
    }
    ASSERT_GT(failing, 20000);
    ASSERT_LE(failing, 26215);
    const ColumnMapping mapping({{"Артикул", "1"}, {"Наименование", "2"}, {"Цена 1", "3"}});
    const CleaningOptions cleaning;
    const SqlWriterSettings settings;
    BuiltRows built(*rows, mapping, cleaning, settings, RunMode::Interactive, 3);
    for (int j = 1; j < failing; ++j) {
        ASSERT_TRUE(built.Next()) << j;
        ASSERT_EQ(built.CurrentRow(), j);
        ASSERT_EQ(built.Product().state, BuiltProduct::State::Built);
        ASSERT_NE(built.Product().text.find("uid=\"a" + std::to_string(j) + "\","), std::string_view::npos) << j;
    }
    for (int again = 0; again < 2; ++again) {
        try {
            built.Next();
            ADD_FAILURE() << "row " << failing << " built";
        } catch (const PriceListError& e) {
            EXPECT_EQ(std::string(e.what()), "Ошибка чтения файла: " + o.InputFile);
        }
    }
}

// A text list of many parts written by threads that write the files lying
// whole in their parts themselves: the same files, counts, splits and
// file numbers as the writer gives row by row, for every number of products
// a file (a part's edge inside a file, a file a product, none at all), and an
// update, whose rows the threads do not number.
TEST(BuiltRows, ThreadsWritingWholeFilesWriteWhatTheWriterWritesRowByRow) {
    TempDir dir;
    std::string text;
    for (int i = 1; i <= 6000; ++i) {
        const std::string article = i % 997 == 0 ? "" : "A" + std::to_string(i);
        text += article + ";Стул №" + std::to_string(i) + ";\"Описание; \"\"кавычки\"\"\";" + std::to_string(i % 50) +
                "," + std::to_string(i % 10) + ";" + std::to_string(i % 7) + "\r\n";
    }
    testsupport::WriteFile(dir / "price.csv", platform::ToCp1251(text));
    PriceListOptions o;
    o.InputFile = (dir / "price.csv").string();
    o.NomLastStr = "20000";
    const ColumnMapping mapping(Table());
    const CleaningOptions cleaning{"5", RunMode::Interactive};
    for (const bool update : {false, true}) {
        for (const char* perFile : {"1", "7", "100", "0", "100000"}) {
            if (update && std::string(perFile) != "100") continue;
            SCOPED_TRACE(std::string(perFile) + (update ? " update" : " create"));
            SqlWriterSettings settings;
            settings.numTov = perFile;
            settings.updateMode = update;
            TempDir one;
            TempDir threads;
            std::vector<int> splitsOne;
            std::vector<int> splitsThreads;
            int files = 0;
            {
                auto rows = OpenTextPriceList(o);
                SqlWriter writer(one.path(), settings, RunMode::Interactive);
                writer.OnFileSplit([&](int n) { splitsOne.push_back(n); });
                writer.OpenFirstFile();
                std::vector<MappedValue> values;
                while (rows->Next()) {
                    MapCurrentRow(mapping, *rows, cleaning, values);
                    writer.WriteProduct(values);
                }
                writer.FinishRun(true);
                files = writer.FilesCreated();
            }
            auto rows = OpenTextPriceList(o);
            ASSERT_GT(TextPartsOf(*rows)->Parts().size(), 2u);
            SqlWriter writer(threads.path(), settings, RunMode::Interactive);
            writer.OnFileSplit([&](int n) { splitsThreads.push_back(n); });
            writer.OpenFirstFile();
            BuiltRows built(*rows, mapping, cleaning, writer.Settings(), writer.Mode(), 3, {}, &writer.Files());
            int written = 0;
            while (built.Next()) {
                written += built.Product().written;
                writer.AddBuilt(built.Product());
            }
            writer.FinishRun(true);
            EXPECT_EQ(writer.FilesCreated(), files);
            EXPECT_EQ(splitsThreads, splitsOne);
            if (update || std::string(perFile) == "100000") {
                EXPECT_EQ(written, 0);
            } else {
                EXPECT_GT(written, 4500);
            }
            EXPECT_EQ(Names(threads.path()), Names(one.path()));
            for (const std::string& name : Names(one.path())) {
                ASSERT_EQ(ReadFile(threads / name), ReadFile(one / name)) << name;
            }
        }
    }
}

// A whole file that cannot be written fails the run when the products reach
// its end, as a writer's failure does; one given up meanwhile leaves nothing.
TEST(BuiltRows, AWholeFileThatCannotBeWrittenFailsWhereItsProductsEnd) {
    TempDir dir;
    const PriceListOptions o = PlainList(dir.path(), 3000);
    const ColumnMapping mapping(Table());
    const CleaningOptions cleaning;
    SqlWriterSettings settings;
    settings.numTov = "10";
    // The previous run's file 5 is there, a folder where its new one would go.
    TempDir out;
    testsupport::WriteFile(out / "upload_5.sql", "previous");
    fs::create_directories(out / "upload_5.sql.part");
    {
        auto rows = OpenTextPriceList(o);
        SqlWriter writer(out.path(), settings, RunMode::Interactive);
        writer.OpenFirstFile();
        BuiltRows built(*rows, mapping, cleaning, writer.Settings(), writer.Mode(), 2, {}, &writer.Files());
        int row = 0;
        try {
            while (built.Next()) {
                ++row;
                writer.AddBuilt(built.Product());
            }
            ADD_FAILURE() << "written";
        } catch (const SqlWriteError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Не удалось создать файл " + (out / "upload_5.sql").string(), 0), 0u)
                << e.what();
        }
        // Its products were all added: the failure comes as the next file begins.
        EXPECT_EQ(row, 61);
        writer.Abandon();
    }
    fs::remove(out / "upload_5.sql.part");
    EXPECT_EQ(Names(out.path()), (std::vector<std::string>{"upload_5.sql"}));
    EXPECT_EQ(ReadFile(out / "upload_5.sql"), "previous");
}

// A run given up while the threads write whole files (a stop) leaves nothing
// it wrote, also what a thread wrote after the abandon began.
TEST(BuiltRows, AnAbandonWhileThreadsWriteWholeFilesLeavesNothing) {
    TempDir dir;
    const PriceListOptions o = PlainList(dir.path(), 40000);
    const ColumnMapping mapping(Table());
    const CleaningOptions cleaning;
    SqlWriterSettings settings;
    settings.numTov = "3";
    for (const int after : {1, 5000}) {
        TempDir out;
        {
            auto rows = OpenTextPriceList(o);
            SqlWriter writer(out.path(), settings, RunMode::Interactive);
            writer.OpenFirstFile();
            BuiltRows built(*rows, mapping, cleaning, writer.Settings(), writer.Mode(), 4, {}, &writer.Files());
            for (int row = 0; row < after && built.Next(); ++row) writer.AddBuilt(built.Product());
            writer.Abandon();
        }
        EXPECT_TRUE(fs::is_empty(out.path())) << after << ": " << Names(out.path()).size() << " files";
    }
}

// The message a mapping of every row, one after the other, stops with ("" when
// it does not), and the one the threads building parts stop with.
std::pair<std::string, std::string> LongValueMessages(const PriceListOptions& o) {
    const ColumnMapping mapping({{"Артикул", "1"}, {"Наименование", "2"}, {"Цена 1", "3"}});
    const CleaningOptions cleaning;
    std::pair<std::string, std::string> messages;
    try {
        auto rows = OpenTextPriceList(o);
        std::vector<MappedValue> values;
        while (rows->Next()) MapCurrentRow(mapping, *rows, cleaning, values);
    } catch (const PriceListError& e) {
        messages.first = e.what();
    }
    try {
        auto rows = OpenTextPriceList(o);
        EXPECT_NE(TextPartsOf(*rows), nullptr);
        BuiltRows built(*rows, mapping, cleaning, SqlWriterSettings{}, RunMode::Interactive, 2);
        while (built.Next()) {
        }
    } catch (const PriceListError& e) {
        EXPECT_EQ(e.kind(), PriceListError::Kind::TooLong);
        messages.second = e.what();
    }
    return messages;
}

// A value beyond what a run takes stops the threads as it stops the rows'
// reading, at its row: counted in characters, not bytes (UTF-8), and as the
// value is, not as the file holds it (doubled quotes, protected blanks).
TEST(BuiltRows, AValueBeyond1MiBStopsTheThreadsAsItStopsTheRows) {
    TempDir dir;
    const std::string row3 = "Строка 3, поле \"Наименование\" (колонка 2): значение длиннее 1 МиБ.";
    struct Case {
        std::string name;  // the second field of line 3, as the file holds it
        bool utf8;
        std::string message;
    };
    const std::string letters = platform::ToCp1251("Ж");
    const Case cases[] = {
        {std::string(kMaxValueChars, 'x'), false, ""},
        {std::string(kMaxValueChars + 1, 'x'), false, row3},
        {"\"" + std::string(kMaxValueChars - 2, 'x') + "\"\"\"\"\"", false, ""},  // two quotes in it
        {"\"" + std::string(kMaxValueChars - 1, 'x') + "\"\"\"\"\"", false, row3},
        {"x_#" + std::string(kMaxValueChars - 2, 'x'), false, ""},
        {std::string(kMaxValueChars / 2, 'x') + [&] {
             std::string z;
             for (std::size_t i = 0; i < kMaxValueChars / 2; ++i) z += "Ж";
             return z;
         }(),
         true, ""},
        {std::string(kMaxValueChars / 2, 'x') + [&] {
             std::string z;
             for (std::size_t i = 0; i <= kMaxValueChars / 2; ++i) z += "Ж";
             return z;
         }(),
         true, row3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.size());
        const std::string head = c.utf8 ? "\xEF\xBB\xBF" : "";
        testsupport::WriteFile(dir / "price.csv", head + "A;B;C\r\nA-1;" + (c.utf8 ? "Стул" : letters) +
                                                      ";1\r\nA-2;" + c.name + ";2\r\nA-3;x;3\r\n");
        PriceListOptions o;
        o.InputFile = (dir / "price.csv").string();
        o.NomFirstStr = "2";
        const auto [rows, threads] = LongValueMessages(o);
        EXPECT_EQ(rows, c.message);
        EXPECT_EQ(threads, c.message);
    }
}

}  // namespace
}  // namespace kestrel
