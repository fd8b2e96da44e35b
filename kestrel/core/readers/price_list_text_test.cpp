#include "kestrel/core/readers/price_list_text.h"

#include "kestrel/core/readers/price_list_split.h"
#include "platform/files/read_ahead.h"
#include "platform/text/cp1251.h"
#include "platform/text/text.h"
#include "tests/support/kestrel/price_list_reading.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <functional>
#include <map>
#include <random>

namespace kestrel {
namespace {

using testing::ErrorKind;
using testing::ReadAll;
using testing::Workbooks;

class TextPriceListTest : public ::testing::Test {
protected:
    std::filesystem::path Write(const std::string& utf8Text) {
        const auto file = dir_ / "price.csv";
        testsupport::WriteFile(file, platform::ToCp1251(utf8Text));
        return file;
    }
    testsupport::TempDir dir_;
};

TEST_F(TextPriceListTest, RowsBetweenFirstAndLast) {
    std::string text;
    for (int i = 1; i <= 12000; ++i) text += "a" + std::to_string(i) + ";Товар " + std::to_string(i) + ";1\r\n";
    PriceListOptions o;
    o.InputFile = "  " + Write(text).string() + " ";
    o.NomFirstStr = "";
    o.NomLastStr = "";
    auto rows = OpenTextPriceList(o);
    EXPECT_EQ(rows->RowCount(), 10000);
    EXPECT_EQ(rows->ColumnCount(), 50);
    int count = 0;
    std::string lastArticle;
    while (rows->Next()) {
        ++count;
        lastArticle = rows->Field(1);
    }
    EXPECT_EQ(count, 10000);
    EXPECT_EQ(lastArticle, "a10000");

    o.NomFirstStr = "5";
    o.NomLastStr = "7";
    rows = OpenTextPriceList(o);
    EXPECT_EQ(rows->RowCount(), 3);
    ASSERT_TRUE(rows->Next());
    EXPECT_EQ(rows->CurrentRow(), 1);
    EXPECT_EQ(rows->Field(1), "a5");
    EXPECT_EQ(rows->Field(2), "Товар 5");
    ASSERT_TRUE(rows->Next());
    ASSERT_TRUE(rows->Next());
    EXPECT_EQ(rows->Field(1), "a7");
    EXPECT_FALSE(rows->Next());

    // "0" means the same as blank; a last row beyond the default reads on.
    o.NomFirstStr = "0";
    o.NomLastStr = "11000";
    EXPECT_EQ(OpenTextPriceList(o)->RowCount(), 11000);
    // Every row outside the range: nothing.
    o.NomFirstStr = "13000";
    o.NomLastStr = "14000";
    EXPECT_EQ(OpenTextPriceList(o)->RowCount(), 0);
}

TEST_F(TextPriceListTest, LineEndsDelimitersAndShortLines) {
    PriceListOptions o;
    o.InputFile = Write("a;Стул со спинкой;12,50\rb;\"x, y\";7\nc\r\n\r\n;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;last").string();
    auto rows = OpenTextPriceList(o);
    EXPECT_EQ(rows->RowCount(), 5);
    EXPECT_EQ(rows->ColumnCount(), 61);  // the longest line
    const auto all = ReadAll(*rows, 3);
    using F = std::vector<std::string>;
    EXPECT_EQ(all[0], (F{"a", "Стул со спинкой", "12.50"}));
    EXPECT_EQ(all[1], (F{"b", "x. y", "7"}));
    EXPECT_EQ(all[2], (F{"c", "", ""}));
    EXPECT_EQ(all[3], (F{"", "", ""}));
    EXPECT_EQ(all[4], (F{"", "", ""}));

    o.Delimiter = ",";
    o.InputFile = Write("a,\"Стол, большой\",1 250\n").string();
    rows = OpenTextPriceList(o);
    ASSERT_TRUE(rows->Next());
    EXPECT_EQ(rows->Field(2), "Стол, большой");
    EXPECT_EQ(rows->Field(3), "1 250");
    EXPECT_EQ(rows->Field(51), "");  // beyond C
    EXPECT_EQ(rows->Field(0), "");
}

TEST_F(TextPriceListTest, TrimmingByRunMode) {
    PriceListOptions o;
    o.InputFile = Write("  a ;b; c  \n").string();
    auto rows = OpenTextPriceList(o);
    ASSERT_TRUE(rows->Next());
    // Blanks inside the line are protected; only the line's ends are trimmed.
    EXPECT_EQ(rows->Field(1), "a ");
    EXPECT_EQ(rows->Field(3), " c");
    o.mode = RunMode::Scheduled;
    rows = OpenTextPriceList(o);
    ASSERT_TRUE(rows->Next());
    EXPECT_EQ(rows->Field(1), "  a ");
    EXPECT_EQ(rows->Field(3), " c  ");
}

TEST_F(TextPriceListTest, EncodingAndErrors) {
    PriceListOptions o;
    const auto file = dir_ / "utf8.csv";
    testsupport::WriteFile(file, "\xEF\xBB\xBF" "a;Стул\n");
    o.InputFile = file.string();
    auto rows = OpenTextPriceList(o);
    ASSERT_TRUE(rows->Next());
    EXPECT_EQ(rows->Field(1), "a");
    EXPECT_EQ(rows->Field(2), "Стул");

    using K = PriceListError::Kind;
    o.InputFile = (dir_ / "missing.csv").string();
    EXPECT_EQ(ErrorKind([&] { OpenTextPriceList(o); }), K::FileMissing);
    o.InputFile = dir_.path().string();
    EXPECT_EQ(ErrorKind([&] { OpenTextPriceList(o); }), K::FileMissing);
    o.InputFile = file.string();
    o.NomFirstStr = "первая";
    EXPECT_EQ(ErrorKind([&] { OpenTextPriceList(o); }), K::NotAnInteger);
}

// A text file saved as UTF-8 without a byte order mark reads as UTF-8; one
// with a byte that UTF-8 cannot have stays Windows-1251.
TEST_F(TextPriceListTest, Utf8WithoutAByteOrderMark) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string second;  // field 2 of the first row
    };
    const Case cases[] = {
        {"utf-8", "a;Стул «Дуб»\r\nb;Ёлка\r\n", "Стул «Дуб»"},
        {"utf-8 in a later line", "a;chair\r\nb;Ёлка\r\n", "chair"},
        {"windows-1251", platform::ToCp1251("a;Стул\r\nb;Ёлка\r\n"), "Стул"},
        {"one byte not utf-8 in a late line", "a;Стул\r\nb;\xC5\r\n", platform::FromCp1251("Стул")},
        {"plain ascii", "a;chair\r\n", "chair"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir_ / "list.csv";
        testsupport::WriteFile(file, c.bytes);
        PriceListOptions o;
        o.InputFile = file.string();
        auto rows = OpenTextPriceList(o);
        ASSERT_TRUE(rows->Next());
        EXPECT_EQ(rows->Field(2), c.second);
    }
    // The second line of the first case.
    const auto file = dir_ / "list.csv";
    testsupport::WriteFile(file, cases[0].bytes);
    PriceListOptions o;
    o.InputFile = file.string();
    auto rows = OpenTextPriceList(o);
    ASSERT_TRUE(rows->Next());
    ASSERT_TRUE(rows->Next());
    EXPECT_EQ(rows->Field(2), "Ёлка");
}

// What a run needs to know before it writes: the widest line's field count,
// and whether lines after the default last one were left unread.
TEST_F(TextPriceListTest, UsedColumnsAndLinesLeftUnread) {
    const auto file = dir_ / "list.csv";
    testsupport::WriteFile(file, "a;b\r\nc;d;e;f\r\ng\r\n");
    PriceListOptions o;
    o.InputFile = file.string();
    auto rows = OpenTextPriceList(o);
    EXPECT_EQ(rows->UsedColumnCount(), 4);
    EXPECT_EQ(rows->ColumnCount(), kMinTextColumnCount);
    EXPECT_FALSE(rows->LinesLeftUnread());
    o.NomLastStr = "1";
    EXPECT_EQ(OpenTextPriceList(o)->UsedColumnCount(), 2);
    o.NomLastStr = "";

    // Names of several words: their blanks separate no columns (though the
    // column count C, where they do, stays as wide).
    testsupport::WriteFile(file, platform::ToCp1251("A-1;Чайник со свистком 1,5 л;1250\r\n"
                                                    "B-2; Кружка \"Утро в сосновом лесу\" ;99 \r\n"
                                                    "  C-3;Ложка;12;  \r\n"));
    for (const RunMode mode : {RunMode::Interactive, RunMode::Scheduled}) {
        o.mode = mode;
        EXPECT_EQ(OpenTextPriceList(o)->UsedColumnCount(), 4);
    }
    o.mode = RunMode::Interactive;
    testsupport::WriteFile(file, platform::ToCp1251("A-1,Чайник со свистком,1250\r\nB-2,\"Кружка, большая\",99\r\n"));
    o.Delimiter = ",";
    EXPECT_EQ(OpenTextPriceList(o)->UsedColumnCount(), 3);
    o.Delimiter = ";";

    std::string big;
    for (int i = 0; i < kDefaultLastTextLine; ++i) big += "x;y\r\n";
    struct Case {
        const char* name;
        std::string tail;
        std::string last;
        bool unread;
    };
    const Case cases[] = {
        {"exactly the default", "", "", false},
        {"one line more", "z\r\n", "", true},
        {"one line more, last set to 0", "z\r\n", "0", true},
        {"last line set", "z\r\n", "10000", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::WriteFile(file, big + c.tail);
        o.NomLastStr = c.last;
        auto list = OpenTextPriceList(o);
        EXPECT_EQ(list->RowCount(), kDefaultLastTextLine);
        EXPECT_EQ(list->LinesLeftUnread(), c.unread);
    }
}

// The lines of a text by the rule, one at a time: CR LF, LF or a lone CR ends a
// line; the end of the text ends a last line that is not empty.
std::vector<std::string> ReferenceLines(std::string_view bytes) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const char c = bytes[i++];
        if (c != '\r' && c != '\n') {
            line += c;
            continue;
        }
        if (c == '\r' && i < bytes.size() && bytes[i] == '\n') ++i;
        lines.push_back(line);
        line.clear();
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// The lines of a text list read part by part, several readers taking the
// parts in an order of their own: by row number, the line's bytes.
std::map<int, std::string> LinesByParts(const PriceListRows& rows) {
    const TextListParts* parts = TextPartsOf(rows);
    std::map<int, std::string> lines;
    if (parts == nullptr) return lines;
    TextListParts::Reader first(*parts);
    TextListParts::Reader second(*parts);
    const std::size_t count = parts->Parts().size();
    for (std::size_t i = 0; i < count; ++i) {
        // From both ends towards the middle.
        const std::size_t k = i % 2 == 0 ? i / 2 : count - 1 - i / 2;
        (i % 2 == 0 ? first : second).Read(k, [&](int row, std::string_view line) {
            EXPECT_TRUE(lines.emplace(row, std::string(line)).second) << row;
        });
    }
    return lines;
}

// A text of several megabytes read whole against the line-by-line reference:
// every kind of line end, CR LF pairs cut at the likely block sizes, a line
// longer than a block, bytes of the code page's upper half; and read part by
// part, as threads read it, the same lines.
TEST_F(TextPriceListTest, BigTextReadsLikeTheReference) {
    static const std::string_view kPieces[] = {"a", "12", " ", "  ", ";", ",", "\"", "_#", "\t", "\xC0\xFF",
                                               "\x98", "\xB9", "\r", "\n", "\r\n", "\r\n", "\n"};
    std::mt19937 random(11);
    std::string bytes;
    const auto addRandom = [&](std::size_t until) {
        while (bytes.size() < until) bytes += kPieces[random() % std::size(kPieces)];
    };
    for (const std::size_t block : {std::size_t{1} << 16, std::size_t{1} << 20, std::size_t{2} << 20}) {
        addRandom(block - 300);
        bytes += "\r\n";  // a line of its own ends at the block's last byte with CR, LF follows
        bytes += std::string(block - 1 - bytes.size(), 'x');
        bytes += "\r\n";
    }
    bytes += "start;" + std::string(3 << 19, 'y') + ";end\r";  // longer than a block
    addRandom(bytes.size() + 200000);

    const std::vector<std::string> lines = ReferenceLines(bytes);
    const auto file = dir_ / "big.csv";
    testsupport::WriteFile(file, bytes);
    struct Run {
        const char* delimiter;
        RunMode mode;
    } runs[] = {{";", RunMode::Interactive}, {",", RunMode::Scheduled}};
    for (const Run& run : runs) {
        const bool semicolon = std::string(run.delimiter) == ";";
        PriceListOptions o;
        o.InputFile = file.string();
        o.Delimiter = run.delimiter;
        o.mode = run.mode;
        o.NomLastStr = "1000000";
        auto rows = OpenTextPriceList(o);
        std::size_t columns = kMinTextColumnCount;
        for (const std::string& line : lines) {
            columns = std::max(columns, CountCommaTextFields(ConvertDelimitedLine(line, semicolon)));
        }
        const std::map<int, std::string> byParts = LinesByParts(*rows);
        ASSERT_EQ(byParts.size(), lines.size());
        ASSERT_GT(TextPartsOf(*rows)->Parts().size(), 30u);
        for (std::size_t j = 0; j < lines.size(); ++j) ASSERT_EQ(byParts.at(static_cast<int>(j + 1)), lines[j]) << j;
        ASSERT_EQ(rows->RowCount(), static_cast<int>(lines.size()));
        ASSERT_EQ(rows->ColumnCount(), static_cast<int>(columns));
        std::vector<std::string> want;
        for (const std::string& line : lines) {
            ASSERT_TRUE(rows->Next());
            std::string text = ConvertDelimitedLine(platform::FromCp1251(line), semicolon);
            if (run.mode == RunMode::Interactive) text = platform::Trim(text);
            SplitPriceLine(text, want);
            want.resize(std::min<std::size_t>(want.size(), columns));
            for (int n = 1; n <= static_cast<int>(want.size()) + 1; ++n) {
                const std::string expected = n <= static_cast<int>(want.size()) ? want[n - 1] : "";
                ASSERT_EQ(rows->Field(n), expected) << "row " << rows->CurrentRow() << " field " << n;
            }
        }
        EXPECT_FALSE(rows->Next());
        EXPECT_EQ(TextPartsOf(*rows), nullptr);  // its rows are read
    }
}

// What the first pass makes of a file: its counts, its encoding and the rows'
// lines as the parts give them.
struct FirstPass {
    int rows = 0;
    int columns = 0;
    int used = 0;
    bool unread = false;
    bool utf8 = false;
    std::map<int, std::string> lines;
    bool operator==(const FirstPass&) const = default;
};

FirstPass PassOver(const PriceListOptions& o) {
    auto rows = OpenTextPriceList(o);
    return {rows->RowCount(), rows->ColumnCount(), rows->UsedColumnCount(), rows->LinesLeftUnread(),
            TextPartsOf(*rows)->Utf8(), LinesByParts(*rows)};
}

// The first pass looking at pieces of a file by threads finds what it finds
// looking at the lines one after the other: pieces of every size against
// every kind of line end (a CR LF pair cut between two pieces, a piece in
// which no line begins), the first and the last row anywhere, the encoding
// decided by a line far in.
TEST_F(TextPriceListTest, PiecesLookedAtByThreadsGiveWhatLinesOneAfterTheOtherGive) {
    static const std::string_view kPieces[] = {"a", "12", " ", "  ", ";", ",", "_#", "\t", "\"", "\r", "\n", "\r\n",
                                               "\r\n", "\n", "Я", "Ж ", "long field of words "};
    struct Unhook {
        ~Unhook() { SetTextScanPieces(0, 0); }
    } unhook;
    std::mt19937 random(23);
    for (int kind = 0; kind < 4; ++kind) {
        // 0: UTF-8 throughout; 1: UTF-8 but for one Windows-1251 line near
        // the end; 2: a byte order mark; 3: Windows-1251 bytes.
        std::string bytes = kind == 2 ? "\xEF\xBB\xBF" : "";
        while (bytes.size() < 8000) {
            std::string_view piece = kPieces[random() % std::size(kPieces)];
            bytes += kind == 3 && piece == "Я" ? std::string_view("\xDF") : piece;
        }
        if (kind == 1) bytes.insert(bytes.size() - 300, "\r\n\xC0\xFF\r\n");
        const auto file = dir_ / "pieces.csv";
        testsupport::WriteFile(file, bytes);
        for (const char* first : {"", "3"}) {
            for (const char* last : {"", "400", "100000"}) {
                PriceListOptions o;
                o.InputFile = file.string();
                o.NomFirstStr = first;
                o.NomLastStr = last;
                o.mode = random() % 2 ? RunMode::Interactive : RunMode::Scheduled;
                o.Delimiter = random() % 2 ? ";" : ",";
                SetTextScanPieces(1LL << 40, 0);  // one line after the other only
                const FirstPass serial = PassOver(o);
                for (const auto& [serialBytes, pieceBytes] :
                     {std::pair{1LL, 3LL}, {10LL, 50LL}, {100LL, 333LL}, {5LL, 4096LL}, {2000LL, 64LL}}) {
                    SCOPED_TRACE(std::to_string(kind) + " first " + first + " last " + last + " pieces " +
                                 std::to_string(serialBytes) + "/" + std::to_string(pieceBytes));
                    SetTextScanPieces(serialBytes, pieceBytes);
                    const FirstPass pieces = PassOver(o);
                    EXPECT_EQ(pieces.rows, serial.rows);
                    EXPECT_EQ(pieces.columns, serial.columns);
                    EXPECT_EQ(pieces.used, serial.used);
                    EXPECT_EQ(pieces.unread, serial.unread);
                    EXPECT_EQ(pieces.utf8, serial.utf8);
                    EXPECT_TRUE(pieces.lines == serial.lines);
                }
            }
        }
    }
}

// A line too long that a piece finds stops the reading with its number, and
// only when it is a line the run takes.
TEST_F(TextPriceListTest, ALineTooLongInAPieceStopsTheReadingAtIt) {
    struct Unhook {
        ~Unhook() { SetTextScanPieces(0, 0); }
    } unhook;
    const auto file = dir_ / "long.csv";
    {
        std::ofstream out(file, std::ios::binary);
        for (int i = 1; i <= 100; ++i) out << "A-" << i << ";name;" << i << "\r\n";
        const std::string block(1 << 20, 'x');
        for (int i = 0; i < 64; ++i) out << block;
        out << "x\r\nA-102;last;1\r\n";
    }
    SetTextScanPieces(16, 1 << 20);
    PriceListOptions o;
    o.InputFile = file.string();
    o.NomLastStr = "1000";
    try {
        OpenTextPriceList(o);
        ADD_FAILURE() << "read";
    } catch (const PriceListError& e) {
        EXPECT_EQ(e.kind(), PriceListError::Kind::TooLong);
        EXPECT_EQ(std::string(e.what()), "Строка 101 прайс-листа длиннее 64 МиБ.");
    }
    o.NomLastStr = "100";
    auto rows = OpenTextPriceList(o);
    EXPECT_EQ(rows->RowCount(), 100);
    EXPECT_EQ(LinesByParts(*rows).at(100), "A-100;name;100");
}

// Parts begin at the first row taken, after a byte order mark, and end at the
// last; each part's rows are the lines the rows' reading gives.
TEST_F(TextPriceListTest, PartsHoldTheRowsTaken) {
    std::string text = "\xEF\xBB\xBF";
    for (int i = 1; i <= 20000; ++i) text += "u" + std::to_string(i) + ";Товар ✓\r\n";
    const auto file = dir_ / "utf8.csv";
    testsupport::WriteFile(file, text);
    PriceListOptions o;
    o.InputFile = file.string();
    o.NomFirstStr = "3";
    o.NomLastStr = "19000";
    auto rows = OpenTextPriceList(o);
    const TextListParts* parts = TextPartsOf(*rows);
    ASSERT_NE(parts, nullptr);
    EXPECT_TRUE(parts->Utf8());
    EXPECT_TRUE(parts->SemicolonDelimiter());
    EXPECT_EQ(parts->SourceRow(1), 3);
    int next = 1;
    for (const TextListParts::Part& part : parts->Parts()) {
        EXPECT_EQ(part.firstRow, next);
        EXPECT_LE(part.rows, TextListParts::kPartRows);
        next += part.rows;
    }
    EXPECT_EQ(next - 1, rows->RowCount());
    const std::map<int, std::string> lines = LinesByParts(*rows);
    ASSERT_EQ(lines.size(), 18998u);
    EXPECT_EQ(lines.at(1), "u3;Товар ✓");
    EXPECT_EQ(lines.at(18998), "u19000;Товар ✓");
}

// The file fails to read midway, in the reading of the rows (the counting
// before them read it whole): the rows before the failing line come, then
// the failure, and again at every later call.
TEST_F(TextPriceListTest, AReadFailureInTheFileComesAtItsRow) {
    // Lines of 40 bytes: the reader's second block (at 1 MiB) begins inside
    // line 26215.
    std::string text;
    for (int i = 1; i <= 30000; ++i) {
        std::string line = "a" + std::to_string(i) + ";item;";
        line.resize(38, '7');
        text += line + "\r\n";
    }
    std::atomic<int> reads{0};
    platform::SetReadAheadFault(
        [&](off_t offset, std::size_t) { return offset == (1 << 20) && ++reads == 2 ? EIO : 0; });
    struct Unhook {
        ~Unhook() { platform::SetReadAheadFault({}); }
    } unhook;
    for (const RunMode mode : {RunMode::Interactive, RunMode::Scheduled}) {
        reads = 0;
        PriceListOptions o;
        o.InputFile = Write(text).string();
        o.NomLastStr = "100000";
        o.mode = mode;
        auto rows = OpenTextPriceList(o);
        ASSERT_EQ(rows->RowCount(), 30000);
        for (int i = 1; i <= 26214; ++i) {
            ASSERT_TRUE(rows->Next()) << i;
            ASSERT_EQ(rows->Field(1), "a" + std::to_string(i));
        }
        for (int again = 0; again < 2; ++again) {
            try {
                rows->Next();
                ADD_FAILURE() << "row 26215 read";
            } catch (const PriceListError& e) {
                EXPECT_EQ(e.kind(), PriceListError::Kind::FileMissing);
                EXPECT_EQ(std::string(e.what()), "Ошибка чтения файла: " + o.InputFile);
            }
        }
        EXPECT_EQ(reads.load(), 2);
    }
}

TEST(LinePriceList, YmlOfferLines) {
    auto rows = MakeLinePriceList({"17,Стул мягкий,Описание. с точкой,Описание. с точкой,,1250.5,,,,,3"},
                                  kYmlColumnCount, RunMode::Interactive);
    EXPECT_EQ(rows->RowCount(), 1);
    EXPECT_EQ(rows->ColumnCount(), 50);
    ASSERT_TRUE(rows->Next());
    EXPECT_EQ(rows->Field(1), "17");
    EXPECT_EQ(rows->Field(2), "Стул мягкий");
    EXPECT_EQ(rows->Field(5), "");
    EXPECT_EQ(rows->Field(6), "1250.5");
    EXPECT_EQ(rows->Field(11), "3");
    EXPECT_FALSE(rows->Next());
}

}  // namespace
}  // namespace kestrel
