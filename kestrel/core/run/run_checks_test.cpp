/*
 * Drives PrepareRun through tables of settings and compares the whole report text, so a missing,
 * extra or reordered message fails the case. The tests start from the fixture's Valid() settings,
 * change a few fields and wrap them with Input() before the call. The later tests also build
 * folders and files under dir_, because the checks look at the disk and resolve paths there.
 * Several expectations rest on the order inside PrepareRun: the logo, clearing, copy and YML work
 * folder checks run only while the report is still empty.
 */
#include "kestrel/core/run/run_checks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>

#include "kestrel/core/stage/run_messages.h"
#include "kestrel/core/sql/sql_writer.h"
#include "platform/imaging/imaging.h"
#include "tests/support/kestrel/preparation_fixture.h"
#include "tests/support/kestrel/recording_reporter.h"

namespace kestrel {
namespace {

using testing::Lines;
using testing::PreparationTest;
using testsupport::WriteFile;
namespace fs = std::filesystem;

TEST_F(PreparationTest, EveryCheckAloneAndTogether) {
    struct Case {
        const char* name;
        RunMode mode;
        // A std::function lets one table hold plain lambdas, lambdas that capture by reference,
        // and the DeliverByFtp pointer itself.
        std::function<void(KestrelSettings&)> change;
        std::string report;
    };
    const auto ftp = &DeliverByFtp;
    // UsesLogo wants all three flags, so a case that sets fewer never gets as far as CheckLogo.
    const auto logo = [](KestrelSettings& s) {
        s.ConvertPicture = s.UseWaterMark = s.UseLogo = true;
    };
    const RunMode I = RunMode::Interactive, S = RunMode::Scheduled;
    const std::vector<Case> cases = {
        {"valid", I, [](KestrelSettings&) {}, ""},
        {"valid scheduled", S, [](KestrelSettings&) {}, ""},
        {"everything empty", I, [](KestrelSettings& s) { s = KestrelSettings(); s.ImportOrder = true; },
         Lines({kNoInputFileMessage, kSqlOutFolderMissingMessage})},
        {"pictures only, output folder missing", I,
         [&](KestrelSettings& s) {
             // With the picture folder still set, an empty input makes an interactive run
             // pictures-only, and CheckDelivery then picks the picture wording for the missing
             // output folder instead of the SQL one.
             s.InputFile.clear();
             s.OutFolder = P("noout");
         },
         Lines({kPictureOutFolderMissingMessage})},
        {"no input file and no picture folder, clearing on", I,
         [](KestrelSettings& s) {
             s.InputFile.clear();
             // A single blank trims to nothing, so the run does not become pictures-only. It fails
             // for want of an input file, and CheckClearing is not reached although clearing is
             // on.
             s.PictureFolder = " ";
             s.ClearOutFolder = true;
         },
         Lines({kNoInputFileMessage})},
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
             // The capitals must still count as a web address, or IsFile would reject the text.
             // Being a YML input, it also lets the missing picture folder pass.
             s.InputFile = "HTTP://shop.example.org/yml";
             s.PictureFolder = P("nopics");
         },
         ""},
        {"output folder missing", I, [&](KestrelSettings& s) { s.OutFolder = P("noout"); },
         Lines({kSqlOutFolderMissingMessage})},
        {"pictures only, same folders", I,
         [&](KestrelSettings& s) {
             s.InputFile = "";
             // Overlap alone refuses a pictures-only run, with clearing on or off. The message
             // comes once: CheckDelivery has filled the report, so CheckCopiesApartFromSources,
             // which uses the same text, is skipped.
             s.PictureFolder = P("out");
         },
         Lines({kSameFoldersMessage})},
        {"pictures only, pictures inside the output", I,
         [&](KestrelSettings& s) {
             s.InputFile = " ";
             s.PictureFolder = P("out/inner");
         },
         Lines({kSameFoldersMessage})},
        {"pictures only, output inside the pictures", I,
         [&](KestrelSettings& s) {
             s.InputFile = "";
             s.PictureFolder = P("out");
             // The nesting is the other way round here, output below pictures, which Overlap
             // catches by trying both directions. The trailing slash must not hide it.
             s.OutFolder = P("out/inner/");
         },
         Lines({kSameFoldersMessage})},
        {"pictures only, separate folders", I, [&](KestrelSettings& s) { s.InputFile = ""; }, ""},
        {"import clearing the folder of its pictures", I,
         [&](KestrelSettings& s) {
             s.PictureFolder = P("out/inner");
             // With an input file, CheckDelivery refuses an overlap only when clearing is on; the
             // import case without clearing further down overlaps as well and passes.
             s.ClearOutFolder = true;
         },
         Lines({kSameFoldersMessage})},
        {"import beside its pictures, no clearing", I, [&](KestrelSettings& s) { s.PictureFolder = P("out"); }, ""},
        {"pictures only over FTP", I,
         [&](KestrelSettings& s) {
             ftp(s);
             // CheckDelivery tests for pictures-only before it looks at the FTP fields, so this
             // one message is all the run gets.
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
             // Blanks count as empty because each FTP field is trimmed before the test.
             s.FtpLogin = "  ";
         },
         Lines({kNoFtpLoginMessage})},
        {"FTP complete", I, ftp, ""},
        {"update without article", I,
         [](KestrelSettings& s) {
             s.UpdateTov = true;
             s.CreateTov = false;
             // Emptying cell (1, 1) is enough to bring the message: the interactive "together"
             // case changes no other cell and expects it too.
             s.ColumnMapSettings.SetCell(1, 1, "");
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
             // CheckLogo gives one message both for a file that is not there and for one that
             // DecodePicture rejects.
             s.FileLogo = P("notalogo.png");
         },
         Lines({kLogoMissingMessage})},
        {"logo present", I,
         [&](KestrelSettings& s) {
             logo(s);
             // The leading blank checks that UserPath trims the logo path before the file is
             // looked up.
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
             // The missing output folder has already put text in the report, so CheckLogo does not
             // run and the bad logo goes unmentioned.
             s.OutFolder = P("noout");
         },
         Lines({kSqlOutFolderMissingMessage})},
        {"together", I,
         [&](KestrelSettings& s) {
             ftp(s);
             s.InputFile = P("none.csv");
             s.PictureFolder = P("nopics");
             // The login stays filled in, so two of the three FTP messages are expected. The
             // output folder is not examined for an FTP delivery, and the logo check is skipped
             // because the report already has text.
             s.FtpAdress = s.FtpPassword = "";
             s.UpdateTov = true;
             s.ColumnMapSettings.SetCell(1, 1, "");
             logo(s);
         },
         Lines({kInputFileMissingMessage, kPictureFolderMissingMessage, kNoFtpAddressMessage, kNoFtpPasswordMessage,
                kUpdateNeedsArticleMessage})},
        {"together, scheduled", S,
         [&](KestrelSettings& s) {
             // A scheduled run never turns into pictures-only, so the empty input is itself a
             // failure and the missing output folder gets the SQL wording.
             s.InputFile = "";
             s.PictureFolder = P("nopics");
             s.OutFolder = "";
         },
         Lines({kNoInputFileMessage, kPictureFolderMissingMessage, kSqlOutFolderMissingMessage})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh settings for each case keep one change from leaking into the next.
        KestrelSettings s = Valid();
        c.change(s);
        const PreparationResult r = PrepareRun(Input(s, c.mode));
        EXPECT_EQ(r.report, c.report);

        // A failed preparation as the run's reporter shows it.
        testing::RecordingReporter reporter(r.run);
        // The reporter is called only after a failed preparation, so for a valid case the empty
        // event list below confirms that nothing was reported.
        if (!r.Ok()) reporter.PreparationFailed(r.run.settings.Variant, r.report);
        if (c.report.empty()) {
            EXPECT_TRUE(reporter.events.empty());
        } else if (c.mode == RunMode::Interactive) {
            // An interactive run shows one error holding the full report, not one error for each
            // failed check.
            EXPECT_EQ(reporter.events, std::vector<std::string>{"error|Error|" + c.report});
        } else {
            // Both failing scheduled cases expect five lines, though one report has two messages
            // and the other three, so the count does not follow the number of failed checks.
            EXPECT_EQ(reporter.logLines.size(), 5u);
        }
    }
}

TEST_F(PreparationTest, InputKindAndPicturesOnly) {
    struct Case {
        std::string input;
        InputKind kind;
        bool picturesOnly;
    };
    // For the empty input CheckInputFile never calls InputKindOf, so the Empty expected there is
    // the kind a fresh PreparedRun starts with. The other kinds come from InputKindOf.
    const std::vector<Case> cases = {
        {"", InputKind::Empty, true},
        {P("price.csv"), InputKind::Text, false},
        {P("price.XLSX"), InputKind::Excel, false},
        {"http://shop.example.org/yml.php", InputKind::Yml, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        KestrelSettings s = Valid();
        s.InputFile = c.input;
        const PreparationResult r = PrepareRun(Input(s));
        // The assertion ends the whole test at the first failed preparation and prints its report,
        // as the kind and flag would then say little.
        ASSERT_TRUE(r.Ok()) << r.report;
        EXPECT_EQ(r.run.inputKind, c.kind);
        EXPECT_EQ(r.run.picturesOnly, c.picturesOnly);
    }
    // A scheduled run never handles pictures only.
    KestrelSettings s = Valid();
    s.InputFile = "";
    // This preparation fails for want of an input file, but the returned run is filled in all the
    // same, so its flag can be read.
    EXPECT_FALSE(PrepareRun(Input(s, RunMode::Scheduled)).run.picturesOnly);
}


TEST_F(PreparationTest, ClearingRefusedWhenItWouldDeleteWhatTheRunReads) {
    fs::create_directories(dir_ / "out" / "lists");
    // The list lies two levels down because FileWithin must find it at any depth.
    WriteFile(dir_ / "out" / "lists" / "price.csv", "A-1;Чайник;10\r\n");
    // A picture that decodes is needed: CheckLogo runs before CheckClearing, and a logo message
    // from it would keep the clearing check from running.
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
        // An empty logo text stands for a case without a logo and switches all three flags off
        // together.
        s.ConvertPicture = s.UseWaterMark = s.UseLogo = !c.logo.empty();
        s.FileLogo = c.logo;
        EXPECT_EQ(PrepareRun(Input(s)).report, c.report);
    }
}

// Sets an environment variable for the test's time.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        // The old value is copied before setenv, which may invalidate the pointer that getenv
        // returned.
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        // An empty optional means the variable was not set at all, so it is removed again rather
        // than left as an empty string.
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the string literals used here
    // do.
    const char* name_;
    std::optional<std::string> old_;
};

TEST_F(PreparationTest, ClearingNeverReachesTheProgramsDataOrTheHome) {
    fs::create_directories(dir_ / "out" / "data");
    fs::create_directories(dir_ / "elsewhere" / "home");
    // ProtectedPaths asks the platform for these places during PrepareRun, so both variables must
    // be set before the cases run. The objects put the old values back when the test ends.
    const ScopedEnv home("HOME", (dir_ / "elsewhere" / "home").string());
    const ScopedEnv xdg("XDG_DATA_HOME", (dir_ / "elsewhere" / "share").string());
    struct Case {
        const char* name;
        std::string out;
        // An empty path here is skipped by ProtectedPaths, but the default data folder, the
        // default settings file and the home stay protected.
        fs::path dataFolder;
        fs::path settingsFile;
        bool clear;
        std::string report;
    };
    // The message is expected once even where several protected paths are hit, as with the folder
    // around the home, because CheckClearing stops at the first.
    const std::string refused(kClearingProtectedFolderMessage);
    const Case cases[] = {
        {"the data folder inside", P("out"), dir_ / "out" / "data", {}, true, refused},
        {"the data folder itself", P("out/data/"), dir_ / "out" / "data", {}, true, refused},
        {"the settings file inside", P("out"), {}, dir_ / "out" / "cfg" / "OrvalisSQLFiles.ini", true, refused},
        {"the home folder itself", P("elsewhere/home"), {}, {}, true, refused},
        {"the folder around the home", P("elsewhere"), {}, {}, true, refused},
        {"the default data folder inside", P("elsewhere/share/SqlFilesOrvalis/.."), {}, {}, true, refused},
        {"a folder inside the home", P("elsewhere/home/out"), {}, {}, true, ""},
        {"the data folder inside, no clearing", P("out"), dir_ / "out" / "data", {}, false, ""},
        {"data elsewhere", P("out"), dir_ / "elsewhere" / "data", dir_ / "elsewhere" / "data" / "x.ini", true, ""},
    };
    // The output folders must exist, or CheckDelivery would report them missing and CheckClearing
    // would not run. A folder inside the home is accepted since only a protected path within the
    // cleared folder counts, not the reverse.
    fs::create_directories(dir_ / "elsewhere" / "home" / "out");
    // With this folder in place, the path ending in ".." resolves to share, which contains the
    // default data folder.
    fs::create_directories(dir_ / "elsewhere" / "share" / "SqlFilesOrvalis");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KestrelSettings s = Valid();
        // Without a picture folder the overlap and copy checks have nothing to compare, so any
        // refusal comes from CheckClearing.
        s.PictureFolder = "";
        s.OutFolder = c.out;
        s.ClearOutFolder = c.clear;
        PreparationInput in = Input(s);
        in.dataFolder = c.dataFolder;
        in.settingsFile = c.settingsFile;
        EXPECT_EQ(PrepareRun(in).report, c.report);
    }
}

// The copies of a run never land among their sources: a picture folder that
// is, or lies inside, the output picture folder (or the FTP staging folder) is
// refused whether clearing is on or off.
TEST_F(PreparationTest, CopiesNeverLandAmongTheirSources) {
    // The picture folders must exist, or the report would say they are missing before any
    // comparison is made.
    fs::create_directories(dir_ / "out" / "Фото" / "new");
    fs::create_directories(dir_ / "temp" / "UserFiles" / "Фото");
    struct Case {
        const char* name;
        std::string pictures;
        bool ftp;
        bool clear;
        std::string report;
    };
    const std::string same(kSameFoldersMessage);
    const Case cases[] = {
        {"the output picture folder", P("out/Фото"), false, false, same},
        {"the output picture folder, clearing", P("out/Фото"), false, true, same},
        {"inside it", P("out/Фото/new/"), false, false, same},
        {"the output folder, no clearing", P("out"), false, false, ""},
        {"beside it", P("pics"), false, false, ""},
        {"the FTP staging folder's pictures", P("temp/UserFiles/Фото"), true, false, same},
        {"beside the FTP staging folder", P("pics"), true, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KestrelSettings s = Valid();
        if (c.ftp) DeliverByFtp(s);
        // The blanks are there on purpose: PrepareRun normalises the name before building the
        // copies' path, and the refusals for out/Фото need the plain name.
        s.NamePictFolder = " Фото ";
        s.PictureFolder = c.pictures;
        s.ClearOutFolder = c.clear;
        // With clearing on, CheckDelivery already refuses the overlap; with it off,
        // CheckCopiesApartFromSources does. The output folder itself passes without clearing
        // because it contains the copies' folder rather than lying within it.
        EXPECT_EQ(PrepareRun(Input(s)).report, c.report);
    }
}

TEST_F(PreparationTest, YmlFileInTheWorkFolderIsRefusedBeforeAnythingIsCleared) {
    WriteFile(dir_ / "catalog.xml", "<yml_catalog/>");
    fs::create_directories(dir_ / "temp" / "YMLOrvalis");
    WriteFile(dir_ / "temp" / "YMLOrvalis" / "yandex.xml", "<yml_catalog/>");
    KestrelSettings s = Valid();
    s.InputFile = P("temp/YMLOrvalis/yandex.xml");
    EXPECT_EQ(PrepareRun(Input(s)).report, kInputInWorkFolderMessage);
    // Preparation only compares paths, so the refused file must still be there afterwards.
    EXPECT_TRUE(fs::exists(dir_ / "temp" / "YMLOrvalis" / "yandex.xml"));
    // The second file passes, which shows that the place is refused and not the kind of input.
    s.InputFile = P("catalog.xml");
    EXPECT_EQ(PrepareRun(Input(s)).report, "");
}

TEST_F(PreparationTest, ScheduledLogFileAboveTheLimitIsDeleted) {
    const fs::path log = dir_ / "SQLFiles.log";
    WriteFile(log, std::string(3072001, 'x'));
    // The mode matters: PrepareRun calls TrimLogFile for a scheduled run only.
    PreparationInput in = Input(Valid(), RunMode::Scheduled);
    in.logFile = log;
    // The result is dropped because the log is handled before the first check, whatever the report
    // says.
    PrepareRun(in);
    EXPECT_FALSE(fs::exists(log));
}

}  // namespace
}  // namespace kestrel
