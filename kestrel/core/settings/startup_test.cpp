#include "kestrel/core/settings/startup.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "kestrel/core/settings/settings.h"
#include "kestrel/core/settings/settings_io.h"
#include "kestrel/core/settings/settings_sections.h"
#include "kestrel/core/settings/stored_passwords.h"
#include "platform/text/cp1251.h"
#include "platform/files/profile_ini.h"
#include "tests/support/test_support.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::SourceDir;
using testsupport::TempDir;
using testsupport::WriteFile;

unsigned Mode(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
}

std::string LegacyFixture() {
    return ReadFile(SourceDir() / "kestrel/core/settings/testdata/legacy.ini");
}

const platform::FixedClock& TestClock() {
    static const platform::FixedClock clock(platform::MakeDate(2026, 12, 17));
    return clock;
}

TEST(Startup, DataFolderIsCreatedPrivate) {
    TempDir dir;
    const fs::path folder = DataFolder(dir / "share");
    EXPECT_EQ(folder, dir / "share" / "SqlFilesOrvalis");
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(Mode(folder), 0700u);
    EXPECT_EQ(DataFolder(dir / "share"), folder);  // an existing folder is fine

    WriteFile(dir / "file", "x");
    EXPECT_THROW(DataFolder(dir / "file"), std::exception);
}

TEST(Startup, FirstRunAndTheEmptySettingsFile) {
    TempDir dir;
    EXPECT_FALSE(SettingsFileExists(dir.path()));
    CreateEmptySettingsFile(dir.path());
    const fs::path file = dir / "OrvalisSQLFiles.ini";
    EXPECT_TRUE(SettingsFileExists(dir.path()));
    EXPECT_EQ(fs::file_size(file), 0u);
    EXPECT_EQ(Mode(file), 0600u);

    WriteFile(file, "[Common_A]\r\nVariant=A\r\n");
    CreateEmptySettingsFile(dir.path());  // never over an existing file
    EXPECT_EQ(ReadFile(file), "[Common_A]\r\nVariant=A\r\n");

    EXPECT_THROW(CreateEmptySettingsFile(dir / "missing-folder"), fs::filesystem_error);
}

TEST(Startup, SettingsFileMovesInFromBesideTheProgram) {
    TempDir dir;
    const fs::path program = dir / "bin";
    const fs::path data = dir / "data";
    fs::create_directories(program);
    fs::create_directories(data);
    const std::string bytes = LegacyFixture();

    // Nothing beside the program.
    EXPECT_EQ(MoveSettingsFileFromProgramFolder(program, data), SettingsFileMove::NotNeeded);

    WriteFile(program / "OrvalisSQLFiles.ini", bytes);
    ::chmod((program / "OrvalisSQLFiles.ini").c_str(), 0644);
    EXPECT_EQ(MoveSettingsFileFromProgramFolder(program, data), SettingsFileMove::Moved);
    EXPECT_EQ(ReadFile(data / "OrvalisSQLFiles.ini"), bytes);
    EXPECT_EQ(Mode(data / "OrvalisSQLFiles.ini"), 0600u);
    EXPECT_FALSE(fs::exists(program / "OrvalisSQLFiles.ini"));

    // The data folder has one already: both stay as they are.
    WriteFile(program / "OrvalisSQLFiles.ini", "old");
    EXPECT_EQ(MoveSettingsFileFromProgramFolder(program, data), SettingsFileMove::NotNeeded);
    EXPECT_EQ(ReadFile(program / "OrvalisSQLFiles.ini"), "old");
    EXPECT_EQ(ReadFile(data / "OrvalisSQLFiles.ini"), bytes);

    // The data folder cannot take it: the old file stays for the next start.
    EXPECT_EQ(MoveSettingsFileFromProgramFolder(program, dir / "no-such-folder"),
              SettingsFileMove::Failed);
    EXPECT_EQ(ReadFile(program / "OrvalisSQLFiles.ini"), "old");
}

// The move of the test below, run as the unprivileged account.
int MoveFromReadOnlyFolder(const std::vector<std::string>& args) {
    return MoveSettingsFileFromProgramFolder(args.at(0), args.at(1)) == SettingsFileMove::CopiedOnly ? 0 : 1;
}
const bool moveFromReadOnlyFolder =
    testsupport::RegisterUnprivilegedAction("MoveFromReadOnlyFolder", MoveFromReadOnlyFolder);

TEST(Startup, CopiedButNotRemovedWhenTheProgramFolderIsReadOnly) {
    // The move runs as an unprivileged user, whom a read-only folder binds
    // (root removes anything).
    testsupport::UnprivilegedDir shared;
    const fs::path program = shared.MakeFolder("bin");
    const fs::path data = shared.MakeFolder("data");
    WriteFile(program / "OrvalisSQLFiles.ini", "[Common]\r\n");
    ::chmod((program / "OrvalisSQLFiles.ini").c_str(), 0644);
    ::chmod(program.c_str(), 0555);
    const int code = testsupport::RunUnprivileged("MoveFromReadOnlyFolder", {program.string(), data.string()});
    EXPECT_EQ(code, 0) << "0: copied only, as it must be; 1: another outcome; 125: no unprivileged user";
    EXPECT_EQ(ReadFile(data / "OrvalisSQLFiles.ini"), "[Common]\r\n");
    EXPECT_EQ(ReadFile(program / "OrvalisSQLFiles.ini"), "[Common]\r\n");
}

TEST(Startup, FileWithoutLegacySectionsIsLeftAlone) {
    TempDir dir;
    const fs::path file = dir / "OrvalisSQLFiles.ini";
    const std::string bytes = "[Common_A]\r\nVariant=A\r\n[Resample]\r\nWidthBigPict=1\r\n";
    WriteFile(file, bytes);
    EXPECT_FALSE(RenameLegacySections(file));
    EXPECT_EQ(ReadFile(file), bytes);
    WriteFile(file, "[Common]\r\n[Resample_A]\r\n");  // a "Common" without keys does not count
    EXPECT_FALSE(RenameLegacySections(file));
}

// The whole road of an older file: beside the program, moved into the data
// folder, its sections renamed, read, and written back by the close handling
// with nothing changed in the window.
TEST(Startup, LegacyFileMovedRenamedReadAndWrittenBack) {
    TempDir dir;
    const fs::path program = dir / "bin";
    fs::create_directories(program);
    const std::string legacy = LegacyFixture();
    WriteFile(program / "OrvalisSQLFiles.ini", legacy);

    const StartupFiles files = PrepareStartupFiles(dir / "share", program);
    EXPECT_EQ(files.move, SettingsFileMove::Moved);
    EXPECT_TRUE(files.legacyRenamed);
    EXPECT_TRUE(files.settingsFileExists);
    EXPECT_EQ(files.settingsFile, dir / "share" / "SqlFilesOrvalis" / "OrvalisSQLFiles.ini");
    EXPECT_FALSE(fs::exists(program / "OrvalisSQLFiles.ini"));

    std::vector<std::string> sections;
    EXPECT_EQ(GetIniSectionNames(files.settingsFile, sections), 2);
    EXPECT_EQ(sections, (std::vector<std::string>{"Common_Osnovnoy", "Resample_Osnovnoy"}));
    EXPECT_EQ(ReadVariantList(files.settingsFile), std::vector<std::string>{"Основной"});

    // The window shows the older file's values.
    const VariantSections sec = SectionsOfVariant("Основной");
    KestrelSettings s;
    ReadIniSection(files.settingsFile, sec.Common, s, TestClock());
    ReadIniSection(files.settingsFile, sec.Resample, s, TestClock());
    ReadIniSection(files.settingsFile, sec.Schedule, s, TestClock());
    EXPECT_EQ(s.Variant, "Основной");
    EXPECT_EQ(s.InputFile, "C:\\Прайсы\\прайс № 1.xls");
    EXPECT_EQ(s.NomLista, "2");
    EXPECT_EQ(s.StatusSklad, "под заказ");
    EXPECT_EQ(s.Delimiter, ";");
    EXPECT_FALSE(s.ReadBefore);
    EXPECT_TRUE(s.ImportOrder);
    EXPECT_EQ(s.FtpPassword, "");  // written with another key: typed again
    EXPECT_EQ(s.PassYML, "yml-секрет");
    EXPECT_EQ(s.ColumnMapSettings.Cell(0, 4), "Подробное описание");
    EXPECT_EQ(s.ColumnMapSettings.Cell(1, 4), "3");
    EXPECT_EQ(s.ColumnMapSettings.Cell(1, 11), "6");
    EXPECT_EQ(s.TextLogo, "Магазин «Ромашка»");
    EXPECT_EQ(s.TextFontColor, "$00FF0000");
    EXPECT_FALSE(s.NewPicture);

    // Closing: "Common_" from the window (which shows the selection "Основной"),
    // "Schedule_" from the window, "Resample_" from the settings.
    ASSERT_TRUE(WriteIniSection(files.settingsFile, sec.Common, "", s));
    ASSERT_TRUE(WriteIniSection(files.settingsFile, sec.Schedule, "", s));
    ASSERT_TRUE(WriteIniSection(files.settingsFile, sec.Resample, "", s));

    // Byte for byte the older file, but for the renamed headers, the variant's
    // name, PassYML now scrambled, and the new schedule section. FtpPassword,
    // which this build cannot read, keeps its text while nobody types a new one.
    const std::string after = ReadFile(files.settingsFile);
    const std::string storedYml =
        platform::ProfileIni(files.settingsFile).ReadString(sec.Common, "PassYML");
    EXPECT_TRUE(storedYml.starts_with(kScrambledMark));
    EXPECT_EQ(ReadPassYmlText(storedYml), "yml-секрет");

    std::string expected = legacy;
    auto replace = [&](const std::string& from, const std::string& to) {
        const auto at = expected.find(platform::ToCp1251(from));
        ASSERT_NE(at, std::string::npos) << from;
        expected.replace(at, platform::ToCp1251(from).size(), platform::ToCp1251(to));
    };
    replace("[Common]\r\n", "[Common_Osnovnoy]\r\nVariant=Основной\r\n");
    replace("PassYML=yml-секрет\r\n", "PassYML=" + storedYml + "\r\n");
    // The blank line went with the old "Common" section's lines.
    replace("\r\n[Resample]\r\n", "[Resample_Osnovnoy]\r\n");
    expected += platform::ToCp1251(
        "[Schedule_Osnovnoy]\r\nSchedulStart=0\r\nUseTime=1\r\nUseTimer=0\r\nD1=1\r\nD2=1\r\n"
        "D3=1\r\nD4=1\r\nD5=1\r\nD6=1\r\nD7=1\r\nMultiExec=0\r\nDateSetChecked=0\r\n"
        "TimeSet=17.12.2026\r\nDateSet=17.12.2026\r\nTimerSet=30.12.1899 1:00:00\r\n");
    EXPECT_EQ(platform::FromCp1251(after), platform::FromCp1251(expected));

    // A second start finds nothing more to do.
    const StartupFiles again = PrepareStartupFiles(dir / "share", program);
    EXPECT_EQ(again.move, SettingsFileMove::NotNeeded);
    EXPECT_FALSE(again.legacyRenamed);
    EXPECT_EQ(ReadFile(files.settingsFile), after);
}

// An older file whose one variant had another name: the moved sections are
// the variant "Основной", which the list shows and the window loads.
TEST(Startup, LegacyVariantOfAnotherNameBecomesTheMainVariant) {
    TempDir dir;
    const fs::path file = dir / "OrvalisSQLFiles.ini";
    for (const char* stored : {"Прайс опт", "", "  Основной  "}) {
        SCOPED_TRACE(stored);
        WriteFile(file, platform::ToCp1251(std::string("[Common]\r\nVariant=") + stored +
                                           "\r\nInputFile=c:\\price.xls\r\n[Resample]\r\nWidthBigPict=640\r\n"));
        ASSERT_TRUE(RenameLegacySections(file));
        EXPECT_EQ(ReadVariantList(file), std::vector<std::string>{"Основной"});
        const VariantSections sec = SectionsOfVariant(ReadVariantList(file).front());
        KestrelSettings s;
        ReadIniSection(file, sec.Common, s, TestClock());
        ReadIniSection(file, sec.Resample, s, TestClock());
        EXPECT_EQ(s.InputFile, "c:\\price.xls");
        EXPECT_EQ(s.WidthBigPict, "640");
    }
}

// A settings file saved in UTF-16 by an editor, or holding a NUL byte, stops
// the start-up with its message and keeps its bytes.
TEST(Startup, ASettingsFileInAnotherEncodingStopsTheStartAndStaysAsItIs) {
    std::string le = "\xFF\xFE", be = "\xFE\xFF";
    for (const char16_t c : std::u16string(u"[Common]\r\nInputFile=c:\\прайс.xls\r\n")) {
        le += static_cast<char>(c & 0xFF);
        le += static_cast<char>(c >> 8);
        be += static_cast<char>(c >> 8);
        be += static_cast<char>(c & 0xFF);
    }
    const std::string nul = platform::ToCp1251("[Common_Osnovnoy]\r\nVariant=Основной\r\n") + std::string("\0", 1);
    for (const std::string& bytes : {le, be, nul}) {
        TempDir dir;
        fs::create_directories(dir / "bin");
        const fs::path file = DataFolder(dir / "share") / kSettingsFileName;
        WriteFile(file, bytes);
        try {
            PrepareStartupFiles(dir / "share", dir / "bin");
            ADD_FAILURE() << "started";
        } catch (const platform::ProfileIniEncodingError& e) {
            EXPECT_EQ(e.path(), file);
            EXPECT_NE(std::string(e.what()).find("записан не в кодировке Windows-1251"), std::string::npos);
        }
        EXPECT_EQ(ReadFile(file), bytes);
        EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), {}), 1);
    }
}

TEST(Startup, NewUserHasNoSettingsFileUntilTheAgreement) {
    TempDir dir;
    fs::create_directories(dir / "bin");
    const StartupFiles files = PrepareStartupFiles(dir / "share", dir / "bin");
    EXPECT_FALSE(files.settingsFileExists);
    EXPECT_FALSE(files.legacyRenamed);
    EXPECT_TRUE(fs::is_directory(files.dataFolder));
    EXPECT_FALSE(fs::exists(files.settingsFile));
}

}  // namespace
}  // namespace kestrel
