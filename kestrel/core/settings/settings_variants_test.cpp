#include "kestrel/core/settings/settings_io.h"
#include "kestrel/core/settings/settings_variants.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/text/cp1251.h"
#include "platform/files/profile_ini.h"
#include "tests/support/test_support.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using Outcome = SettingsVariants::Outcome;
using platform::DateTime;
using platform::FixedClock;
using platform::ProfileIni;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

const FixedClock& TestClock() {
    static const FixedClock clock(platform::MakeDate(2026, 12, 17));
    return clock;
}

// The lines of one section in the file bytes, its header included; "" when
// the file has no such header (names are Latin, so the bytes can be searched).
std::string SectionBytes(const std::string& file, const std::string& name) {
    const std::size_t start = file.find("[" + name + "]\r\n");
    if (start == std::string::npos) return {};
    const std::size_t end = file.find("\r\n[", start + 1);
    return file.substr(start, end == std::string::npos ? std::string::npos : end + 2 - start);
}

// Settings that differ from the defaults in every section, the schedule
// included; seed makes variants tell apart.
KestrelSettings VariantSettings(const std::string& seed) {
    KestrelSettings s = DefaultSettings(TestClock());
    s.InputFile = "/data/" + seed + ".xls";
    s.OutFolder = "/out/" + seed;
    s.NumTov = "7";
    s.ColumnMapSettings.SetCell(1, 2, "3");
    s.FtpPassword = "секрет " + seed;
    s.WidthBigPict = "640";
    s.TextLogo = "Знак " + seed;
    s.UseTimer = true;
    s.UseTime = false;
    s.D3 = false;
    s.MultiExec = true;
    s.TimeSet = platform::MakeDate(2026, 1, 2);
    s.TimeSet.hour = 6;
    s.TimeSet.minute = 30;
    s.TimerSet = platform::MakeTime(0, 15, 0);
    return s;
}

// A file with the given variants, each stored with VariantSettings(name), and
// a key of a later version in each schedule section, with a comment after it.
void MakeFile(const fs::path& file, const std::vector<std::string>& names) {
    ProfileIni ini(file);
    for (const auto& name : names) {
        StoreVariant(ini, name, VariantSettings(name));
        ini.WriteString(SectionsOfVariant(name).Schedule, "LaterKey", "keep " + name);
    }
    ini.Save();
}

KestrelSettings Stored(const fs::path& file, const std::string& name) {
    return LoadVariant(ProfileIni(file), name, TestClock());
}

TEST(SettingsVariants, NamesRefused) {
    const std::vector<std::string> names = {"Основной", "Sklad", "Вариант 1"};
    struct Case {
        const char* name;
        int except;
        std::string_view refusal;  // empty: accepted
    };
    const std::vector<Case> cases = {
        {"Прайс 2", -1, ""},
        {"Склад-2 (опт)", -1, ""},
        {"[Новый", -1, ""},
        {"основной", -1, kVariantExistsMessage},  // suffix osnovnoy: the same sections
        {"ОСНОВНОЙ", -1, kVariantExistsMessage},
        {"SKLAD", -1, kVariantExistsMessage},      // Latin letters compare without case
        {"склад", -1, kVariantExistsMessage},      // suffix sklad
        {"Вариант1", -1, kVariantExistsMessage},   // blanks do not count in the suffix
        {"Вариант1", 2, ""},                       // renaming that variant itself
        {"a]b", -1, kVariantBracketMessage},
        {"две\nстроки", -1, kVariantControlMessage},
        {"таб\tуляция", -1, kVariantControlMessage},
        {"\"В кавычках\"", -1, kVariantUnstorableMessage},  // the file drops outer quotes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto refusal = RefuseVariantName(names, c.name, c.except);
        if (c.refusal.empty())
            EXPECT_FALSE(refusal.has_value()) << *refusal;
        else
            EXPECT_EQ(refusal.value_or("<accepted>"), c.refusal);
    }
    // A character Windows-1251 lacks would come back as "?": the message
    // names it.
    EXPECT_EQ(RefuseVariantName(names, "Снег ☃☃").value_or(""), std::string(kVariantCodePageMessage) + "«☃»!");
    EXPECT_TRUE(SameVariantName(" Sklad ", "SKLAD"));
    EXPECT_FALSE(SameVariantName("Склад", "СКЛАД"));
}

TEST(SettingsVariants, SwitchStoresThePreviousAndLoadsTheNext) {
    TempDir dir;
    const fs::path file = dir / "OrvalisSQLFiles.ini";
    MakeFile(file, {"Основной", "Склад"});
    const std::string before = ReadFile(file);
    SettingsVariants variants(file, {"Основной", "Склад"}, 0, TestClock());

    // Switching back and forth without an edit leaves every byte in place.
    auto r = variants.Switch(1, Stored(file, "Основной"));
    ASSERT_EQ(r.outcome, Outcome::Done);
    EXPECT_EQ(variants.Current(), 1);
    EXPECT_EQ(r.loaded, Stored(file, "Склад"));
    EXPECT_EQ(r.loaded.InputFile, "/data/Склад.xls");
    r = variants.Switch(0, r.loaded);
    ASSERT_EQ(r.outcome, Outcome::Done);
    EXPECT_EQ(ReadFile(file), before);

    // An edit of the shown variant, its schedule included, is stored under
    // its own name although the list already shows the other.
    KestrelSettings edited = r.loaded;
    edited.InputFile = "/data/new.csv";
    edited.D3 = true;
    edited.TimerSet = platform::MakeTime(2, 0, 0);
    edited.Placement = "1";
    r = variants.Switch(1, edited);
    ASSERT_EQ(r.outcome, Outcome::Done);
    const std::string after = ReadFile(file);
    EXPECT_EQ(SectionBytes(after, "Common_Sklad"), SectionBytes(before, "Common_Sklad"));
    EXPECT_EQ(SectionBytes(after, "Resample_Sklad"), SectionBytes(before, "Resample_Sklad"));
    EXPECT_EQ(SectionBytes(after, "Schedule_Sklad"), SectionBytes(before, "Schedule_Sklad"));
    ProfileIni ini(file);
    EXPECT_EQ(ini.ReadString("Common_Osnovnoy", "Variant"), "Основной");
    EXPECT_EQ(ini.ReadString("Common_Osnovnoy", "InputFile"), "/data/new.csv");
    EXPECT_EQ(ini.ReadString("Schedule_Osnovnoy", "D3"), "1");
    EXPECT_EQ(ini.ReadString("Schedule_Osnovnoy", "TimerSet"), platform::FormatDateTime(edited.TimerSet));
    EXPECT_EQ(ini.ReadString("Schedule_Osnovnoy", "LaterKey"), "keep Основной");
    EXPECT_EQ(ini.ReadString("Resample_Osnovnoy", "Placement"), "1");
    EXPECT_EQ(Stored(file, "Основной").TimerSet, edited.TimerSet);

    // The same index again, or one outside the list: nothing happens.
    EXPECT_EQ(variants.Switch(1, edited).outcome, Outcome::Unchanged);
    EXPECT_EQ(variants.Switch(5, edited).outcome, Outcome::Unchanged);
    EXPECT_EQ(ReadFile(file), after);
}

TEST(SettingsVariants, AddStoresTheShownVariantAndShowsDefaults) {
    TempDir dir;
    const fs::path file = dir / "OrvalisSQLFiles.ini";
    MakeFile(file, {"Основной"});
    SettingsVariants variants(file, {"Основной"}, 0, TestClock());
    EXPECT_FALSE(variants.CanDelete());

    KestrelSettings edited = Stored(file, "Основной");
    edited.WidthSmallPict = "99";  // an unsaved edit of the picture page
    edited.SchedulStart = true;
    auto r = variants.Add("  Склад ", &edited);
    ASSERT_EQ(r.outcome, Outcome::Done);
    EXPECT_EQ(variants.Names(), (std::vector<std::string>{"Основной", "Склад"}));
    EXPECT_EQ(variants.Current(), 1);
    EXPECT_TRUE(variants.CanDelete());
    KestrelSettings defaults = DefaultSettings(TestClock());
    defaults.Variant = "Склад";
    EXPECT_EQ(r.loaded, defaults);
    EXPECT_EQ(Stored(file, "Основной").WidthSmallPict, "99");
    EXPECT_TRUE(Stored(file, "Основной").SchedulStart);
    // Nothing is written for the new variant until it is stored.
    ProfileIni ini(file);
    EXPECT_FALSE(ini.SectionExists("Common_Sklad"));

    // Refused and empty answers change neither the list nor the file.
    const std::string bytes = ReadFile(file);
    for (const char* answer : {"СКЛАД", "склад", "osnovnoy", "a]b", "   ", ""}) {
        SCOPED_TRACE(answer);
        r = variants.Add(answer, &r.loaded);
        EXPECT_EQ(r.outcome, std::string_view(answer).find_first_not_of(' ') == std::string_view::npos
                                 ? Outcome::Unchanged
                                 : Outcome::Refused);
        EXPECT_EQ(variants.Names().size(), 2u);
        EXPECT_EQ(ReadFile(file), bytes);
    }

    // Switching away stores the new one; after a restart the list and both
    // variants come back.
    r = variants.Switch(0, VariantSettings("Склад"));
    ASSERT_EQ(r.outcome, Outcome::Done);
    EXPECT_EQ(ReadVariantList(file), (std::vector<std::string>{"Основной", "Склад"}));
    KestrelSettings skladAsShown = VariantSettings("Склад");
    skladAsShown.Variant = "Склад";
    EXPECT_EQ(Stored(file, "Склад"), skladAsShown);
}

TEST(SettingsVariants, RenameMovesTheSectionsWithTheWindowsEdits) {
    TempDir dir;
    const fs::path file = dir / "OrvalisSQLFiles.ini";
    MakeFile(file, {"Основной", "Склад"});
    const std::string before = ReadFile(file);
    SettingsVariants variants(file, {"Основной", "Склад"}, 0, TestClock());

    KestrelSettings edited = Stored(file, "Основной");
    edited.NomLista = "4";
    edited.MultiExec = false;
    auto r = variants.Rename(" Прайс 2", edited);
    ASSERT_EQ(r.outcome, Outcome::Done);
    EXPECT_EQ(variants.Names(), (std::vector<std::string>{" Прайс 2", "Склад"}));  // as typed
    EXPECT_EQ(r.loaded.NomLista, "4");
    EXPECT_FALSE(r.loaded.MultiExec);

    const std::string after = ReadFile(file);
    ProfileIni ini(file);
    for (const char* gone : {"Common_Osnovnoy", "Resample_Osnovnoy", "Schedule_Osnovnoy"})
        EXPECT_FALSE(ini.SectionExists(gone)) << gone;
    EXPECT_EQ(ini.ReadString("Common_Prays2", "Variant"), "Прайс 2");
    EXPECT_EQ(ini.ReadString("Common_Prays2", "NomLista"), "4");
    EXPECT_EQ(ini.ReadString("Schedule_Prays2", "MultiExec"), "0");
    EXPECT_EQ(ini.ReadString("Schedule_Prays2", "LaterKey"), "keep Основной");
    EXPECT_EQ(ini.ReadString("Resample_Prays2", "WidthBigPict"), "640");
    for (const char* kept : {"Common_Sklad", "Resample_Sklad", "Schedule_Sklad"})
        EXPECT_EQ(SectionBytes(after, kept), SectionBytes(before, kept)) << kept;
    EXPECT_EQ(ReadVariantList(file), (std::vector<std::string>{"Склад", "Прайс 2"}));
    edited.Variant = "Прайс 2";
    EXPECT_EQ(Stored(file, "Прайс 2"), edited);

    // The same name, an empty one or another variant's: nothing changes.
    const std::string bytes = ReadFile(file);
    EXPECT_EQ(variants.Rename("  ", r.loaded).outcome, Outcome::Unchanged);
    EXPECT_EQ(variants.Rename("Прайс 2 ", r.loaded).outcome, Outcome::Unchanged);
    r = variants.Rename("Склад", r.loaded);
    EXPECT_EQ(r.outcome, Outcome::Refused);
    EXPECT_EQ(r.message, kVariantExistsMessage);
    EXPECT_EQ(ReadFile(file), bytes);
}

TEST(SettingsVariants, RenameThatChangesOnlyLetterCaseRewritesInPlace) {
    TempDir dir;
    const fs::path file = dir / "OrvalisSQLFiles.ini";
    MakeFile(file, {"Склад", "Основной"});
    const std::string before = ReadFile(file);
    SettingsVariants variants(file, {"Склад", "Основной"}, 0, TestClock());
    const KestrelSettings shown = Stored(file, "Склад");
    const auto r = variants.Rename("СКЛАД", shown);
    ASSERT_EQ(r.outcome, Outcome::Done);
    EXPECT_EQ(variants.Names().front(), "СКЛАД");
    // Only the Variant line changed; every section stays where it was.
    std::string expected = before;
    const std::string oldLine = platform::ToCp1251("Variant=Склад\r\n");
    expected.replace(expected.find(oldLine), oldLine.size(), platform::ToCp1251("Variant=СКЛАД\r\n"));
    EXPECT_EQ(ReadFile(file), expected);
    KestrelSettings renamed = shown;
    renamed.Variant = "СКЛАД";
    EXPECT_EQ(r.loaded, renamed);
}

TEST(SettingsVariants, DeleteErasesOnlyTheCurrentVariant) {
    TempDir dir;
    const fs::path file = dir / "OrvalisSQLFiles.ini";
    MakeFile(file, {"Первый", "Второй", "Третий"});
    const std::string before = ReadFile(file);
    SettingsVariants variants(file, {"Первый", "Второй", "Третий"}, 1, TestClock());
    auto r = variants.Delete();
    ASSERT_EQ(r.outcome, Outcome::Done);
    EXPECT_EQ(variants.Names(), (std::vector<std::string>{"Первый", "Третий"}));
    EXPECT_EQ(variants.Current(), 0);
    EXPECT_EQ(r.loaded, Stored(file, "Первый"));
    const std::string after = ReadFile(file);
    for (const char* gone : {"Common_Vtoroy", "Resample_Vtoroy", "Schedule_Vtoroy"})
        EXPECT_EQ(SectionBytes(after, gone), "") << gone;
    for (const std::string suffix : {"Pervyy", "Tretiy"})
        for (const std::string kind : {"Common_", "Resample_", "Schedule_"})
            EXPECT_EQ(SectionBytes(after, kind + suffix), SectionBytes(before, kind + suffix)) << kind << suffix;

    variants = SettingsVariants(file, variants.Names(), 1, TestClock());
    ASSERT_EQ(variants.Delete().outcome, Outcome::Done);
    EXPECT_FALSE(variants.CanDelete());
    EXPECT_EQ(variants.Delete().outcome, Outcome::Unchanged);  // the last one stays
    EXPECT_EQ(ReadVariantList(file), (std::vector<std::string>{"Первый"}));
}

// The commands of the test below, run as the unprivileged account: 0 when
// every one failed with its message and kept the list.
int EveryCommandFails(const std::vector<std::string>& args) {
    const fs::path file = args.at(0);
    SettingsVariants variants(file, {"Основной", "Склад"}, 0, TestClock());
        KestrelSettings edited = Stored(file, "Основной");
    edited.InputFile = "/data/other.xls";
    int failures = 0;
    for (int step = 0; step < 4; ++step) {
        SettingsVariants::Result r;
        switch (step) {
            case 0: r = variants.Rename("Прайс 2", edited); break;
            case 1: r = variants.Switch(1, edited); break;
            case 2: r = variants.Add("Новый", &edited); break;
            case 3: r = variants.Delete(); break;
        }
        // The message says in Russian which file could not be saved.
        const std::string expected =
            std::string(kVariantWriteFailedMessage) + "Не удалось сохранить файл настроек \"" + file.string() + "\"";
        if (r.outcome == Outcome::Failed && r.message.starts_with(expected)) ++failures;
    }
    const bool listKept = variants.Names() == std::vector<std::string>{"Основной", "Склад"} &&
                          variants.Current() == 0;
    return failures == 4 && listKept ? 0 : 1;
}
const bool everyCommandFails = testsupport::RegisterUnprivilegedAction("EveryCommandFails", EveryCommandFails);

// Every command that cannot write the file leaves the file and the list as
// they were. The commands run as an unprivileged user in a read-only folder
// (root writes anywhere).
TEST(SettingsVariants, FailedWriteChangesNothing) {
    testsupport::UnprivilegedDir shared;
    const fs::path data = shared.MakeFolder("data");
    const fs::path file = data / "OrvalisSQLFiles.ini";
    MakeFile(file, {"Основной", "Склад"});
    ::chmod(file.c_str(), 0644);
    ::chmod(data.c_str(), 0555);
    const std::string before = ReadFile(file);
    const int code = testsupport::RunUnprivileged("EveryCommandFails", {file.string()});
    ::chmod(data.c_str(), 0755);
    EXPECT_EQ(code, 0) << "0: every command failed and kept the list; 1: another outcome; 125: no unprivileged user";
    EXPECT_EQ(ReadFile(file), before);
}

}  // namespace
}  // namespace kestrel
