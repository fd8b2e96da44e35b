/*
 * Runs whole imports with fakes in place of the preview window, the FTP delivery, the YML reader
 * and the picture step, and checks how each run ends, what it says and which files it leaves. The
 * fixture gives every test its own folder with a sample list. Settings go through Prepare into a
 * PreparedRun, which DoProcess carries out with a recording reporter and a Steps of plain
 * pointers, so the fakes must outlive that call. Interactive runs are judged by the reporter's
 * events, scheduled ones by its log lines. What is on disk is compared as golden files, as text or
 * as a snapshot taken before the run.
 */
#include "kestrel/core/run/import_run.h"
#include "kestrel/core/readers/input_kind.h"
#include "kestrel/core/readers/price_list_rows.h"
#include "kestrel/core/run/run_checks.h"
#include "kestrel/core/stage/run_messages.h"
#include "kestrel/core/run/run_start.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>

#include "platform/text/cp1251.h"
#include "tests/support/kestrel/fake_steps.h"
#include "tests/support/kestrel/folder_snapshot.h"
#include "tests/support/kestrel/other_disk_folder.h"
#include "tests/support/golden.h"
#include "tests/support/kestrel/recording_reporter.h"
#include "tests/support/kestrel/run_fixtures.h"
#include "tests/support/test_support.h"

namespace kestrel {
namespace {

using testing::DoProcess;
using testing::PrepareVarsAndStart;

namespace fs = std::filesystem;
using testing::RecordingReporter;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// The path lies in the source tree, so a regeneration rewrites the folders that are committed with
// the tests and not copies in the build tree.
fs::path Golden(const std::string& name) { return testsupport::SourceDir() / "kestrel/core/run/testdata" / name; }

// The upload files of a folder, by name.
std::map<std::string, std::string> UploadFiles(const fs::path& folder) {
    // A map sorts by name, so comparing two folders does not depend on the order in which the
    // directory iterator happens to give their entries.
    std::map<std::string, std::string> files;
    // Only the folder's own regular files count: files inside the staging folder are not seen, nor
    // is a folder that merely has a name ending in ".sql". A "tree.sql" does count, as the test is
    // on the extension and not on the "upload_" prefix.
    for (const auto& e : fs::directory_iterator(folder))
        if (e.is_regular_file() && e.path().extension() == ".sql")
            files[e.path().filename().string()] = ReadFile(e.path());
    return files;
}

// Compares the run's files with the golden folder (KIT_REGENERATE_GOLDEN=1
// writes them first, to be looked over before they are committed).
void ExpectGolden(const fs::path& out, const std::string& name) {
    const auto files = UploadFiles(out);
    const fs::path golden = Golden(name);
    if (testsupport::RegeneratingGolden()) {
        // The old folder goes first. If a run now makes two files where it made three, a golden
        // third file left behind would fail the comparison below at once.
        fs::remove_all(golden);
        fs::create_directories(golden);
        for (const auto& [file, bytes] : files) WriteFile(golden / file, bytes);
    }
    // This must come before the golden folder is listed, since the directory iterator throws on a
    // missing folder. An ASSERT in a helper leaves only the helper, so the calling test goes on
    // with its other checks.
    ASSERT_TRUE(fs::is_directory(golden)) << golden;
    // Whole maps are compared, so a missing file, an extra file and a single changed byte each
    // fail.
    EXPECT_EQ(files, UploadFiles(golden));
}

// gtest builds a new fixture object for each test, so no test sees another's output. Within one
// test the folder is shared by all its runs, and a later run therefore meets what an earlier one
// left.
class ImportRunTest : public ::testing::Test {
protected:
    // The output folder and the list are made here and not in the tests. The members used are
    // declared further down, but they are all initialised before this body runs. The sample text
    // is held in UTF-8 and is written to disk in CP1251, so a test that reads an upload file back
    // converts it the other way before comparing Cyrillic text.
    ImportRunTest() {
        fs::create_directories(out_);
        WriteFile(input_, platform::ToCp1251(testing::CsvPriceListUtf8()));
    }

    // Does the preparation alone, so that a test can change the PreparedRun or the disk before it
    // hands the run to DoProcess. It checks with EXPECT because an ASSERT cannot be used in a
    // function that returns a value. After a failed preparation the test therefore goes on with
    // whatever run the result holds.
    PreparedRun Prepare(const KestrelSettings& s, RunMode mode = RunMode::Interactive) {
        PreparationInput in;
        in.mode = mode;
        in.settings = s;
        in.tempFolder = dir_ / "temp";
        // The run gets a pointer to the fixture's clock, which lives until the test ends. It is
        // what makes the time in the expected log lines a constant.
        in.clock = &clock_;
        PreparationResult r = PrepareRun(in);
        EXPECT_TRUE(r.Ok()) << r.report;
        return r.run;
    }

    // The folder must stay declared before the two paths, because members are initialised in the
    // order of their declaration and both paths are built from it.
    TempDir dir_;
    fs::path input_ = dir_ / "price.csv";
    fs::path out_ = dir_ / "out";
    // 5 March 2024, 7:05:09. The log writes it as "05.03.2024 7:05:09": day and month get a
    // leading zero, the hour does not.
    platform::FixedClock clock_{platform::DateTime{2024, 3, 5, 7, 5, 9}};
};

// Delivery by FTP to this machine as the user "shop" (the tests give the FTP
// step).
void DeliverByLocalFtp(KestrelSettings& s) {
    // With this off and an FTP address set, the run hands its files to the FTP step and leaves no
    // upload files in the output folder. A test that uses these settings without giving such a
    // step gets the message of a failed copy.
    s.ImportOrder = false;
    s.FtpAdress = "127.0.0.1";
    s.FtpLogin = "shop";
    s.FtpPassword = "secret";
}

// An event is recorded as its kind, its title and its text with bars between them; a failure has
// no title. The tests compare these strings whole, so a change of wording or of a line break in
// the run's messages has to be made here too.
const std::string kOpenAsk = "ask|Confirm|Формирование sql-файлов завершено.\r\nОткрыть каталог с файлами?";
const std::string kDone = "info|Orvalis|Импорт данных завершен!";
// The ends of a run of the CSV list, which says what became of its price of
// words.
const std::string kCsvOpenAsk = "ask|Confirm|Формирование sql-файлов завершено.\r\n" + testing::kCsvPriceListNote +
                                "\r\nОткрыть каталог с файлами?";
// The note about the rows belongs to the first message that says the run is done. In a local run
// that is the question about the folder, and the closing message stays plain. In an FTP run no
// such question is asked, so the closing message carries the note.
const std::string kCsvDone = kDone + "\r\n" + testing::kCsvPriceListNote;

// A picture step that writes a copy for every article into the run's
// picture folder, as the program's step would.
class CopyingPictures : public testing::NoPictures {
public:
    // The copies go below the root the run passes in, which is its staging folder, so they reach
    // the output folder only if the run commits. The article comes back as the picture's base
    // name, and the counter is raised by the one file written.
    std::vector<std::string> Process(const std::string& article, const fs::path& outputRoot, const fs::path&,
                                     int& copies) override {
        fs::create_directories(outputRoot / "Image01");
        WriteFile(outputRoot / "Image01" / (article + "s.jpg"), "new picture of " + article);
        ++copies;
        return {article};
    }
    // A stop asked once the last picture is made, before the commit.
    bool stopAtTheEnd = false;
    // It still returns true after asking for the stop. The run has to learn of the stop from the
    // reporter, as this step's own result says that all went well.
    bool FinishRun(RunReporter& reporter) override {
        if (stopAtTheEnd) reporter.RequestStop();
        return true;
    }
};

// Goes through PrepareVarsAndStart, which prepares and runs in one call. It returns the result of
// the preparation and not the run's outcome, so the success of the run itself is read from the
// events and the files.
TEST_F(ImportRunTest, CsvPriceListGivesTheGoldenFilesAndOffersTheFolder) {
    RecordingReporter reporter;
    PreparationInput in;
    in.settings = testing::CsvVariant(input_, out_);
    // The blanks around the path must be trimmed before use: the expected "open" event below names
    // the folder without them.
    in.settings.OutFolder = " " + out_.string() + " ";
    in.clock = &clock_;
    const PreparationResult r = PrepareVarsAndStart(in, reporter);
    ASSERT_TRUE(r.Ok()) << r.report;
    ExpectGolden(out_, "csv");
    EXPECT_EQ(reporter.events, (std::vector<std::string>{kCsvOpenAsk, "open|" + out_.string(), kDone}));
    // The sample list has five products, so a bar that has come to its end stands at 5 of 5.
    EXPECT_EQ(reporter.lastPosition, 5);
    EXPECT_EQ(reporter.lastMaximum, 5);
    // The picture folder belongs to the finished output even though this test gives no picture
    // step that writes into it.
    EXPECT_TRUE(fs::is_directory(out_ / "Image01"));

    // Answering No opens nothing.
    RecordingReporter no;
    // The same input runs again over the first run's files. Only the "open" event may be missing:
    // the question and the closing message stay the same whatever the answer is.
    no.answer = false;
    PrepareVarsAndStart(in, no);
    EXPECT_EQ(no.events, (std::vector<std::string>{kCsvOpenAsk, kDone}));
}

// Takes a workbook through the run up to the golden file. The rows are chosen for their cell
// types: a price held as text with blanks and a decimal comma, an article held as a number, and a
// price cell that holds nothing.
TEST_F(ImportRunTest, XlsxPriceListInCapitalsGivesTheGoldenFile) {
    // The extension is in capitals, so the kind of input must be found without regard to case; the
    // check of inputKind below depends on it.
    const fs::path book = dir_ / "price.XLSX";
    const std::string script =
        "import openpyxl,sys\n"
        "wb=openpyxl.Workbook(); ws=wb.active\n"
        "ws.append(['Артикул','Наименование','Цена','Кол-во'])\n"
        "ws.append(['X-1','Стол \"Дуб\"',1500.5,2])\n"
        "ws.append(['X-2','Стул',' 700,25 ',0])\n"
        "ws.append([17,'Полка & крюк',None,5])\n"
        "wb.save(sys.argv[1])\n";
    WriteFile(dir_ / "make.py", script);
    // The workbook is made by openpyxl, so the machine needs /usr/bin/python3 with that module. If
    // either is missing the command's status is not 0 and the test stops here, before a missing
    // workbook could look like a fault of the import.
    ASSERT_EQ(std::system(("/usr/bin/python3 " + (dir_ / "make.py").string() + " " + book.string()).c_str()), 0);

    KestrelSettings s = testing::CsvVariant(book, out_);
    s.NumTov = "100";
    s.StatusSklad = "под заказ";
    s.Valuta = "USD";
    // Entry r - 1 belongs to mapping row r and holds a column number of the list, or nothing if
    // the field is not mapped. Here row 5, the stock, takes column 4 and row 6, the first price,
    // takes column 3. The loop reads kRows entries, so the array must have that many, and its
    // length is not checked against it.
    const char* columns[] = {"1", "2", "", "", "4", "3", "", "", "", "", ""};
    for (int r = 1; r <= ColumnMapSettings::kRows; ++r) s.ColumnMapSettings.SetCell(1, r, columns[r - 1]);
    const PreparedRun run = Prepare(s);
    EXPECT_EQ(run.inputKind, InputKind::Excel);
    RecordingReporter reporter;
    const RunOutcome o = DoProcess(run, reporter);
    EXPECT_EQ(o.end, RunEnd::Completed);
    EXPECT_EQ(o.productsWritten, 3);
    ExpectGolden(out_, "xlsx");
    EXPECT_EQ(reporter.events.back(), kDone);
}

// A range beyond the end of the list is no error: the run completes with no products and still
// delivers its first file.
TEST_F(ImportRunTest, RowsOutsideTheRangeLeaveAnEmptyFirstFile) {
    KestrelSettings s = testing::CsvVariant(input_, out_);
    s.NomFirstStr = "50";
    s.NomLastStr = "60";
    RecordingReporter reporter;
    const RunOutcome o = DoProcess(Prepare(s), reporter);
    EXPECT_EQ(o.productsWritten, 0);
    // The file counter is 1 with no product written, because the first file is there even when
    // nothing goes into it. It replaces the upload files of the run before, so old products are
    // not left to be loaded again.
    EXPECT_EQ(o.fileCounter, 1);
    EXPECT_EQ(UploadFiles(out_), (std::map<std::string, std::string>{{"upload_0.sql", ""}}));
    // The plain question is expected, without the note on the price of words, since the row with
    // that price lies outside the range and was not read.
    EXPECT_EQ(reporter.events, (std::vector<std::string>{kOpenAsk, "open|" + out_.string(), kDone}));
}

// Three workbooks that cannot be imported are each run over a good set of files, with clearing off
// and on. The output folder must come through unchanged, so neither clearing nor replacing may
// begin before the new set is complete.
TEST_F(ImportRunTest, AFailedRunLeavesTheLastGoodFilesAsTheyWere) {
    // A good run: three files of two products.
    KestrelSettings good = testing::CsvVariant(input_, out_);
    RecordingReporter first;
    PreparationInput in;
    in.settings = good;
    in.clock = &clock_;
    ASSERT_TRUE(PrepareVarsAndStart(in, first).Ok());
    // Taken after the good run, so it holds real upload files and the picture folder, not just an
    // empty folder.
    const testing::FolderSnapshot before = testing::SnapshotOf(out_);
    // Five products at two a file make three files: 2 + 2 + 1. Were there none, the comparisons
    // below would prove little.
    ASSERT_EQ(UploadFiles(out_).size(), 3u);

    const fs::path damaged = dir_ / "damaged.xlsx";
    // The first four bytes are the mark of a ZIP entry, and an .xlsx file is a ZIP archive. The
    // file thus looks right at its start and fails only when it is really opened.
    WriteFile(damaged, "PK\x03\x04 not really a workbook");
    const fs::path empty = dir_ / "empty.xlsx";
    WriteFile(dir_ / "make.py",
              "import openpyxl,sys\nwb=openpyxl.Workbook()\nwb.save(sys.argv[1])\n");
    // The workbook is well formed and has a sheet, but no cell in it was ever filled. It differs
    // from the damaged one in that opening it can succeed.
    ASSERT_EQ(std::system(("/usr/bin/python3 " + (dir_ / "make.py").string() + " " + empty.string()).c_str()), 0);
    const fs::path oneSheet = dir_ / "one.xlsx";
    WriteFile(dir_ / "make1.py",
              "import openpyxl,sys\nwb=openpyxl.Workbook(); wb.active.append(['A',1])\nwb.save(sys.argv[1])\n");
    ASSERT_EQ(std::system(("/usr/bin/python3 " + (dir_ / "make1.py").string() + " " + oneSheet.string()).c_str()), 0);

    struct Case {
        const char* name;
        fs::path input;
        std::string sheet;
    };
    const Case cases[] = {
        {"damaged workbook", damaged, "1"},
        {"empty workbook", empty, "1"},
        {"wrong sheet", oneSheet, "3"},
    };
    for (const Case& c : cases) {
        for (const bool clear : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (clear ? ", clearing" : ""));
            KestrelSettings s = good;
            s.InputFile = c.input.string();
            s.NomLista = c.sheet;
            // One of the workbooks has a single row. Reading starts at row 1, so that the missing
            // sheet is what ends the run and not a range that begins below the data.
            s.NomFirstStr = "1";
            s.ClearOutFolder = clear;
            in.settings = s;
            RecordingReporter reporter;
            // The preparation is expected to pass even for these inputs; the trouble appears only
            // when the run reads the workbook.
            EXPECT_TRUE(PrepareVarsAndStart(in, reporter).Ok());
            // One event and no more: no question about the folder and no closing message may
            // follow the error. Either form is taken, since some of these inputs may end as a
            // refusal and others as a failure.
            ASSERT_EQ(reporter.events.size(), 1u);
            EXPECT_TRUE(reporter.events[0].starts_with("failure|") || reporter.events[0].starts_with("error|Error|"))
                << reporter.events[0];
            EXPECT_EQ(testing::SnapshotOf(out_), before);
        }
    }
}

// All five products now fit into one file, while five old files lie in the folder. The old files
// with higher numbers must go too, because a loader that takes the files by number would run them
// after the new one.
TEST_F(ImportRunTest, ACompleteRunReplacesThePreviousSetWhole) {
    // The previous run made more files than this one will.
    for (int n = 0; n < 5; ++n) WriteFile(out_ / ("upload_" + std::to_string(n) + ".sql"), "old");
    KestrelSettings s = testing::CsvVariant(input_, out_);
    s.NumTov = "100";
    RecordingReporter reporter;
    EXPECT_EQ(DoProcess(Prepare(s), reporter).end, RunEnd::Completed);
    const auto files = UploadFiles(out_);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(files.at("upload_0.sql"), "old");
    // Files are written under a temporary ".part" name first; none of those names may be left once
    // the run is complete.
    for (const auto& [name, entry] : testing::SnapshotOf(out_)) EXPECT_FALSE(name.ends_with(".part")) << name;
}

// Compares the mapped price column with the last column the list really uses. Each list is tried
// at its last column, which must work, and one past it, which must be refused, so that a bound
// wrong by one shows on either side.
TEST_F(ImportRunTest, AMappedColumnBeyondTheListIsRefusedBeforeAnythingIsWritten) {
    WriteFile(out_ / "upload_0.sql", "previous");
    // The text list's widest line has five fields (the floor of 50 columns
    // does not count); the workbook's last used column is the fourth.
    const fs::path empty = dir_ / "empty.csv";
    WriteFile(empty, "\r\n\r\n");
    const fs::path text = dir_ / "wide.csv";
    // The first line has four fields and the second five. The last column is therefore 5, which
    // can only be found by looking at more than the first line.
    WriteFile(text, platform::ToCp1251("A-1;Стол;10;2\r\nB-2;Стул;20;1;лишнее\r\n"));
    // Names of several words, four columns: the name's blanks are no columns.
    const fs::path words = dir_ / "words.csv";
    WriteFile(words, platform::ToCp1251("A-1;Стол обеденный раздвижной дубовый;10 500;2\r\n"
                                        "B-2;Стул \"Венский\" с мягким сиденьем;2 000;1\r\n"));
    const fs::path book = dir_ / "price.xlsx";
    WriteFile(dir_ / "make.py",
              "import openpyxl,sys\nwb=openpyxl.Workbook(); ws=wb.active\n"
              "ws.append(['A-1','Стол',10,2])\nwb.save(sys.argv[1])\n");
    ASSERT_EQ(std::system(("/usr/bin/python3 " + (dir_ / "make.py").string() + " " + book.string()).c_str()), 0);
    // One input, the column the price is mapped to, and the message expected for the pair.
    struct Case {
        const char* name;
        fs::path input;
        int priceColumn;
        std::string message;  // empty: the run completes
    };
    const Case cases[] = {
        {"text, last column", text, 5, ""},
        {"text, one past", text, 6, "Поле \"Цена 1\": колонка 6 находится за последней колонкой прайс-листа (5)!"},
        {"text, far past", text, 40, "Поле \"Цена 1\": колонка 40 находится за последней колонкой прайс-листа (5)!"},
        {"multi-word names, last column", words, 4, ""},
        {"multi-word names, one past", words, 5,
         "Поле \"Цена 1\": колонка 5 находится за последней колонкой прайс-листа (4)!"},
        {"workbook, last column", book, 4, ""},
        {"workbook, one past", book, 5, "Поле \"Цена 1\": колонка 5 находится за последней колонкой прайс-листа (4)!"},
        {"empty text", empty, 1, "Прайс-лист не содержит данных: в нём нет ни одной заполненной колонки!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KestrelSettings s = testing::CsvVariant(c.input, out_);
        s.NomFirstStr = "1";
        // An update is run here and not a creation, so these lists need to give no more than an
        // article, a name and a price.
        s.UpdateTov = true;
        s.CreateTov = false;
        const std::string columns[] = {"1", "2", "", "", "", std::to_string(c.priceColumn), "", "", "", "", ""};
        for (int r = 1; r <= ColumnMapSettings::kRows; ++r) s.ColumnMapSettings.SetCell(1, r, columns[r - 1]);
        for (const RunMode mode : {RunMode::Interactive, RunMode::Scheduled}) {
            // Written again for every mode, because a case that completes replaces the file.
            // Without this the next refused run would be compared with the wrong content.
            WriteFile(out_ / "upload_0.sql", "previous");
            RecordingReporter reporter;
            const RunOutcome o = DoProcess(Prepare(s, mode), reporter);
            if (c.message.empty()) {
                EXPECT_EQ(o.end, RunEnd::Completed) << reporter.events.front();
                continue;
            }
            // Refused and not Failed: the column is checked before the writing starts, and an
            // interactive run reports it as an error with a title and not as a failure.
            EXPECT_EQ(o.end, RunEnd::Refused);
            EXPECT_EQ(ReadFile(out_ / "upload_0.sql"), "previous");
            if (mode == RunMode::Interactive) {
                EXPECT_EQ(reporter.events, std::vector<std::string>{"error|Error|" + c.message});
            } else {
                // The log opens with a separator line and the start line, so the reason for the
                // refusal is the third. The two blanks before the text are those that follow the
                // time in a log line.
                ASSERT_GE(reporter.logLines.size(), 3u);
                EXPECT_TRUE(reporter.logLines[2].ends_with("  " + c.message)) << reporter.logLines[2];
            }
        }
    }
}

// Follows two notes, on rows skipped and on lines not read, through the places where a run can say
// them: the question of a local run, the closing message of an FTP run and the log of a scheduled
// run.
TEST_F(ImportRunTest, TheFinalMessageSaysWhatWasLeftOut) {
    // Rows without an article in an update, and a text list longer than the
    // 10000 lines read when no last line is set.
    std::string text = "Артикул;Наименование\r\n;без артикула\r\nA-1;Стол\r\n;тоже без\r\n";
    // The four lines above and 10001 rows from here make 10005 lines, five more than are read. Two
    // of the first four have no article, which is the 2 in the notes expected below.
    for (int i = 4; i < 10005; ++i) text += "Z-" + std::to_string(i) + ";x\r\n";
    WriteFile(input_, platform::ToCp1251(text));
    KestrelSettings s = testing::CsvVariant(input_, out_);
    s.UpdateTov = true;
    s.CreateTov = false;
    s.NomFirstStr = "2";
    s.NomLastStr = "";
    s.NumTov = "100000";
    const char* columns[] = {"1", "2", "", "", "", "", "", "", "", "", ""};
    for (int r = 1; r <= ColumnMapSettings::kRows; ++r) s.ColumnMapSettings.SetCell(1, r, columns[r - 1]);

    // The first message that says the run is done says it: the question
    // whether to open the folder.
    RecordingReporter reporter;
    // Answering No keeps the "open" event out, so that exactly two events are left to compare.
    reporter.answer = false;
    EXPECT_EQ(DoProcess(Prepare(s), reporter).end, RunEnd::Completed);
    EXPECT_EQ(reporter.events,
              (std::vector<std::string>{"ask|Confirm|Формирование sql-файлов завершено.\r\n" + SkippedRowsNote(2) +
                                            "\r\n" + UnreadLinesNote() + "\r\nОткрыть каталог с файлами?",
                                        kDone}));
    // Delivered by FTP, the end message says it.
    KestrelSettings ftp = s;
    // Only the copy of the settings is changed; the scheduled run further down uses the local
    // settings again.
    DeliverByLocalFtp(ftp);
    testing::Steps delivered;
    class Uploads : public testing::NoFtp {
        // Reports success and names no uploaded file. That is enough here, as only the closing
        // message of the run is looked at.
        bool UploadFiles(const PreparedRun&, Kind, std::vector<std::string>&, RunReporter&) override { return true; }
    } uploads;
    delivered.ftp = &uploads;
    RecordingReporter remote;
    EXPECT_EQ(DoProcess(Prepare(ftp), remote, delivered).end, RunEnd::Completed);
    // The whole list of events is this one message: with FTP delivery there is no local folder to
    // offer, so no question comes before it.
    EXPECT_EQ(remote.events, std::vector<std::string>{kDone + "\r\n" + SkippedRowsNote(2) + "\r\n" + UnreadLinesNote()});

    RecordingReporter scheduled;
    EXPECT_EQ(DoProcess(Prepare(s, RunMode::Scheduled), scheduled).end, RunEnd::Completed);
    const auto& log = scheduled.logLines;
    ASSERT_GE(log.size(), 4u);
    // Counted from the end, since the lines before depend on the files written. The last four are
    // the skipped rows, the unread lines, the end line and the separator.
    EXPECT_TRUE(log[log.size() - 4].ends_with("  " + SkippedRowsNote(2))) << log[log.size() - 4];
    EXPECT_TRUE(log[log.size() - 3].ends_with("  " + UnreadLinesNote())) << log[log.size() - 3];

    // A last line set, nothing skipped: no note.
    s.UpdateTov = false;
    s.CreateTov = true;
    s.NomLastStr = "3";
    RecordingReporter plain;
    plain.answer = false;
    DoProcess(Prepare(s), plain);
    EXPECT_EQ(plain.events.back(), kDone);
}


// Pictures: every article gets one base name; copies are counted.
class FakePictures : public testing::NoPictures {
public:
    // One entry for each call, made of the article, the output root and the source folder. The
    // tests read from it both the order of the calls and the folders that were passed.
    std::vector<std::string> calls;
    std::vector<std::string> Process(const std::string& article, const fs::path& outputRoot,
                                     const fs::path& sourceFolder, int& copies) override {
        calls.push_back(article + "|" + outputRoot.string() + "|" + sourceFolder.string());
        // Only A-1 has a picture, and it counts as three copies. For any other article the list
        // comes back empty and the counter is left alone, so statements with and without pictures
        // arise in the same run.
        if (article != "A-1") return {};
        copies += 3;
        return {article};
    }
};

// Checks both directions of the picture step: what the run passes to it for each article, and how
// the names and the number of copies that come back show in the statement and the outcome.
TEST_F(ImportRunTest, PicturesOfEachArticleGoIntoItsStatement) {
    FakePictures pictures;
    testing::Steps hooks;
    hooks.pictures = &pictures;
    RecordingReporter reporter;
    KestrelSettings s = testing::CsvVariant(input_, out_);
    s.PictureFolder = (dir_ / "pictures").string();
    fs::create_directories(s.PictureFolder);
    const RunOutcome o = DoProcess(Prepare(s), reporter, hooks);
    // The copies are written beside the output folder's content until the
    // run completes.
    const std::string staging = (out_ / ".kestrel-new").string();
    // The field after the last bar is empty: for a price list the run passes no source folder of
    // its own. The calls come in the order of the rows.
    EXPECT_EQ(pictures.calls, (std::vector<std::string>{"A-1|" + staging + "|", "B-2|" + staging + "|",
                                                        "C-3|" + staging + "|", "D-4|" + staging + "|",
                                                        "E-5|" + staging + "|"}));
    EXPECT_EQ(o.fileCounter, 3 + 3);  // three upload files, three copies
    // The upload file is in CP1251 and is turned into UTF-8 for the search. The two lines below it
    // look for the name with "s" before the extension in pic_small and for the plain name in the
    // gallery line.
    const std::string first = platform::FromCp1251(ReadFile(out_ / "upload_0.sql"));
    EXPECT_NE(first.find("pic_small=\"/UserFiles/Image/Image01/A-1s.jpg\",\r\n"), std::string::npos);
    EXPECT_NE(first.find("name=\"/UserFiles/Image/Image01/A-1.jpg\";"), std::string::npos);
}

TEST(PictureBaseNames, EndingsRemovedEachNameOnce) {
    // Case is ignored, for Cyrillic too, and the first spelling is the one kept: "a-1s.JPG" falls
    // to A-1 and "чайs.jpg" to "Чай". Only names ending in ".jpg" are shortened, so "c.png" stays
    // whole. "s.jpg" has nothing left without its endings and is dropped. "bolts.jpg" gives
    // "bolt", as a final "s" is taken for the mark of a small picture.
    EXPECT_EQ(PictureBaseNames({"A-1.jpg", "A-1_big.jpg", "a-1s.JPG", "B.JPG", "b_BIG.jpg", "c.png", "s.jpg", "bolts.jpg",
                                "Чай.jpg", "чайs.jpg"}),
              (std::vector<std::string>{"A-1", "B", "c.png", "bolt", "Чай"}));
}

TEST_F(ImportRunTest, PicturesOnlyRunProcessesEachBaseNameOnce) {
    const fs::path pics = dir_ / "pics";
    fs::create_directories(pics);
    // Four files but two products: the first three names all lead to A-1, and the last has its
    // extension in capitals. Hence two calls and a bar that ends at 2.
    for (const char* name : {"A-1.jpg", "A-1s.jpg", "A-1_big.jpg", "B-2.JPG"}) WriteFile(pics / name, "x");
    KestrelSettings s = testing::CsvVariant(input_, out_);
    s.InputFile = "";
    s.PictureFolder = pics.string();
    const PreparedRun run = Prepare(s);
    // The rest means something only for a run that has no price list to read, so the test stops
    // here if the preparation did not choose that kind.
    ASSERT_TRUE(run.picturesOnly);
    FakePictures pictures;
    testing::Steps hooks;
    hooks.pictures = &pictures;
    RecordingReporter reporter;
    EXPECT_EQ(DoProcess(run, reporter, hooks).end, RunEnd::Completed);
    const std::string staging = (out_ / ".kestrel-new").string();
    EXPECT_EQ(pictures.calls, (std::vector<std::string>{"A-1|" + staging + "|", "B-2|" + staging + "|"}));
    EXPECT_EQ(reporter.lastMaximum, 2);
    // A single message with its own title and text; there is no question about sql files, as none
    // were made.
    EXPECT_EQ(reporter.events, std::vector<std::string>{"info|Kestrel|Обработка изображений завершена!"});
    EXPECT_TRUE(UploadFiles(out_).empty());
}

// Stops a run between two rows and checks that its half-written set is dropped and not merged with
// the earlier one. All five products would fit into one file here, so the stop falls while that
// file is still being filled.
TEST_F(ImportRunTest, StopRequestEndsAtTheNextRowAndLeavesThePreviousFiles) {
    KestrelSettings s = testing::CsvVariant(input_, out_);
    s.NumTov = "100";
    // What the last complete run left.
    WriteFile(out_ / "upload_0.sql", "previous 0");
    WriteFile(out_ / "upload_1.sql", "previous 1");
    RecordingReporter reporter;
    reporter.stopAfterSteps = 3;  // the bar's start and two rows
    const RunOutcome o = DoProcess(Prepare(s), reporter);
    EXPECT_EQ(o.end, RunEnd::Stopped);
    // Three steps less the one for the bar's start make two rows, and both were written before the
    // stop was noticed.
    EXPECT_EQ(o.productsWritten, 2);
    EXPECT_TRUE(reporter.events.empty());
    // The stopped run's half is gone; the previous set is whole.
    EXPECT_EQ(ReadFile(out_ / "upload_0.sql"), "previous 0");
    EXPECT_EQ(ReadFile(out_ / "upload_1.sql"), "previous 1");
    // The staging folder must go with the stop, or the half-written file would be left inside the
    // output folder.
    EXPECT_FALSE(fs::exists(out_ / ".kestrel-new"));
}

// Puts a folder where the run's second file is to be written, once the run
// has made its staging folder (a fault that holds for root too).
class FolderInTheWay : public testing::NoPictures {
public:
    // Called for the run before products are written. A file cannot be opened for writing where a
    // folder of the same name stands, and no user's rights change that. Only the second file is
    // blocked, so the first takes its two products and the fault strikes midway through the run.
    void BeginRun(const PreparedRun& run) override {
        // Under its own name and under the temporary one.
        const fs::path staging = fs::path(run.settings.OutFolder) / ".kestrel-new";
        fs::create_directories(staging / "upload_1.sql");
        fs::create_directories(staging / "upload_1.sql.part");
    }
};

// A stop that meets a write which cannot be done is a stop: the unfinished
// files are dropped without being flushed, nothing is reported as failed and
// the previous run's files stay.
TEST_F(ImportRunTest, AStopMeetingAFailedWriteIsAStopNotAFailure) {
    KestrelSettings s = testing::CsvVariant(input_, out_);  // two products a file
    FolderInTheWay fault;
    testing::Steps hooks;
    hooks.pictures = &fault;
    for (const RunMode mode : {RunMode::Interactive, RunMode::Scheduled}) {
        SCOPED_TRACE(mode == RunMode::Interactive ? "interactive" : "scheduled");
        // Both old files are written again for each mode, so that the second pass does not rest on
        // what the first one left.
        WriteFile(out_ / "upload_0.sql", "previous 0");
        WriteFile(out_ / "upload_1.sql", "previous 1");
        RecordingReporter reporter;
        // The bar's start and three rows: the third product opened the second
        // file, whose creation fails on the writer's thread.
        reporter.stopAfterSteps = 4;
        // The failed creation and the request to stop can come in either order, since they arise
        // on different threads. The outcome has to be Stopped in both cases.
        const RunOutcome o = DoProcess(Prepare(s, mode), reporter, hooks);
        EXPECT_EQ(o.end, RunEnd::Stopped);
        EXPECT_TRUE(reporter.events.empty()) << reporter.events.front();
        for (const std::string& line : reporter.logLines) EXPECT_EQ(line.find("Ошибка"), std::string::npos) << line;
        if (mode == RunMode::Scheduled) {
            ASSERT_GE(reporter.logLines.size(), 2u);
            // The end line is written for a stopped run as well. It is the last but one, before
            // the separator, and begins with a carriage return ahead of the time.
            EXPECT_EQ(reporter.logLines[reporter.logLines.size() - 2],
                      "\r05.03.2024 7:05:09  Окончание формирования sql-файлов [Прайс CSV]");
        }
        EXPECT_EQ(ReadFile(out_ / "upload_0.sql"), "previous 0");
        EXPECT_EQ(ReadFile(out_ / "upload_1.sql"), "previous 1");
        EXPECT_FALSE(fs::exists(out_ / ".kestrel-new"));
    }
    // Without the stop the same write is a failure, with its message.
    RecordingReporter failed;
    // The same settings and the same fault, now with a reporter that asks for no stop. This shows
    // that the fault is real and that the passes above did not simply miss it.
    EXPECT_EQ(DoProcess(Prepare(s), failed, hooks).end, RunEnd::Failed);
    ASSERT_EQ(failed.events.size(), 1u);
    // Only the beginning is compared: the message may go on with ".part" or with the system's
    // reason, which differs between machines.
    EXPECT_TRUE(failed.events[0].starts_with("failure|Не удалось создать файл " +
                                             (out_ / ".kestrel-new" / "upload_1.sql").string()))
        << failed.events[0];
    EXPECT_EQ(ReadFile(out_ / "upload_0.sql"), "previous 0");
    EXPECT_FALSE(fs::exists(out_ / ".kestrel-new"));
}

// Compares the complete log of a good scheduled run, so a line added, dropped or moved shows here.
// The carriage return stands before the time in two of the lines, and the row note comes between
// the number of files copied and the end line.
TEST_F(ImportRunTest, ScheduledRunWritesItsLogLines) {
    KestrelSettings s = testing::CsvVariant(input_, out_);
    RecordingReporter reporter;
    const RunOutcome o = DoProcess(Prepare(s, RunMode::Scheduled), reporter);
    EXPECT_EQ(o.end, RunEnd::Completed);
    const std::string t = "05.03.2024 7:05:09";
    EXPECT_EQ(reporter.logLines, (std::vector<std::string>{
                                     t + "  =================================================",
                                     t + "  Начало формирования sql-файлов [Прайс CSV]",
                                     t + "  Записан файл upload_0.sql!",
                                     t + "  Записан файл upload_1.sql!",
                                     t + "  Записан файл upload_2.sql!",
                                     "\r" + t + "  В локальную папку скопировано 3 файлов!",
                                     t + "  " + testing::kCsvPriceListNote,
                                     "\r" + t + "  Окончание формирования sql-файлов [Прайс CSV]",
                                     t + "  =================================================",
                                 }));
    // What an interactive run puts into a window goes to the log here. A scheduled run has nobody
    // to answer a question, so not even the one about the folder may be asked.
    EXPECT_TRUE(reporter.events.empty());
    // Untrimmed values, and gallery lines apart: the statements differ from
    // the interactive run's only where the rules say so.
    EXPECT_EQ(UploadFiles(out_).size(), 3u);
}

// A scheduled run stopped once its files are written, before they are kept:
// its log names none of them (none is there) and says that it kept none.
TEST_F(ImportRunTest, AStoppedScheduledRunNamesNoFileAndSaysItKeptNone) {
    KestrelSettings s = testing::CsvVariant(input_, out_);
    WriteFile(out_ / "upload_0.sql", "previous 0");
    CopyingPictures stopping;
    // The request comes from the picture step's last call, after the final row. It is the latest
    // point a fake can reach before the files are moved into place.
    stopping.stopAtTheEnd = true;
    testing::Steps hooks;
    hooks.pictures = &stopping;
    RecordingReporter reporter;
    EXPECT_EQ(DoProcess(Prepare(s, RunMode::Scheduled), reporter, hooks).end, RunEnd::Stopped);
    const std::string t = "05.03.2024 7:05:09";
    // The lines naming the written files are absent although the files had been written to
    // staging. They can therefore be logged only once it is known that the files are kept.
    EXPECT_EQ(reporter.logLines, (std::vector<std::string>{
                                     t + "  =================================================",
                                     t + "  Начало формирования sql-файлов [Прайс CSV]",
                                     t + "  Выполнение остановлено, новые файлы не сохранены!",
                                     "\r" + t + "  Окончание формирования sql-файлов [Прайс CSV]",
                                     t + "  =================================================",
                                 }));
    // The old set is one file and the stopped run would have made three, so any file moved over
    // before the stop would show in this map.
    EXPECT_EQ(UploadFiles(out_), (std::map<std::string, std::string>{{"upload_0.sql", "previous 0"}}));
}

// Gives the run three kinds of trouble: settings that are not numbers, a file where a folder is
// needed and a list that is gone. Each must end as Failed with one message.
TEST_F(ImportRunTest, ErrorsStopTheRunWithTheirMessage) {
    struct Case {
        const char* name;
        // Changes fresh settings in one place, so that a case has one fault and does not inherit
        // that of the case before.
        std::function<void(KestrelSettings&)> change;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"products per file", [](KestrelSettings& s) { s.NumTov = "много"; }, "Количество товаров в файле: «много» не является целым числом!"},
        {"column number", [](KestrelSettings& s) { s.ColumnMapSettings.SetCell(1, 2, "B"); },
         "Таблица соответствий, поле \"Наименование\": «B» не является целым числом!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KestrelSettings s = testing::CsvVariant(input_, out_);
        c.change(s);
        RecordingReporter reporter;
        // Prepare accepts these values; they are turned into numbers only during the run, which is
        // why they come back as a failure of the run and not in the report of the preparation.
        const RunOutcome o = DoProcess(Prepare(s), reporter);
        EXPECT_EQ(o.end, RunEnd::Failed);
        EXPECT_EQ(reporter.events, std::vector<std::string>{"failure|" + c.message});
    }
    // A file where the picture folder should be made: said in Russian, with
    // the path and the system's reason.
    {
        // The name is that of the picture folder the run has to make, and a folder cannot be made
        // where a file stands.
        WriteFile(out_ / "Image01", "a file");
        RecordingReporter reporter;
        EXPECT_EQ(DoProcess(Prepare(testing::CsvVariant(input_, out_)), reporter).end, RunEnd::Failed);
        ASSERT_EQ(reporter.events.size(), 1u);
        EXPECT_TRUE(reporter.events[0].starts_with("failure|Ошибка работы с файлом или папкой \"" +
                                                   (out_ / "Image01").string() + "\": "))
            << reporter.events[0];
        // The standard library's exception text begins with these English words. Their absence
        // shows that the message was built from the path and the system's reason and not copied
        // from the exception.
        EXPECT_EQ(reporter.events[0].find("filesystem error"), std::string::npos);
        // Taken away again, or the next run would fail over this file and not over its missing
        // price list.
        fs::remove(out_ / "Image01");
    }
    // The price list vanished after the preparation.
    const PreparedRun run = Prepare(testing::CsvVariant(input_, out_));
    // Removed between the two calls, so the preparation still saw the file and the run itself
    // meets its absence.
    fs::remove(input_);
    RecordingReporter reporter;
    EXPECT_EQ(DoProcess(run, reporter).end, RunEnd::Failed);
    ASSERT_EQ(reporter.events.size(), 1u);
    // A search backwards that may start only at position 0, so it gives 0 just when the text
    // begins with this prefix.
    EXPECT_EQ(reporter.events[0].rfind("failure|", 0), 0u);
}

TEST_F(ImportRunTest, UnknownInputKindIsRefused) {
    PreparedRun run = Prepare(testing::CsvVariant(input_, out_));
    // The kind is overwritten after the preparation, which makes the run judge the field itself.
    // The refusal comes before any upload file is written.
    run.inputKind = InputKind::Other;
    RecordingReporter reporter;
    EXPECT_EQ(DoProcess(run, reporter).end, RunEnd::Refused);
    EXPECT_EQ(reporter.events, std::vector<std::string>{"error|Error|Неверный формат входного файла!"});
    EXPECT_TRUE(UploadFiles(out_).empty());
}

// A preview that unmarks, corrects or cancels.
class FakePreview : public PreviewWindow {
public:
    // The answer of the window. With false the run has to end as Cancelled, whatever the grid
    // holds.
    bool confirm = true;
    // Rows are counted as in the grid, where row 0 is the heading and the first product is row 1.
    // The columns of a correction are also the grid's, with the mark in column 0.
    std::vector<int> unmark;
    std::map<std::pair<int, int>, std::string> corrections;  // (row, column) -> text

    // Leaves the grid with a heading row and a mark column. The heading row is not marked, so a
    // reader of the marks does not take it for a product.
    void Reset() override {
        titles_ = {"Пометка"};
        cells_.assign(1, std::vector<std::string>(2));
        marks_.assign(1, false);
        titles_.resize(2);
    }
    void SetColumnTitle(int column, const std::string& title) override {
        if (column >= static_cast<int>(titles_.size())) titles_.resize(column + 1);
        titles_[column] = title;
    }
    // The field index starts at 0 and the mark takes column 0, so field 4 is stored in column 5.
    // The grid grows to fit: a row that has two cells gets six for that field. The new cells
    // between stay empty.
    void SetCell(int row, int fieldIndex, const std::string& text) override {
        if (row >= static_cast<int>(cells_.size())) {
            cells_.resize(row + 1);
            marks_.resize(row + 1, false);
        }
        auto& r = cells_[row];
        if (fieldIndex + 1 >= static_cast<int>(r.size())) r.resize(fieldIndex + 2);
        r[fieldIndex + 1] = text;
        // Filling any cell marks its row, so all rows start out chosen. Rows can be unmarked only
        // afterwards, which is why the test's list is applied in ShowModal.
        marks_[row] = true;
    }
    // Plays the user: takes away marks, overwrites cells and then answers. The rows and columns
    // named by a test must have been filled by then, since the indexes are not checked. The edits
    // are made even when the answer is a cancel.
    bool ShowModal() override {
        for (int row : unmark) marks_[row] = false;
        for (const auto& [at, text] : corrections) cells_[at.first][at.second] = text;
        return confirm;
    }
    int RowCount() const override { return static_cast<int>(cells_.size()); }
    int ColumnCount() const override { return static_cast<int>(titles_.size()); }
    std::string ColumnTitle(int column) const override { return titles_[column]; }
    std::string Cell(int row, int column) const override {
        const auto& r = cells_[row];
        // Rows grow one by one and need not be equally long. A column past the end of a row reads
        // as empty and not outside the vector.
        return column < static_cast<int>(r.size()) ? r[column] : std::string();
    }
    bool Marked(int row) const override { return marks_[row]; }

private:
    std::vector<std::string> titles_;
    // Cells and marks share the row index, so the two vectors have to be resized together.
    std::vector<std::vector<std::string>> cells_;
    std::vector<bool> marks_;
};

// An update leaves a price whose cell is blank as the store has it; the end
// says how many rows kept a price or got 0 from a text, with their numbers
// (the first ten), in the window and in the log.
TEST_F(ImportRunTest, AnUpdateSaysWhichRowsKeptTheirPrice) {
    std::string text = "Артикул;Наименование;Цена;Цена опт\r\n"
                       "A-1;Чайник со свистком;;900\r\n"
                       "B-2;Кружка с блюдцем;по запросу;100\r\n"
                       "C-3;Ложка чайная;15;\r\n";
    for (int i = 5; i <= 16; ++i) text += "Z-" + std::to_string(i) + ";Товар номер " + std::to_string(i) + ";;1\r\n";
    WriteFile(input_, platform::ToCp1251(text));
    KestrelSettings s = testing::CsvVariant(input_, out_);
    s.UpdateTov = true;
    s.CreateTov = false;
    s.NumTov = "1000";
    // Mapping rows 6 and 7 are the two prices, from columns 3 and 4 of the list. With both mapped,
    // a row can keep one price and set the other.
    const char* columns[] = {"1", "2", "", "", "", "3", "4", "", "", "", ""};
    for (int r = 1; r <= ColumnMapSettings::kRows; ++r) s.ColumnMapSettings.SetCell(1, r, columns[r - 1]);
    const std::string kept = "Строк с пустой ценой, цена на сайте оставлена прежней: 14 (строки 2, 4, 5, 6, 7, 8, 9, "
                             "10, 11, 12, ...).";
    const std::string zero = "Строк с ценой не числом, записана цена 0: 1 (строки 3).";
    // The note takes the full count and the first ten numbers apart from each other. As 14 is more
    // than ten, the list ends in dots; the other note has one row for its count of one and gets
    // none.
    EXPECT_EQ(KeptPricesNote(14, {2, 4, 5, 6, 7, 8, 9, 10, 11, 12}), kept);
    EXPECT_EQ(ZeroPricesNote(1, {3}), zero);

    RecordingReporter reporter;
    reporter.answer = false;
    ASSERT_EQ(DoProcess(Prepare(s), reporter).end, RunEnd::Completed);
    EXPECT_EQ(reporter.events,
              (std::vector<std::string>{"ask|Confirm|Формирование sql-файлов завершено.\r\n" + kept + "\r\n" + zero +
                                            "\r\nОткрыть каталог с файлами?",
                                        kDone}));
    const std::string file = platform::FromCp1251(ReadFile(out_ / "upload_0.sql"));
    // A kept price is left out; one that closes the statement leaves the
    // where clause to close it.
    EXPECT_NE(file.find("UPDATE `orvalis_products` SET\r\nname=\"Чайник со свистком\",\r\ncategory=\"5\",\r\n"
                        "baseinputvaluta=@currencyID,\r\nprice2=\"900\" where uid=\"A-1\";"),
              std::string::npos)
        << file;
    EXPECT_NE(file.find("UPDATE `orvalis_products` SET\r\nname=\"Ложка чайная\",\r\nprice=\"15\",\r\ncategory=\"5\",\r\n"
                        "baseinputvaluta=@currencyID\r\nwhere uid=\"C-3\";"),
              std::string::npos)
        << file;
    EXPECT_NE(file.find("price=\"0\""), std::string::npos);

    RecordingReporter scheduled;
    ASSERT_EQ(DoProcess(Prepare(s, RunMode::Scheduled), scheduled).end, RunEnd::Completed);
    const auto& log = scheduled.logLines;
    ASSERT_GE(log.size(), 4u);
    // After the two notes come the end line and the separator, which puts them at the fourth and
    // third place from the end.
    EXPECT_TRUE(log[log.size() - 4].ends_with("  " + kept)) << log[log.size() - 4];
    EXPECT_TRUE(log[log.size() - 3].ends_with("  " + zero)) << log[log.size() - 3];

    // The preview shows a kept price blank, and writes it so.
    s.ReadBefore = true;
    // The grid has a column only for each mapped field, after that of the marks. With article,
    // name and two prices the first price is therefore in column 3, and not at the number of its
    // mapping row.
    FakePreview preview;
    testing::Steps hooks;
    hooks.preview = &preview;
    RecordingReporter previewed;
    previewed.answer = false;
    ASSERT_EQ(DoProcess(Prepare(s), previewed, hooks).end, RunEnd::Completed);
    EXPECT_EQ(preview.Cell(1, 3), "");  // A-1's price
    EXPECT_EQ(preview.Cell(2, 3), "0");
    // The direct run and the one through the grid must count the same rows, although the second
    // reads its values back as text. A blank cell must thus still mean "keep", and the 0 shown for
    // words must still count as words.
    EXPECT_EQ(previewed.events.front(), reporter.events.front());
}

TEST_F(ImportRunTest, PreviewWritesTheMarkedRowsAsCorrected) {
    KestrelSettings s = testing::CsvVariant(input_, out_);
    s.ReadBefore = true;
    s.NumTov = "100";
    FakePreview preview;
    // Rows 2 and 4 of the grid are B-2 and D-4, so three of the five products are left to write.
    preview.unmark = {2, 4};
    preview.corrections[{3, 5}] = " 1 000,5 ";  // Цена 1 of C-3
    testing::Steps hooks;
    hooks.preview = &preview;
    RecordingReporter reporter;
    const RunOutcome o = DoProcess(Prepare(s), reporter, hooks);
    EXPECT_EQ(o.productsWritten, 3);
    // Six mapped fields and the column of the marks. The titles checked below lie one place after
    // their field, for the same reason.
    EXPECT_EQ(preview.ColumnCount(), 7);
    EXPECT_EQ(preview.ColumnTitle(5), "Цена 1");
    EXPECT_EQ(preview.ColumnTitle(6), "ID категории");
    const std::string file = platform::FromCp1251(ReadFile(out_ / "upload_0.sql"));
    EXPECT_EQ(file.find("B-2"), std::string::npos);
    EXPECT_EQ(file.find("D-4"), std::string::npos);
    // The correction " 1 000,5 " must end up as 1000.5: a cell changed by the user goes through
    // the same clean-up of blanks and decimal comma as a price from the list.
    EXPECT_NE(file.find("uid=\"C-3\",\r\nname=\"Ложка\",\r\ndescription=\"\",\r\nitems=\"10\",\r\nprice=\"1000.5\",\r\n"),
              std::string::npos)
        << file;
    EXPECT_NE(file.find("enabled='0'"), std::string::npos);
    EXPECT_EQ(reporter.events.back(), kDone);

    // Every row unmarked: the stock status alone.
    preview.unmark = {1, 2, 3, 4, 5};
    // The old correction would otherwise be applied again when the window is shown for the second
    // time.
    preview.corrections.clear();
    DoProcess(Prepare(s), reporter, hooks);
    // With no product chosen the run still completes and the file is compared whole: the two
    // statements that set the status from the stock are all that is in it.
    EXPECT_EQ(ReadFile(out_ / "upload_0.sql"),
              "update orvalis_products set enabled='0' where items<1;\r\n"
              "update orvalis_products set enabled='1', sklad='0'  where items>0;\r\n");

    // Cancelled: no file written, and nothing said of the earlier run's.
    fs::remove(out_ / "upload_0.sql");
    // The upload file was removed just above, so the empty folder found after this run shows that
    // the cancelled run wrote none itself.
    preview.confirm = false;
    RecordingReporter cancelled;
    EXPECT_EQ(DoProcess(Prepare(s), cancelled, hooks).end, RunEnd::Cancelled);
    EXPECT_TRUE(UploadFiles(out_).empty());
    EXPECT_EQ(cancelled.events, std::vector<std::string>{"info|Orvalis|Импорт отменён: sql-файлы не записаны."});
}

// FTP delivery that records its calls and answers as told.
class FakeFtp : public FtpDelivery {
public:
    // The two answers are set apart, so a test can let the upload of the sql files or that of the
    // pictures fail alone.
    bool sqlOk = true;
    bool picturesOk = true;
    std::vector<std::string> calls;
    // Takes the sql files from the staging folder and gives each a name with "x" in front, so a
    // test can see that the loader gets the names from the server and not the local ones. The list
    // is filled even when the answer is a failure, as if some files had got across before it.
    bool UploadFiles(const PreparedRun& run, Kind kind, std::vector<std::string>& uploaded, RunReporter&) override {
        calls.push_back(kind == Kind::Sql ? "sql" : "pictures");
        if (kind == Kind::Sql) {
            for (const auto& e : fs::directory_iterator(run.stagingFolder))
                if (e.path().extension() == ".sql") uploaded.push_back("x" + e.path().filename().string());
            // The directory iterator gives no fixed order, and the loader's line in the recorded
            // calls is compared as text.
            std::sort(uploaded.begin(), uploaded.end());
            return sqlOk;
        }
        return picturesOk;
    }
    void RunSiteLoader(const PreparedRun&, const std::vector<std::string>& uploaded, RunReporter&) override {
        std::string line = "loader";
        for (const auto& u : uploaded) line += " " + u;
        calls.push_back(line);
    }
    bool Failed() const override { return false; }
    // Only the number is kept; that the names are the right ones can be seen from the loader's
    // call before it.
    void DeleteUploadedFiles(const PreparedRun&, const std::vector<std::string>& uploaded, RunReporter&) override {
        calls.push_back("delete " + std::to_string(uploaded.size()));
    }
};

// The status text names the stage that runs: reading, writing the files, the
// pictures, the delivery and the store's loading.
TEST_F(ImportRunTest, TheStatusNamesTheStageThatRuns) {
    KestrelSettings s = testing::CsvVariant(input_, out_);
    s.PictureFolder = (dir_ / "pictures").string();
    fs::create_directories(s.PictureFolder);
    RecordingReporter local;
    ASSERT_EQ(DoProcess(Prepare(s), local).end, RunEnd::Completed);
    // A local run has three stages, and each is named once and in order, not once for every row.
    EXPECT_EQ(local.statuses,
              (std::vector<std::string>{"Чтение прайс-листа...", "Запись sql-файлов...", "Обработка изображений..."}));

    DeliverByLocalFtp(s);
    FakeFtp ftp;
    testing::Steps hooks;
    hooks.ftp = &ftp;
    RecordingReporter remote;
    ASSERT_EQ(DoProcess(Prepare(s), remote, hooks).end, RunEnd::Completed);
    // FTP delivery adds the copying and the loading after the same three stages; these show only
    // that the steps were reached, as the fake does no transfer.
    EXPECT_EQ(remote.statuses, (std::vector<std::string>{"Чтение прайс-листа...", "Запись sql-файлов...",
                                                         "Обработка изображений...", "Копирование файлов на ftp...",
                                                         "Загрузка данных на сайте..."}));
}

TEST_F(ImportRunTest, FtpDeliveryUploadsRunsTheLoaderAndCleansUp) {
    KestrelSettings s = testing::CsvVariant(input_, out_);
    DeliverByLocalFtp(s);
    // Five products at three a file make two files, which are the two names the loader gets and
    // the 2 in the delete call.
    s.NumTov = "3";

    FakeFtp ftp;
    testing::Steps hooks;
    hooks.ftp = &ftp;
    RecordingReporter reporter;
    // Kept in a variable, since the staging folder of an FTP run is known only from the
    // PreparedRun and is looked at after the run.
    const PreparedRun run = Prepare(s);
    EXPECT_EQ(DoProcess(run, reporter, hooks).end, RunEnd::Completed);
    // For FTP the files stay in the staging folder after the run and the output folder gets none.
    EXPECT_TRUE(fs::exists(run.stagingFolder / "upload_1.sql"));
    EXPECT_TRUE(UploadFiles(out_).empty());
    // The order matters: the loader can only run files that have arrived, and they may be deleted
    // only after it has used them.
    EXPECT_EQ(ftp.calls,
              (std::vector<std::string>{"sql", "pictures", "loader xupload_0.sql xupload_1.sql", "delete 2"}));
    EXPECT_EQ(reporter.events, std::vector<std::string>{kCsvDone});

    // A failed SQL upload: no pictures, the message, and the loader still runs
    // for what did get there.
    ftp.calls.clear();
    ftp.sqlOk = false;
    RecordingReporter failed;
    DoProcess(Prepare(s), failed, hooks);
    // No pictures follow a failed sql upload, but the loader and the deletion still take the names
    // that were reported.
    EXPECT_EQ(ftp.calls, (std::vector<std::string>{"sql", "loader xupload_0.sql xupload_1.sql", "delete 2"}));
    // The run goes on after the error, so the closing message with its note follows it.
    EXPECT_EQ(failed.events,
              (std::vector<std::string>{"error|Error|Неудачная попытка копирования файлов на ftp!", kCsvDone}));

    // Scheduled: the outcome goes to the log.
    ftp.sqlOk = true;
    ftp.picturesOk = false;
    RecordingReporter scheduled;
    DoProcess(Prepare(s, RunMode::Scheduled), scheduled, hooks);
    ASSERT_GE(scheduled.logLines.size(), 4u);
    // The fourth line from the end: after it come the note on the price of words, the end line and
    // the separator.
    EXPECT_EQ(scheduled.logLines[scheduled.logLines.size() - 4],
              "\r05.03.2024 7:05:09  Неудачная попытка копирования файлов изображений на ftp!");

    // No FTP step available: the upload counts as failed.
    RecordingReporter none;
    // No steps are passed, so this run has to end with the same message as a delivery that
    // answered false.
    DoProcess(Prepare(s), none);
    EXPECT_EQ(none.events,
              (std::vector<std::string>{"error|Error|Неудачная попытка копирования файлов на ftp!", kCsvDone}));
}

class FakeYml : public YmlCatalogue {
public:
    // What the run asked the reader for, kept so that a test can check the address built from the
    // settings.
    std::string source;
    fs::path pictures;
    std::vector<YmlOffer> offers = {{"Y-1", "Сервиз", "Белый", "2500.00", "7", {}}};
    bool result = true;
    // After each offer: what the picture step had been asked by then.
    FakePictures* watched = nullptr;
    // One number for each offer: how many picture calls had been made when the callback for that
    // offer returned.
    std::vector<std::size_t> picturesAsked;
    // The run is asked to stop after this many offers.
    testing::RecordingReporter* stopping = nullptr;
    // Gives the categories first, then each offer through the callback, as a reader that works
    // through a catalogue piece by piece. The offers are handed over even if the answer will be
    // false, so a run that fails here has already received data it must not keep.
    bool Parse(const PreparedRun&, const std::string& src, const std::function<void(YmlOffer&)>& offer,
               std::vector<YmlCategory>& categories, RunReporter&) override {
        source = src;
        categories = {{"7", "Посуда", "0"}};
        // Copied on purpose: the callback takes a reference it may write to, and the test's own
        // offers must stay the same for a second run.
        for (YmlOffer o : offers) {
            offer(o);
            if (watched) picturesAsked.push_back(watched->calls.size());
        }
        // The stop is asked for only after the last offer. The answer is false as for an
        // unreadable catalogue, so the run can tell the two endings apart only by asking the
        // reporter.
        if (stopping) {
            stopping->stopAfterSteps = 0;
            return false;
        }
        return result;
    }
    fs::path PictureFolder() const override { return pictures; }
};

TEST_F(ImportRunTest, YmlCatalogueAsksFirstThenWritesTreeAndProducts) {
    KestrelSettings s = testing::CsvVariant(input_, out_);
    // The address ends in a slash and the password has blanks around it. The source checked below
    // shows both cleaned: the slash is gone and the trimmed password follows as the "pas"
    // parameter.
    s.InputFile = "http://shop.example.org/yml/";
    s.PassYML = " tajna ";
    s.CreateCatelogs = true;
    FakeYml yml;
    yml.pictures = dir_ / "ymlpics";
    FakePictures pictures;
    testing::Steps hooks;
    hooks.yml = &yml;
    hooks.pictures = &pictures;

    RecordingReporter no;
    no.answer = false;
    EXPECT_EQ(DoProcess(Prepare(s), no, hooks).end, RunEnd::Refused);
    // The question is the only event. Answering No ends the run before the catalogue is used, and
    // no further message explains what the user has just chosen.
    EXPECT_EQ(no.events.size(), 1u);
    EXPECT_TRUE(UploadFiles(out_).empty());

    RecordingReporter yes;
    EXPECT_EQ(DoProcess(Prepare(s), yes, hooks).end, RunEnd::Completed);
    EXPECT_EQ(yml.source, "http://shop.example.org/yml?pas=tajna");
    // Unlike a run of a price list, this one passes a source folder: the one in which the reader
    // put the catalogue's pictures.
    EXPECT_EQ(pictures.calls,
              std::vector<std::string>{"Y-1|" + (out_ / ".kestrel-new").string() + "|" + yml.pictures.string()});
    // The categories go into a file of their own, and the product below refers to the same number
    // 7.
    const std::string tree = platform::FromCp1251(ReadFile(out_ / "tree.sql"));
    EXPECT_NE(tree.find("name=\"Посуда\""), std::string::npos);
    const std::string file = platform::FromCp1251(ReadFile(out_ / "upload_0.sql"));
    EXPECT_NE(file.find("uid=\"Y-1\""), std::string::npos);
    EXPECT_NE(file.find("category=\"7\""), std::string::npos);
}

TEST_F(ImportRunTest, YmlOffersAreRecordsStreamedToTheWriter) {
    KestrelSettings s = testing::CsvVariant(input_, out_);
    s.InputFile = (dir_ / "catalog.xml").string();
    // The fake reader never opens this file; what counts as its content is the list of offers
    // below.
    testsupport::WriteFile(dir_ / "catalog.xml", "<yml_catalog/>");
    s.CreateCatelogs = true;
    FakeYml yml;
    // A tab, a leading quote and a comma inside fields stay in their fields.
    yml.offers = {{"Y-1", "\"Boots\tred", "Warm, dry", "100", "7", {}},
                  {"Y-2", "Plain", "", "200.5", "8", {}}};
    FakePictures pictures;
    yml.watched = &pictures;
    testing::Steps hooks;
    hooks.yml = &yml;
    hooks.pictures = &pictures;
    RecordingReporter reporter;
    ASSERT_EQ(DoProcess(Prepare(s), reporter, hooks).end, RunEnd::Completed);
    // Each offer reached the writer (which asks for its pictures) before the
    // reader went on to the next.
    EXPECT_EQ(yml.picturesAsked, (std::vector<std::size_t>{1, 2}));
    const std::string file = platform::FromCp1251(ReadFile(out_ / "upload_0.sql"));
    // The quote is turned into an entity while the tab stays as it is. Had the offer passed
    // through a line of separated text, the tab or the quote could have split or joined its
    // fields.
    EXPECT_NE(file.find("name=\"&quot;Boots\tred\""), std::string::npos) << file;
    EXPECT_NE(file.find("description=\"Warm, dry\""), std::string::npos) << file;
    EXPECT_NE(file.find("price=\"100\""), std::string::npos) << file;
    EXPECT_NE(file.find("price=\"200.5\""), std::string::npos) << file;
    EXPECT_NE(file.find("category=\"8\""), std::string::npos) << file;
    EXPECT_EQ(reporter.events.back(), kDone);
}

// A new product whose row has no price (shorter than the price column, or
// its cell blank) or a price of words goes in at price 0: the end counts
// such rows and names the first ten, in the window and in the log, whichever
// way the rows are written (built on threads, one by one beside the
// pictures, through the preview, as catalogue offers).
TEST_F(ImportRunTest, AnInsertSaysWhichRowsWentInAtPriceZero) {
    std::string text = "Артикул;Наименование;Цена;Кол-во\r\n"
                       "A-1;Чайник со свистком;1 250,50;3\r\n"
                       "B-2;Кружка с блюдцем;по запросу;1\r\n"
                       "C-3;Ложка чайная;;2\r\n";
    for (int i = 5; i <= 15; ++i) text += "Z-" + std::to_string(i) + ";Товар номер " + std::to_string(i) + "\r\n";
    WriteFile(input_, platform::ToCp1251(text));
    KestrelSettings s = testing::CsvVariant(input_, out_);
    s.NumTov = "1000";
    const char* columns[] = {"1", "2", "", "", "4", "3", "", "", "", "", ""};
    for (int r = 1; r <= ColumnMapSettings::kRows; ++r) s.ColumnMapSettings.SetCell(1, r, columns[r - 1]);
    const std::string words = "Строк с ценой не числом, записана цена 0: 1 (строки 3).";
    const std::string none = "Строк без цены, записана цена 0: 12 (строки 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, ...).";
    // Ten numbers are named for a count of 12, so the list ends in dots.
    EXPECT_EQ(NoPriceNote(12, {4, 5, 6, 7, 8, 9, 10, 11, 12, 13}), none);
    // The price the statement of a product sets.
    const auto PriceOf = [this](const std::string& article) {
        // Finds the product's uid, then the next price after it. That price counts only if it
        // stands before the first semicolon, or it would belong to a later statement. The 7 is the
        // length of price=" so for price="15" the result is 15; a dash means that no price was
        // found.
        const std::string file = platform::FromCp1251(ReadFile(out_ / "upload_0.sql"));
        const std::size_t at = file.find("uid=\"" + article + "\"");
        const std::size_t price = file.find("price=\"", at);
        if (at == std::string::npos || price == std::string::npos || price > file.find(';', at)) return std::string("-");
        return file.substr(price + 7, file.find('"', price + 7) - price - 7);
    };
    const std::string ask =
        "ask|Confirm|Формирование sql-файлов завершено.\r\n" + words + "\r\n" + none + "\r\nОткрыть каталог с файлами?";

    // Built on threads (no pictures), and one by one beside a picture folder.
    KestrelSettings withPictures = s;
    // A picture folder alone changes the way the rows are written, even with no picture step
    // given. Both ways must produce the same events.
    withPictures.PictureFolder = (dir_ / "pictures").string();
    fs::create_directories(withPictures.PictureFolder);
    for (const KestrelSettings& variant : {s, withPictures}) {
        SCOPED_TRACE(variant.PictureFolder);
        RecordingReporter reporter;
        reporter.answer = false;
        ASSERT_EQ(DoProcess(Prepare(variant), reporter).end, RunEnd::Completed);
        EXPECT_EQ(reporter.events, (std::vector<std::string>{ask, kDone}));
        // Z-15 is the last row and one of those without a price column, so the value is the one
        // put in for it.
        EXPECT_EQ(PriceOf("Z-15"), "0");
    }

    RecordingReporter scheduled;
    ASSERT_EQ(DoProcess(Prepare(s, RunMode::Scheduled), scheduled).end, RunEnd::Completed);
    const auto& log = scheduled.logLines;
    ASSERT_GE(log.size(), 4u);
    EXPECT_TRUE(log[log.size() - 4].ends_with("  " + words)) << log[log.size() - 4];
    EXPECT_TRUE(log[log.size() - 3].ends_with("  " + none)) << log[log.size() - 3];

    // Through the preview, which shows those prices as 0: a price the user
    // gives counts no more, one blanked or made words counts and goes in at 0.
    s.ReadBefore = true;
    FakePreview preview;
    preview.corrections[{3, 4}] = "15";        // C-3's price
    preview.corrections[{1, 4}] = "";          // A-1's
    preview.corrections[{4, 4}] = "недорого";  // Z-5's
    testing::Steps hooks;
    hooks.preview = &preview;
    RecordingReporter previewed;
    previewed.answer = false;
    ASSERT_EQ(DoProcess(Prepare(s), previewed, hooks).end, RunEnd::Completed);
    EXPECT_EQ(preview.ColumnTitle(4), "Цена 1");
    // B-2's words are shown as 0. The user leaves the cell alone, and the row still has to count
    // as one with words and not as one with a price of 0.
    EXPECT_EQ(preview.Cell(2, 4), "0");
    EXPECT_EQ(previewed.events.front(),
              "ask|Confirm|Формирование sql-файлов завершено.\r\nСтрок с ценой не числом, записана цена 0: 2 "
              "(строки 3, 5).\r\nСтрок без цены, записана цена 0: 11 (строки 2, 6, 7, 8, 9, 10, 11, 12, 13, 14, "
              "...).\r\nОткрыть каталог с файлами?");
    EXPECT_EQ(PriceOf("A-1"), "0");
    EXPECT_EQ(PriceOf("Z-5"), "0");
    EXPECT_EQ(PriceOf("C-3"), "15");

    // A catalogue's offer without a price counts; the other prices of its
    // fixed table, never given, do not.
    KestrelSettings yml = testing::CsvVariant(input_, out_);
    yml.InputFile = (dir_ / "catalog.xml").string();
    WriteFile(dir_ / "catalog.xml", "<yml_catalog/>");
    FakeYml catalogue;
    // The second offer has an empty price. Offers are numbered from 1 with no heading line, so the
    // note names row 2.
    catalogue.offers = {{"Y-1", "Сервиз", "Белый", "2500.00", "7", {}}, {"Y-2", "Чашка", "", "", "7", {}}};
    testing::Steps ymlHooks;
    ymlHooks.yml = &catalogue;
    RecordingReporter offers;
    offers.answer = true;  // the catalogue may be used; the folder is opened
    ASSERT_EQ(DoProcess(Prepare(yml), offers, ymlHooks).end, RunEnd::Completed);
    // The question about using the catalogue, the question about the folder, the opening of it and
    // the closing message.
    ASSERT_EQ(offers.events.size(), 4u);
    EXPECT_EQ(offers.events[1], "ask|Confirm|Формирование sql-файлов завершено.\r\nСтрок без цены, записана цена 0: 1 "
                                "(строки 2).\r\nОткрыть каталог с файлами?");
}

// The pictures of a YML offer are the files the reader gave it, streamed or
// through the preview.
TEST_F(ImportRunTest, YmlOffersGiveThePictureStepTheirOwnFiles) {
    class FilePictures : public testing::NoPictures {
    public:
        std::vector<std::string> calls;
        // Takes the files listed in the offer itself. No base names are returned, as only the
        // files that arrive are of interest.
        std::vector<std::string> ProcessFiles(const std::string& article, const fs::path&, const fs::path&,
                                              const std::vector<std::string>& files, int&) override {
            std::string call = article + ":";
            for (const std::string& f : files) call += " " + f;
            calls.push_back(call);
            return {};
        }
    };
    KestrelSettings s = testing::CsvVariant(input_, out_);
    s.InputFile = (dir_ / "catalog.xml").string();
    testsupport::WriteFile(dir_ / "catalog.xml", "<yml_catalog/>");
    FakeYml yml;
    yml.pictures = dir_ / "ymlpics";
    // One article is the beginning of the other. Files looked up by the start of their name would
    // give "ka_smpi.jpg" to the product "k" as well.
    yml.offers = {{"k", "Кружка", "", "10", "7", {}, {"k_smpi.jpg", "k_bigi.jpg"}},
                  {"ka", "Кружка большая", "", "20", "7", {}, {"ka_smpi.jpg"}}};
    for (const bool preview : {false, true}) {
        SCOPED_TRACE(preview);
        // Through the preview an offer passes a grid of text cells that has no place for files, so
        // the run must find them again for each row it writes.
        s.ReadBefore = preview;
        FilePictures pictures;
        testing::Steps hooks;
        hooks.yml = &yml;
        hooks.pictures = &pictures;
        RecordingReporter reporter;
        ASSERT_EQ(DoProcess(Prepare(s), reporter, hooks).end, RunEnd::Completed);
        EXPECT_EQ(pictures.calls, (std::vector<std::string>{"k: k_smpi.jpg k_bigi.jpg", "ka: ka_smpi.jpg"}));
    }
}

TEST_F(ImportRunTest, YmlOffersGoThroughThePreview) {
    KestrelSettings s = testing::CsvVariant(input_, out_);
    s.InputFile = (dir_ / "catalog.xml").string();
    testsupport::WriteFile(dir_ / "catalog.xml", "<yml_catalog/>");
    s.ReadBefore = true;
    FakeYml yml;
    yml.offers.push_back({"Y-2", "Чашка", "Синяя", "300", "7", {}});
    FakePreview preview;
    // Row 1 is the offer the fake has from the start; the one added above is row 2 and is the only
    // one to be written.
    preview.unmark = {1};
    testing::Steps hooks;
    hooks.yml = &yml;
    hooks.preview = &preview;
    RecordingReporter reporter;
    ASSERT_EQ(DoProcess(Prepare(s), reporter, hooks).end, RunEnd::Completed);
    EXPECT_EQ(preview.Cell(2, 2), "Чашка");
    const std::string file = platform::FromCp1251(ReadFile(out_ / "upload_0.sql"));
    EXPECT_EQ(file.find("uid=\"Y-1\""), std::string::npos);
    EXPECT_NE(file.find("uid=\"Y-2\""), std::string::npos);
}

TEST_F(ImportRunTest, AnUnreadOrStoppedCatalogueEndsTheRunWithoutSuccess) {
    KestrelSettings s = testing::CsvVariant(input_, out_);
    s.InputFile = (dir_ / "catalog.xml").string();
    testsupport::WriteFile(dir_ / "catalog.xml", "<yml_catalog/>");
    s.CreateCatelogs = true;
    FakeYml yml;
    // Categories and an offer have been handed over by the time the reader answers false, so the
    // run must drop them: neither success nor a category file may follow.
    yml.result = false;
    testing::Steps hooks;
    hooks.yml = &yml;
    RecordingReporter failed;
    EXPECT_EQ(DoProcess(Prepare(s), failed, hooks).end, RunEnd::Refused);
    EXPECT_EQ(failed.events, std::vector<std::string>{"ask|Kestrel|" + std::string(kYmlPermissionQuestion)});
    EXPECT_FALSE(fs::exists(out_ / "tree.sql"));

    yml.result = true;
    RecordingReporter stopped;
    yml.stopping = &stopped;
    // Stopped although the reader again answered false: a request to stop goes before the reader's
    // result.
    EXPECT_EQ(DoProcess(Prepare(s), stopped, hooks).end, RunEnd::Stopped);
    EXPECT_EQ(stopped.events.size(), 1u);  // the question only
    EXPECT_FALSE(fs::exists(out_ / "tree.sql"));
}

// How a run ends, against what the output folder holds afterwards: only a
// completed run changes it, clearing on or off; any other ending leaves it
// byte for byte as it was, its pictures included.
TEST_F(ImportRunTest, OnlyACompletedRunChangesTheOutputFolder) {
    const fs::path pics = dir_ / "pics";
    fs::create_directories(pics);
    const fs::path damaged = dir_ / "damaged.xlsx";
    WriteFile(damaged, "PK\x03\x04 not really a workbook");
    // A list whose third product has a name longer than any value a run takes.
    const fs::path tooLong = dir_ / "long.csv";
    WriteFile(tooLong, platform::ToCp1251("Артикул;Наименование;Описание;Цена;Кол-во;Категория\r\n"
                                          "A-1;Чайник со свистком;Стальной;1 250,50;3;7\r\n"
                                          "B-2;Кружка большая;Фарфор;99;0;7\r\n"
                                          "C-3;" +
                                          std::string(kMaxValueChars + 1, 'x') + ";;12,5;10;7\r\n"));
    // These fakes are shared by all the cases and are always handed over. The preview and the
    // catalogue come into play only in the cases whose settings ask for them.
    FakePreview cancelling;
    cancelling.confirm = false;
    FakeYml unreadable;
    unreadable.result = false;
    FolderInTheWay fault;

    struct Case {
        const char* name;
        std::function<void(KestrelSettings&)> change;
        // The first four fields say what is done and how it must end, and those after them have
        // defaults, so most cases give only three values. The default of -1 means that no stop is
        // asked for.
        RunEnd end;
        int stopAfterSteps = -1;
        bool pictures = true;  // the copying step; else the folder in the way
        bool stopAtTheEnd = false;
    };
    const std::vector<Case> cases = {
        {"complete", [](KestrelSettings&) {}, RunEnd::Completed},
        {"failed at open", [&](KestrelSettings& s) { s.InputFile = damaged.string(); }, RunEnd::Failed},
        // Without pictures the rows are read once, while the files are written.
        {"failed while reading",
         [&](KestrelSettings& s) {
             s.InputFile = tooLong.string();
             // Set after the common settings of the loop, so it takes effect. Without a picture
             // folder there is no first pass over the articles, and two products are written
             // before the long name is met.
             s.PictureFolder = "";
         },
         RunEnd::Failed},
        // With them, the first pass over the rows finds it before anything
        // is written.
        {"failed while reading the articles", [&](KestrelSettings& s) { s.InputFile = tooLong.string(); },
         RunEnd::Failed},
        {"disk full while writing", [](KestrelSettings&) {}, RunEnd::Failed, -1, false},
        // The first pass (the articles, six steps), then three of the writing.
        {"stopped", [](KestrelSettings&) {}, RunEnd::Stopped, 6 + 3},
        // Every row written and every picture made: the commit's moves are
        // what is left, and a stop still keeps the folder as it was.
        {"stopped after the last row", [](KestrelSettings&) {}, RunEnd::Stopped, -1, true, true},
        {"preview cancelled", [](KestrelSettings& s) { s.ReadBefore = true; }, RunEnd::Cancelled},
        {"YML not fetched",
         [](KestrelSettings& s) {
             s.InputFile = "http://shop.example.org/yml?pas=wrong";
             s.CreateCatelogs = true;
         },
         RunEnd::Refused},
    };
    for (const Case& c : cases) {
        for (const bool clear : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (clear ? ", clearing on" : ", clearing off"));
            // What the last good run and the user left there.
            fs::remove_all(out_);
            fs::create_directories(out_);
            WriteFile(out_ / "upload_0.sql", "last good 0");
            WriteFile(out_ / "upload_1.sql", "last good 1");
            WriteFile(out_ / "tree.sql", "last good tree");
            fs::create_directories(out_ / "Image01");
            WriteFile(out_ / "Image01" / "A-1s.jpg", "last good picture");
            WriteFile(out_ / "Image01" / "Z-9s.jpg", "older picture");
            WriteFile(out_ / "заметки.txt", "the user's own");
            // Taken with the user's own file, a category file and an older picture in place, so
            // the comparison covers more than the files a run would replace.
            const testing::FolderSnapshot before = testing::SnapshotOf(out_);

            KestrelSettings s = testing::CsvVariant(input_, out_);
            s.PictureFolder = pics.string();
            s.ClearOutFolder = clear;
            // Must come after the common settings, as some cases overwrite the input file or the
            // picture folder set just above.
            c.change(s);
            CopyingPictures copying;
            copying.stopAtTheEnd = c.stopAtTheEnd;
            testing::Steps hooks;
            // The cast gives both branches one type: the two fakes are unrelated classes that
            // share only a base, and the conditional operator would not find it by itself.
            hooks.pictures = c.pictures ? static_cast<ProductPictures*>(&copying) : &fault;
            hooks.preview = &cancelling;
            hooks.yml = &unreadable;
            RecordingReporter reporter;
            reporter.answer = true;
            // In the stopped case this is 6 + 3 = 9: the first pass uses six for the bar's start
            // and the five articles, and the writing then gets as far as its start and two rows.
            reporter.stopAfterSteps = c.stopAfterSteps;
            const RunOutcome o = DoProcess(Prepare(s), reporter, hooks);
            EXPECT_EQ(o.end, c.end) << (reporter.events.empty() ? "" : reporter.events.back());
            // The ones stopped or failed midway had written products and
            // pictures already.
            const std::string name = c.name;
            // Guards the cases that are meant to break midway. If such a run ended before its
            // first product, the unchanged folder would prove nothing about undoing work. The
            // failure in the first pass is not among them, as nothing is written by then.
            if (name.starts_with("stopped") || name == "failed while reading" || name == "disk full while writing") {
                EXPECT_GT(o.productsWritten, 0);
            }
            if (c.end != RunEnd::Completed) {
                EXPECT_EQ(testing::SnapshotOf(out_), before);
                // Checked next to the folder, because a run that changed nothing must not tell the
                // user that the import is done or offer to open its files.
                for (const std::string& e : reporter.events) {
                    EXPECT_EQ(e.find("Импорт данных завершен"), std::string::npos) << e;
                    EXPECT_EQ(e.find("Открыть каталог"), std::string::npos) << e;
                }
                continue;
            }
            // The new set, and with clearing off what it did not replace.
            EXPECT_EQ(ReadFile(out_ / "Image01" / "A-1s.jpg"), "new picture of A-1");
            EXPECT_EQ(ReadFile(out_ / "Image01" / "E-5s.jpg"), "new picture of E-5");
            EXPECT_NE(ReadFile(out_ / "upload_0.sql"), "last good 0");
            EXPECT_TRUE(fs::exists(out_ / "upload_2.sql"));
            // The older picture, the user's notes and the category file are not part of the new
            // set. They stay with clearing off and go with clearing on; the upload files are
            // replaced in both.
            EXPECT_EQ(fs::exists(out_ / "Image01" / "Z-9s.jpg"), !clear);
            EXPECT_EQ(fs::exists(out_ / "заметки.txt"), !clear);
            EXPECT_EQ(fs::exists(out_ / "tree.sql"), !clear);
            // The two working names must both be gone, the one for the new files and the one for
            // the old.
            EXPECT_FALSE(fs::exists(out_ / ".kestrel-new"));
            EXPECT_FALSE(fs::exists(out_ / ".kestrel-old"));
        }
    }
}

// The output's picture folder is a link to a folder on another disk. Without
// clearing the new pictures go through the link, beside the pictures kept
// there, and the link stays; with clearing the link itself goes (never
// followed: what it points to stays as it was) and the pictures get a folder
// of the output's own.
TEST_F(ImportRunTest, APictureFolderLinkedToAnotherDiskGetsTheNewPictures) {
    const fs::path pics = dir_ / "pics";
    fs::create_directories(pics);
    for (const bool clear : {false, true}) {
        SCOPED_TRACE(clear ? "clearing on" : "clearing off");
        // Made anew in each pass, so the second one does not find the pictures the first one put
        // there.
        testing::OtherDiskFolder disk;
        // A plain rename does not work from one file system to another, so this test needs two of
        // them; without the second it fails here and does not quietly pass.
        ASSERT_TRUE(disk.Made()) << "no folder on another file system than the build tree under /dev/shm";
        WriteFile(disk / "A-1s.jpg", "last good picture");
        WriteFile(disk / "Z-9s.jpg", "older picture");
        fs::remove_all(out_);
        fs::create_directories(out_);
        WriteFile(out_ / "upload_0.sql", "last good 0");
        fs::create_directory_symlink(disk.path(), out_ / "Image01");
        const testing::FolderSnapshot onDisk = testing::SnapshotOf(disk.path());

        KestrelSettings s = testing::CsvVariant(input_, out_);
        s.PictureFolder = pics.string();
        s.ClearOutFolder = clear;
        CopyingPictures copying;
        testing::Steps hooks;
        hooks.pictures = &copying;
        RecordingReporter reporter;
        EXPECT_EQ(DoProcess(Prepare(s), reporter, hooks).end, RunEnd::Completed)
            << (reporter.events.empty() ? "" : reporter.events.back());
        EXPECT_NE(ReadFile(out_ / "upload_0.sql"), "last good 0");
        // Read through the output folder, so it holds in both passes: once by way of the link and
        // once in the folder that took its place.
        EXPECT_EQ(ReadFile(out_ / "Image01" / "E-5s.jpg"), "new picture of E-5");
        if (clear) {
            EXPECT_FALSE(fs::is_symlink(out_ / "Image01"));
            EXPECT_FALSE(fs::exists(out_ / "Image01" / "Z-9s.jpg"));
            // Clearing removes the link and nothing behind it, so both old pictures are still
            // there and no new one has been added.
            EXPECT_EQ(testing::SnapshotOf(disk.path()), onDisk);
        } else {
            EXPECT_TRUE(fs::is_symlink(out_ / "Image01"));
            // A-1's picture has been replaced, those of the other four are new, and Z-9's is kept.
            // The "f:" is the snapshot's mark before the content of a file.
            const testing::FolderSnapshot expected = {{"A-1s.jpg", "f:new picture of A-1"},
                                                      {"B-2s.jpg", "f:new picture of B-2"},
                                                      {"C-3s.jpg", "f:new picture of C-3"},
                                                      {"D-4s.jpg", "f:new picture of D-4"},
                                                      {"E-5s.jpg", "f:new picture of E-5"},
                                                      {"Z-9s.jpg", "f:older picture"}};
            EXPECT_EQ(testing::SnapshotOf(disk.path()), expected);
        }
        // Covers any working name that starts this way, in both passes, so nothing is left from
        // carrying pictures to the other disk.
        for (const auto& [name, entry] : testing::SnapshotOf(out_))
            EXPECT_FALSE(name.starts_with(".kestrel")) << name;
    }
}

}  // namespace
}  // namespace kestrel
