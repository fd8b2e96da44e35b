/*
 * Runs the preparation of a run against real files in a temporary folder and compares exact
 * reports, recorded messages and what is left on disk. The fixture lays out the files, Valid()
 * gives settings that pass, and a test changes a copy of them before Input() wraps it for
 * PrepareRun. Tests about folders hand the prepared run on to ReadyRunFolders, since the checks
 * alone leave the output and staging folders as they are. Tests about reporting go through
 * ReportPreparationFailure or PrepareVarsAndStart with a recording reporter. The last test covers
 * settings written to the file and read back.
 */
#include "kestrel/core/run_preparation.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/support/kestrel/recording_reporter.h"
#include "kestrel/core/sql_writer.h"
#include "platform/folders.h"
#include "platform/imaging.h"
#include "platform/profile_ini.h"
#include "tests/support/test_support.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// A folder with the files and folders a variant can name.
class PreparationTest : public ::testing::Test {
protected:
    // The empty .XLSX, .doc and .sx files are enough because the checks look at whether the input
    // exists and at its extension, not at its content.
    PreparationTest() {
        WriteFile(dir_ / "price.csv", "A-1;Чайник;10\r\n");
        WriteFile(dir_ / "price.XLSX", "");
        WriteFile(dir_ / "price.doc", "");
        WriteFile(dir_ / "price.sx", "");
        // Has to be a real picture: the logo check refuses a file that does not load as one, which
        // notalogo.png is there to show.
        platform::SavePicture(platform::PixelImage(8, 4, 4), dir_ / "logo.png");
        WriteFile(dir_ / "notalogo.png", "just text");
        fs::create_directories(dir_ / "pics");
        // Makes "out" on the way to "inner". The inner folder serves the cases of nested folders
        // and shows later that clearing removes subfolders too.
        fs::create_directories(dir_ / "out" / "inner");
        fs::create_directories(dir_ / "temp");
    }

    // Builds the path only, so a name may stand for something that does not exist ("none.csv") or
    // carry a trailing slash ("out/inner/").
    std::string P(std::string_view name) const { return (dir_.path() / name).string(); }

    // A local run of the CSV price list that passes every check.
    KestrelSettings Valid() const {
        KestrelSettings s;
        s.InputFile = P("price.csv");
        s.PictureFolder = P("pics");
        s.OutFolder = P("out");
        // True means delivery to the local folder; the FTP cases switch it off.
        s.ImportOrder = true;
        // Maps the article column. Without this cell an update run fails with
        // kUpdateNeedsArticleMessage.
        s.ColumnMapSettings.SetCell(1, 1, "1");
        return s;
    }

    // The settings are copied, so changing `s` afterwards does not reach the input already made.
    // Log file, loader script and clock keep their defaults until a test sets them.
    PreparationInput Input(const KestrelSettings& s, RunMode mode = RunMode::Interactive) const {
        PreparationInput in;
        in.mode = mode;
        in.settings = s;
        // Keeps the FTP staging folders inside the test's own folder; left empty, they would go to
        // the private temporary folder.
        in.tempFolder = dir_.path() / "temp";
        return in;
    }

    // GoogleTest builds a new fixture object for each test, so files changed by one test are not
    // seen by the next.
    TempDir dir_;
};

// Builds an expected report the way the preparation does: CR LF between messages and none at the
// end, so "a" and "b" give "a\r\nb", and no messages give "".
std::string Lines(std::initializer_list<std::string_view> messages) {
    std::string out;
    for (std::string_view m : messages) {
        if (!out.empty()) out += "\r\n";
        out += m;
    }
    return out;
}

// Table of single failures and combinations. The whole report is compared, so a surplus message or
// a wrong order fails a row just as a missing message does.
TEST_F(PreparationTest, EveryCheckAloneAndTogether) {
    struct Case {
        const char* name;
        RunMode mode;
        std::function<void(KestrelSettings&)> change;
        std::string report;
    };
    // Turns the valid local run into a valid FTP run. A row then blanks the fields it is about, so
    // that only those are reported.
    const auto ftp = [](KestrelSettings& s) {
        s.ImportOrder = false;
        s.FtpAdress = "ftp.example.org";
        s.FtpLogin = "shop";
        s.FtpPassword = "secret";
    };
    // Switches the logo on without naming a file; the row sets FileLogo itself. Dropping UseLogo
    // alone is enough to skip the check, as a later row shows.
    const auto logo = [](KestrelSettings& s) {
        s.ConvertPicture = s.UseWaterMark = s.UseLogo = true;
    };
    const RunMode I = RunMode::Interactive, S = RunMode::Scheduled;
    const std::vector<Case> cases = {
        {"valid", I, [](KestrelSettings&) {}, ""},
        {"valid scheduled", S, [](KestrelSettings&) {}, ""},
        {"everything empty: pictures only", I, [](KestrelSettings& s) { s = KestrelSettings(); s.ImportOrder = true; },
         Lines({kPictureOutFolderMissingMessage})},
        {"everything empty, scheduled", S, [](KestrelSettings& s) { s = KestrelSettings(); s.ImportOrder = true; },
         Lines({kNoInputFileMessage, kSqlOutFolderMissingMessage})},
        {"input file missing", I, [&](KestrelSettings& s) { s.InputFile = P("none.csv"); },
         Lines({kInputFileMissingMessage})},
        {"input file is a folder", I, [&](KestrelSettings& s) { s.InputFile = P("pics"); },
         Lines({kInputFileMissingMessage})},
        {"input kind unknown", I, [&](KestrelSettings& s) { s.InputFile = P("price.doc"); },
         Lines({kBadInputFormatMessage})},
        {"input kind is part of xlsx only", I, [&](KestrelSettings& s) { s.InputFile = P("price.sx"); },
         Lines({kBadInputFormatMessage})},
        {"xlsx in capitals", I, [&](KestrelSettings& s) { s.InputFile = "  " + P("price.XLSX") + " "; }, ""},
        {"picture folder missing", I, [&](KestrelSettings& s) { s.PictureFolder = P("nopics"); },
         Lines({kPictureFolderMissingMessage})},
        {"picture folder missing, YML address", I,
         [&](KestrelSettings& s) {
             // The capitals show that the address prefix is matched without regard to case. With
             // an address as input, a missing picture folder is not reported.
             s.InputFile = "HTTP://shop.example.org/yml";
             s.PictureFolder = P("nopics");
         },
         ""},
        {"output folder missing", I, [&](KestrelSettings& s) { s.OutFolder = P("noout"); },
         Lines({kSqlOutFolderMissingMessage})},
        {"pictures only, same folders", I,
         [&](KestrelSettings& s) {
             // No input file in an interactive run means pictures only, and then source and output
             // must be separate folders even with clearing off.
             s.InputFile = "";
             s.PictureFolder = P("out");
         },
         Lines({kSameFoldersMessage})},
        {"pictures only, pictures inside the output", I,
         [&](KestrelSettings& s) {
             // A blank counts as empty, so this is a pictures-only run as well. Its source lies
             // below the output folder, which is refused like equal folders.
             s.InputFile = " ";
             s.PictureFolder = P("out/inner");
         },
         Lines({kSameFoldersMessage})},
        {"pictures only, output inside the pictures", I,
         [&](KestrelSettings& s) {
             s.InputFile = "";
             s.PictureFolder = P("out");
             // The reverse nesting, with a trailing slash that must not hide that the output lies
             // inside the picture folder.
             s.OutFolder = P("out/inner/");
         },
         Lines({kSameFoldersMessage})},
        {"pictures only, separate folders", I, [&](KestrelSettings& s) { s.InputFile = ""; }, ""},
        {"import clearing the folder of its pictures", I,
         [&](KestrelSettings& s) {
             s.PictureFolder = P("out/inner");
             // Clearing is what makes this an error for an import: emptying "out" would delete the
             // source pictures in "out/inner". The row after it overlaps the folders without
             // clearing and passes.
             s.ClearOutFolder = true;
         },
         Lines({kSameFoldersMessage})},
        {"import beside its pictures, no clearing", I, [&](KestrelSettings& s) { s.PictureFolder = P("out"); }, ""},
        {"pictures only over FTP", I,
         [&](KestrelSettings& s) {
             // The FTP settings are complete, so the one thing left to complain about is that a
             // pictures-only run needs local delivery.
             ftp(s);
             s.InputFile = "";
         },
         Lines({kPicturesOnlyNeedsLocalMessage})},
        {"FTP settings all empty", I,
         [&](KestrelSettings& s) {
             ftp(s);
             s.FtpAdress = s.FtpLogin = s.FtpPassword = "";
         },
         Lines({kNoFtpAddressMessage, kNoFtpLoginMessage, kNoFtpPasswordMessage})},
        {"FTP login blank", I,
         [&](KestrelSettings& s) {
             ftp(s);
             // Blanks are trimmed before the check, so a login of two spaces is reported as not
             // given.
             s.FtpLogin = "  ";
         },
         Lines({kNoFtpLoginMessage})},
        {"FTP complete", I, ftp, ""},
        {"update without article", I,
         [](KestrelSettings& s) {
             s.UpdateTov = true;
             s.CreateTov = false;
             s.ColumnMapSettings.SetCell(1, 1, "");
             // Keeps another column mapped, so the failure comes from the missing article and not
             // from an empty column map.
             s.ColumnMapSettings.SetCell(1, 2, "2");
         },
         Lines({kUpdateNeedsArticleMessage})},
        {"update with article", I, [](KestrelSettings& s) { s.UpdateTov = true; }, ""},
        {"logo missing", I,
         [&](KestrelSettings& s) {
             logo(s);
             s.FileLogo = P("none.png");
         },
         Lines({kLogoMissingMessage})},
        {"logo that is not a picture", I,
         [&](KestrelSettings& s) {
             logo(s);
             // The file exists but does not load as a picture; the user gets the same message as
             // for a missing logo.
             s.FileLogo = P("notalogo.png");
         },
         Lines({kLogoMissingMessage})},
        {"logo present", I,
         [&](KestrelSettings& s) {
             logo(s);
             // The leading blank shows that the logo path is trimmed before the file is looked up.
             s.FileLogo = " " + P("logo.png");
         },
         ""},
        {"logo missing but not used", I,
         [&](KestrelSettings& s) {
             logo(s);
             s.UseLogo = false;
             s.FileLogo = P("none.png");
         },
         ""},
        {"logo missing after another failure", I,
         [&](KestrelSettings& s) {
             logo(s);
             s.FileLogo = P("none.png");
             // With the output folder missing too, only that is reported: the logo is checked last
             // and only when nothing failed before it.
             s.OutFolder = P("noout");
         },
         Lines({kSqlOutFolderMissingMessage})},
        {"together", I,
         [&](KestrelSettings& s) {
             ftp(s);
             s.InputFile = P("none.csv");
             s.PictureFolder = P("nopics");
             s.FtpAdress = s.FtpPassword = "";
             s.UpdateTov = true;
             s.ColumnMapSettings.SetCell(1, 1, "");
             // The logo is on but no logo file is named, and still no logo message is expected,
             // because the earlier checks have failed.
             logo(s);
         },
         Lines({kInputFileMissingMessage, kPictureFolderMissingMessage, kNoFtpAddressMessage, kNoFtpPasswordMessage,
                kUpdateNeedsArticleMessage})},
        {"together, scheduled", S,
         [&](KestrelSettings& s) {
             // In a scheduled run an empty input is an error in itself and does not turn the run
             // into pictures only, so the SQL output folder is checked and its message expected.
             s.InputFile = "";
             s.PictureFolder = P("nopics");
             s.OutFolder = "";
         },
         Lines({kNoInputFileMessage, kPictureFolderMissingMessage, kSqlOutFolderMissingMessage})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each row from fresh valid settings, so that changes do not pile up from row to
        // row.
        KestrelSettings s = Valid();
        c.change(s);
        const PreparationResult r = PrepareRun(Input(s, c.mode));
        EXPECT_EQ(r.report, c.report);

        // The same result then goes to the reporter, which checks that a passed preparation
        // reports nothing and that a failed one follows the run mode.
        testing::RecordingReporter reporter;
        ReportPreparationFailure(r, reporter);
        if (c.report.empty()) {
            EXPECT_TRUE(reporter.events.empty());
        } else if (c.mode == RunMode::Interactive) {
            // One event for the whole report: several failures share one box instead of opening
            // one each.
            EXPECT_EQ(reporter.events, std::vector<std::string>{"error|Error|" + c.report});
        } else {
            // Only the count is checked here; the text of the five lines is compared in
            // ScheduledFailureGoesToFiveLogLines.
            EXPECT_EQ(reporter.logLines.size(), 5u);
        }
    }
}

// The address ending in ".php" gives "xml", so being an address decides before the extension does.
// "XLSX" is lower-cased and cut to three characters, giving "xls".
TEST_F(PreparationTest, InputKindAndPicturesOnly) {
    struct Case {
        std::string input;
        std::string kind;
        bool picturesOnly;
    };
    const std::vector<Case> cases = {
        {"", "", true},
        {P("price.csv"), "csv", false},
        {P("price.XLSX"), "xls", false},
        {"http://shop.example.org/yml.php", "xml", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        KestrelSettings s = Valid();
        s.InputFile = c.input;
        const PreparationResult r = PrepareRun(Input(s));
        ASSERT_TRUE(r.Ok()) << r.report;
        EXPECT_EQ(r.run.inputKind, c.kind);
        EXPECT_EQ(r.run.picturesOnly, c.picturesOnly);
    }
    // A scheduled run never handles pictures only.
    KestrelSettings s = Valid();
    s.InputFile = "";
    // This preparation fails for want of an input file; the flag is read from the result all the
    // same.
    EXPECT_FALSE(PrepareRun(Input(s, RunMode::Scheduled)).run.picturesOnly);
}

// Slashes go first and the rest is judged afterwards: "./." becomes "..", which is only dots and
// so gives "Images", while "a.b" keeps its dot. With the separators gone the name stays a single
// folder name.
TEST(PictFolderName, SlashesGoDotsAndBlanksGiveImages) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Image01", "Image01"}, {" a/b\\c ", "abc"}, {"", "Images"},   {"  ", "Images"},
        {"//\\", "Images"},     {"..", "Images"},    {"./.", "Images"}, {"a.b", "a.b"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(NormalisePictFolderName(in), out) << in;
}

// Follows one output folder through a failed check, a passed check, clearing, a run without
// clearing and a refused pictures-only run. The steps build on each other's files, so their order
// matters.
TEST_F(PreparationTest, LocalFoldersClearedAndMadeOnlyForARunThatStarts) {
    WriteFile(dir_ / "out" / "old.sql", "x");
    WriteFile(dir_ / "pics" / "A-1.jpg", "x");
    KestrelSettings s = Valid();
    s.ClearOutFolder = true;
    s.NamePictFolder = "my/pics\\";

    // A failed check leaves the output folder as it was.
    KestrelSettings failing = s;
    failing.InputFile = P("none.csv");
    EXPECT_FALSE(PrepareRun(Input(failing)).Ok());
    EXPECT_TRUE(fs::exists(dir_ / "out" / "old.sql"));

    // The checks alone change nothing on disk; the run readies its folders.
    const PreparationResult r = PrepareRun(Input(s));
    ASSERT_TRUE(r.Ok()) << r.report;
    EXPECT_TRUE(fs::exists(dir_ / "out" / "old.sql"));
    // This is the call that deletes and creates; the expectation just above it shows old.sql still
    // there after the checks.
    ReadyRunFolders(r.run);
    // Both separators of "my/pics\" are dropped, and the folder on disk below carries the same
    // normalised name.
    EXPECT_EQ(r.run.settings.NamePictFolder, "mypics");
    EXPECT_TRUE(r.run.stagingFolder.empty());
    EXPECT_FALSE(fs::exists(dir_ / "out" / "old.sql"));
    EXPECT_FALSE(fs::exists(dir_ / "out" / "inner"));
    EXPECT_TRUE(fs::is_directory(dir_ / "out" / "mypics"));
    // The source pictures lie outside the output folder, so clearing must not touch them.
    EXPECT_TRUE(fs::exists(dir_ / "pics" / "A-1.jpg"));

    // Without clearing, what is there stays.
    WriteFile(dir_ / "out" / "mypics" / "keep.jpg", "x");
    s.ClearOutFolder = false;
    const PreparationResult kept = PrepareRun(Input(s));
    ASSERT_TRUE(kept.Ok());
    ReadyRunFolders(kept.run);
    EXPECT_TRUE(fs::exists(dir_ / "out" / "mypics" / "keep.jpg"));

    // Pictures only, same folders, clearing on: nothing is deleted.
    s.ClearOutFolder = true;
    s.InputFile = "";
    s.PictureFolder = P("out");
    EXPECT_EQ(PrepareRun(Input(s)).report, kSameFoldersMessage);
    EXPECT_TRUE(fs::exists(dir_ / "out" / "mypics" / "keep.jpg"));
}

// Clearing the output folder must not take the price list or the logo with it. The dotted path
// shows that paths are resolved before they are compared, and the "both" row that the two failures
// are reported together.
TEST_F(PreparationTest, ClearingRefusedWhenItWouldDeleteWhatTheRunReads) {
    fs::create_directories(dir_ / "out" / "lists");
    WriteFile(dir_ / "out" / "lists" / "price.csv", "A-1;Чайник;10\r\n");
    platform::SavePicture(platform::PixelImage(8, 4, 4), dir_ / "out" / "logo.png");
    struct Case {
        const char* name;
        std::string input;
        std::string logo;
        bool clear;
        std::string report;
    };
    const Case cases[] = {
        {"price list below the folder", P("out/lists/price.csv"), "", true,
         std::string(kInputInClearedFolderMessage)},
        {"price list through a dotted path", P("out/lists/../lists/price.csv"), "", true,
         std::string(kInputInClearedFolderMessage)},
        {"logo in the folder", P("price.csv"), P("out/logo.png"), true, std::string(kLogoInClearedFolderMessage)},
        {"both", P("out/lists/price.csv"), P("out/logo.png"), true,
         Lines({kInputInClearedFolderMessage, kLogoInClearedFolderMessage})},
        {"no clearing", P("out/lists/price.csv"), P("out/logo.png"), false, ""},
        {"beside the folder", P("price.csv"), P("logo.png"), true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KestrelSettings s = Valid();
        s.InputFile = c.input;
        s.ClearOutFolder = c.clear;
        // The logo is switched on only in rows that name one; otherwise the empty logo path would
        // be checked too.
        s.ConvertPicture = s.UseWaterMark = s.UseLogo = !c.logo.empty();
        s.FileLogo = c.logo;
        EXPECT_EQ(PrepareRun(Input(s)).report, c.report);
    }
    // A refused run deletes nothing.
    KestrelSettings s = Valid();
    s.InputFile = P("out/lists/price.csv");
    s.ClearOutFolder = true;
    // Without a picture folder the settings ask for no step that this run lacks a hook for, so the
    // message can only come from the checks.
    s.PictureFolder = "";
    testing::RecordingReporter reporter;
    EXPECT_FALSE(PrepareVarsAndStart(Input(s), reporter).Ok());
    EXPECT_EQ(reporter.events, std::vector<std::string>{"error|Error|" + std::string(kInputInClearedFolderMessage)});
    EXPECT_TRUE(fs::exists(dir_ / "out" / "lists" / "price.csv"));
    EXPECT_TRUE(fs::exists(dir_ / "out" / "logo.png"));
}

// Stale SQL in the staging folder would be uploaded and run, so a folder that cannot be emptied
// has to stop the run with an exception.
TEST_F(PreparationTest, StagingFolderThatCannotBeEmptiedRefusesTheRun) {
    KestrelSettings s = Valid();
    s.ImportOrder = false;
    s.FtpAdress = "ftp.example.org";
    s.FtpLogin = "shop";
    s.FtpPassword = "secret";
    // The staging folder's place holds a link to a folder with a stale SQL
    // file: the clean refuses a linked folder and leaves the file.
    fs::create_directories(dir_ / "elsewhere");
    WriteFile(dir_ / "elsewhere" / "upload_0.sql", "stale");
    // "UserFiles" is the staging name of the first variant, so the link sits exactly where the run
    // will look. This overload throws if the link cannot be made, which fails the test here.
    fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "temp" / "UserFiles");
    const PreparationResult r = PrepareRun(Input(s));
    // The checks do not look into the staging folder, so they pass; the refusal comes from
    // ReadyRunFolders.
    ASSERT_TRUE(r.Ok()) << r.report;
    try {
        ReadyRunFolders(r.run);
        ADD_FAILURE() << "the run was not refused";
    } catch (const platform::FolderError& e) {
        // Only the fixed beginning is compared, as the message goes on with details after the
        // colon.
        EXPECT_TRUE(std::string(e.what()).starts_with(kStagingNotClearedMessage)) << e.what();
    }
    // Shows that the clean did not follow the link and delete files elsewhere.
    EXPECT_EQ(ReadFile(dir_ / "elsewhere" / "upload_0.sql"), "stale");
}

// Three runs: the first fills the staging folder, the second reuses and empties it, the third
// stands for another variant and gets a folder of its own.
TEST_F(PreparationTest, FtpStagingFolderPerVariantPosition) {
    KestrelSettings s = Valid();
    s.ImportOrder = false;
    s.FtpAdress = "ftp.example.org";
    s.FtpLogin = "shop";
    s.FtpPassword = "secret";
    // An empty name becomes "Images", which is why that folder is expected in the staging folder.
    s.NamePictFolder = "";

    PreparationInput first = Input(s);
    first.loaderScript = std::string("<?php echo 'Done'; ?>");
    const PreparationResult r0 = PrepareRun(first);
    ASSERT_TRUE(r0.Ok()) << r0.report;
    ReadyRunFolders(r0.run);
    EXPECT_EQ(r0.run.stagingFolder, dir_.path() / "temp" / "UserFiles");
    EXPECT_TRUE(fs::is_directory(r0.run.stagingFolder / "Images"));
    EXPECT_EQ(ReadFile(r0.run.stagingFolder / "kestrel.php"), "<?php echo 'Done'; ?>");

    // Refilled by the next run: what the last run left goes.
    WriteFile(r0.run.stagingFolder / "upload_0.sql", "x");
    WriteFile(r0.run.stagingFolder / "Images" / "A-1.jpg", "x");
    PreparationInput again = Input(s);  // no loader script: none written
    const PreparationResult r1 = PrepareRun(again);
    ReadyRunFolders(r1.run);
    EXPECT_FALSE(fs::exists(r1.run.stagingFolder / "upload_0.sql"));
    EXPECT_FALSE(fs::exists(r1.run.stagingFolder / "Images" / "A-1.jpg"));
    // The script of the first run went with the clearing, and without a script in the input no new
    // one is written.
    EXPECT_FALSE(fs::exists(r1.run.stagingFolder / "kestrel.php"));

    PreparationInput second = Input(s);
    second.variantPosition = 1;
    const PreparationResult r2 = PrepareRun(second);
    ReadyRunFolders(r2.run);
    // Position 0 gives "UserFiles" without a number and position 1 gives "UserFiles1", so two
    // variants do not empty each other's files.
    EXPECT_EQ(r2.run.stagingFolder, dir_.path() / "temp" / "UserFiles1");
    EXPECT_TRUE(fs::is_directory(r2.run.stagingFolder / "Images"));
}

TEST_F(PreparationTest, ScheduledLogFileAboveTheLimitIsDeleted) {
    const fs::path log = dir_ / "SQLFiles.log";
    // Exactly 3000 KB (3000 * 1024 = 3072000 bytes) is still kept; one byte more, as below, is
    // over the limit.
    WriteFile(log, std::string(3072000, 'x'));
    EXPECT_FALSE(TrimLogFile(log));
    EXPECT_TRUE(fs::exists(log));
    WriteFile(log, std::string(3072001, 'x'));
    PreparationInput in = Input(Valid(), RunMode::Scheduled);
    in.logFile = log;
    // The result is not needed: for a scheduled run with a log file, PrepareRun does the trimming
    // itself.
    PrepareRun(in);
    EXPECT_FALSE(fs::exists(log));
}

TEST_F(PreparationTest, ScheduledFailureGoesToFiveLogLines) {
    // A fixed time makes the stamps exact. It also shows the format: day and month are padded to
    // two digits, the hour is not ("7:05:09").
    platform::FixedClock clock(platform::DateTime{2024, 3, 5, 7, 5, 9});
    KestrelSettings s = Valid();
    s.Variant = "Опт";
    s.InputFile = "";
    s.OutFolder = "";
    s.PictureFolder = "";
    PreparationInput in = Input(s, RunMode::Scheduled);
    in.clock = &clock;
    testing::RecordingReporter reporter;
    const PreparationResult r = PrepareVarsAndStart(in, reporter);
    EXPECT_FALSE(r.Ok());
    const std::string stamp = "05.03.2024 7:05:09";
    // The two failures stay in one log entry with CR LF between them, so the count is five however
    // many checks fail.
    EXPECT_EQ(reporter.logLines,
              (std::vector<std::string>{
                  stamp + "  =================================================",
                  stamp + "  Начало формирования sql-файлов [Опт]",
                  stamp + "  Не указан входной файл данных!\r\nКаталог для записи SQL-файлов не существует!",
                  stamp + "  Окончание формирования sql-файлов [Опт]",
                  stamp + "  =================================================",
              }));
    // Nobody sits in front of a scheduled run, so no box may be shown.
    EXPECT_TRUE(reporter.events.empty());
}

// One changed value per section: NumTov is kept in the variant's common section and WidthBigPict
// in its resample section, so losing either section would show.
TEST_F(PreparationTest, VariantSettingsRoundTripThroughTheFile) {
    const fs::path file = dir_ / "OrvalisSQLFiles.ini";
    KestrelSettings shown = Valid();
    shown.Variant = "Опт";
    shown.NumTov = "7";
    shown.WidthBigPict = "640";
    const KestrelSettings loaded = ReloadVariantForRun(file, "Опт", shown);
    EXPECT_EQ(loaded.NumTov, "7");
    EXPECT_EQ(loaded.WidthBigPict, "640");
    EXPECT_EQ(loaded.InputFile, shown.InputFile);
    // Reads the file directly, because the returned settings alone would not prove that the values
    // reached the disk.
    const platform::ProfileIni ini(file);
    const VariantSections sections = SectionsOfVariant("Опт");
    EXPECT_EQ(ini.ReadString(sections.Common, "NumTov", ""), "7");
    EXPECT_EQ(ini.ReadString(sections.Resample, "WidthBigPict", ""), "640");

    // A scheduled run reads its own variant into a copy of its own.
    const KestrelSettings scheduled = ReadVariantForRun(file, SectionSuffix("Опт"));
    EXPECT_EQ(scheduled.NumTov, "7");
    EXPECT_EQ(scheduled.OutFolder, shown.OutFolder);
}

}  // namespace
}  // namespace kestrel
