/*
 * Runs the settings reader and writer on files in temporary folders and checks the outcome both as
 * member values and as bytes. NonDefaultSettings, WriteVariant and ReadVariant make up the round
 * trips, in which a key that is not stored shows up as its default. The other tests fix the file
 * format: key order, encodings, password storage, and which bytes a rewrite may change. Reads use
 * TestClock, whose now is a known moment, so the defaults that depend on time can be compared
 * exactly.
 */
#include "kestrel/core/settings/settings_io.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "common/password_scrambler.h"
#include "kestrel/core/settings/stored_passwords.h"
#include "platform/text/cp1251.h"
#include "platform/files/profile_ini.h"
#include "scrambler_config.h"
#include "tests/support/kestrel/settings_text.h"
#include "tests/support/test_support.h"

namespace kestrel {
namespace {

using platform::DateTime;
using platform::MakeDate;
using platform::MakeTime;
using platform::ProfileIni;
using testing::At;
using testing::TestClock;
using testing::WindowsText;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// Every value differs from its key's default.
KestrelSettings NonDefaultSettings() {
    // The reader replaces a missing key by its default without a word, so a member left at its
    // default here would hide a key that is never stored. A member added to KestrelSettings needs
    // a differing value here too.
    KestrelSettings s;
    s.Variant = "Мой вариант 2";
    s.InputFile = "C:\\Прайсы\\прайс.xls";
    s.PictureFolder = "/home/shop/Фото";
    s.OutFolder = "/tmp/out";
    s.NomLista = "3";
    s.NomFirstStr = "2";
    s.NomLastStr = "500";
    s.Delimiter = ",";
    s.StatusSklad = "снимать с продаж";
    s.Valuta = "EUR";
    s.NumTov = "25";
    s.IDCategory = "42";
    s.NamePictFolder = "Image07";
    s.TmplNamePict = "articul_?.jpg";
    s.ReadBefore = false;
    s.ConvertPicture = true;
    s.CreateTov = false;
    s.UpdateTov = true;
    s.ImportOrder = true;
    s.PassMode = true;
    s.ClearOutFolder = true;
    s.FtpAdress = "ftp.shop.ru";
    s.Site = "https://shop.ru/";
    s.FtpLogin = "admin";
    // Contains ";", "#" and "=", which have a meaning of their own in ini files, besides letters
    // outside ASCII.
    s.FtpPassword = "пароль;#=1";
    s.FtpFolder = "www/UserFiles/";
    s.SiteOrvalis = false;
    s.CreateCatelogs = true;
    s.PictPrefSmall = "_sm";
    s.PictPrefBig = "_big";
    s.PassYML = "yml pass";
    s.StartIdYML = "7000";
    s.SortYMLFiles = true;
    // No two cells hold the same text, so a swapped row or column shows up in the comparison: row
    // 1 gets "Поле 1" and "2", row 2 gets "Поле 2" and "3".
    for (int r = 1; r <= ColumnMapSettings::kRows; ++r) {
        s.ColumnMapSettings.SetCell(0, r, "Поле " + std::to_string(r));
        s.ColumnMapSettings.SetCell(1, r, std::to_string(r + 1));
    }
    s.WidthBigPict = "800";
    s.HeightBigPict = "600";
    s.WidthSmallPict = "100";
    s.HeightSmallPict = "75";
    s.FileLogo = "/srv/logo.png";
    s.TextLogo = "Магазин";
    s.Placement = "5";
    s.Transparent = "40";
    s.UseWaterMark = true;
    s.UseLogo = true;
    s.UseText = false;
    s.TextFontIndex = "DejaVu Sans";
    s.TextFontSize = "12";
    s.TextFontColor = "$00123ABC";
    s.TextFontBold = true;
    s.TextFontItalic = true;
    s.NewPicture = false;
    s.SchedulStart = true;
    s.UseTime = false;
    s.UseTimer = true;
    s.D1 = false;
    s.D2 = false;
    s.D3 = false;
    s.D4 = false;
    s.D5 = false;
    s.D6 = false;
    s.D7 = false;
    s.MultiExec = true;
    s.DateSetChecked = true;
    // Its date differs from DateSet's on the next line. The settings are compared whole, so
    // TimeSet must come back with its date as well as its time.
    s.TimeSet = At(2025, 3, 4, 23, 59, 58);
    s.DateSet = MakeDate(2025, 5, 6);
    s.TimerSet = MakeTime(0, 15, 30);
    return s;
}

// ASSERT_TRUE needs a function returning void, and it leaves only this helper: after a failure
// here the calling test carries on. The name is passed for the "Common_" section alone, since only
// that one holds a Variant key.
void WriteVariant(const std::filesystem::path& file, const KestrelSettings& s,
                  std::string_view name) {
    const VariantSections sec = SectionsOfVariant(name);
    ASSERT_TRUE(WriteIniSection(file, sec.Common, name, s));
    ASSERT_TRUE(WriteIniSection(file, sec.Resample, "", s));
    ASSERT_TRUE(WriteIniSection(file, sec.Schedule, "", s));
}

// Each call fills only the members of its own section, so all three are needed for a complete
// result. EXPECT_EQ is used because the function returns a value, which the ASSERT forms do not
// allow.
KestrelSettings ReadVariant(const std::filesystem::path& file, std::string_view name) {
    const VariantSections sec = SectionsOfVariant(name);
    KestrelSettings s;
    EXPECT_EQ(ReadIniSection(file, sec.Common, s, TestClock()), SectionKind::Common);
    EXPECT_EQ(ReadIniSection(file, sec.Resample, s, TestClock()), SectionKind::Resample);
    EXPECT_EQ(ReadIniSection(file, sec.Schedule, s, TestClock()), SectionKind::Schedule);
    return s;
}

// Key names, their order, the encodings and every default in one file.
TEST(SettingsIo, DefaultsWrittenToANewFile) {
    TempDir dir;
    const auto file = SettingsFilePath(dir.path());
    EXPECT_EQ(file.filename(), "OrvalisSQLFiles.ini");
    KestrelSettings defaults = DefaultSettings(TestClock());
    // With no name passed either, the writer is left with its last choice, and "Variant=Основной"
    // in the expected text comes from there.
    defaults.Variant.clear();  // nothing selected in the variant list
    const VariantSections sec = SectionsOfVariant(kMainVariantName);
    // The sections appear in a new file in the order they are written, so this order has to match
    // the expected lines below.
    for (const std::string& section : {sec.Common, sec.Resample, sec.Schedule})
        ASSERT_TRUE(WriteIniSection(file, section, "", defaults));

    // Variant comes first, then the keys in the order of their table. Empty values are listed too,
    // because a key missing from the file is written even when it has nothing to say.
    std::vector<std::string> lines = {
        "[Common_Osnovnoy]", "Variant=Основной", "InputFile=", "PictureFolder=", "OutFolder=",
        "NomLista=1", "NomFirstStr=1", "NomLastStr=", "Delimiter=;",
        "StatusSklad=Игнорировать", "Valuta=RUR", "NumTov=100", "IDCategory=",
        "NamePictFolder=Image01", "TmplNamePict=articul*.*", "ReadBefore=1",
        "ConvertPicture=0", "CreateTov=1", "UpdateTov=0", "ImportOrder=0", "PassMode=0",
        "ClearOutFolder=0", "FtpAdress=", "Site=http://localhost/", "FtpLogin=",
        "FtpPassword=", "FtpFolder=UserFiles/", "SiteOrvalis=1", "CreateCatelogs=0",
        "PictPrefSmall=s", "PictPrefBig=", "PassYML=", "StartIdYML=", "SortYMLFiles=0",
    };
    const char* labels[] = {"Артикул", "Наименование", "Описание", "Подробное описание",
                            "Количество", "Цена 1", "Цена 2", "Цена 3", "Цена 4", "Цена 5",
                            "ID категории"};
    // Both columns of a row come before the next row. The digits after the name are column, then
    // row: row 1 gives "Correspondence01" and "Correspondence11", row 11 gives "Correspondence011"
    // and "Correspondence111".
    for (int r = 1; r <= 11; ++r) {
        lines.push_back("Correspondence0" + std::to_string(r) + "=" + labels[r - 1]);
        lines.push_back("Correspondence1" + std::to_string(r) + "=");
    }
    // The last line shows the three date-time forms: TimeSet with date and time, the hour without
    // a leading zero; DateSet without its midnight time; TimerSet as a time on 30.12.1899, the
    // date that a bare time carries.
    for (const char* line :
         {"[Resample_Osnovnoy]", "WidthBigPict=300", "HeightBigPict=300", "WidthSmallPict=150",
          "HeightSmallPict=150", "FileLogo=", "TextLogo=", "Placement=3", "Transparent=90",
          "UseWaterMark=0", "UseLogo=0", "UseText=1", "TextFontIndex=Arial", "TextFontSize=20",
          "TextFontColor=clBlack", "TextFontBold=0", "TextFontItalic=0", "NewPicture=1",
          "[Schedule_Osnovnoy]", "SchedulStart=0", "UseTime=1", "UseTimer=0", "D1=1", "D2=1", "D3=1",
          "D4=1", "D5=1", "D6=1", "D7=1", "MultiExec=0", "DateSetChecked=0",
          "TimeSet=17.12.2026 9:05:07", "DateSet=17.12.2026", "TimerSet=30.12.1899 1:00:00"})
        lines.push_back(line);
    // The file is in Windows-1251. Both sides are converted only so that a failure prints readable
    // text.
    EXPECT_EQ(platform::FromCp1251(ReadFile(file)), platform::FromCp1251(WindowsText(lines)));
}

TEST(SettingsIo, MissingFileReadsDefaults) {
    TempDir dir;
    const auto file = dir / "none.ini";
    KestrelSettings s = NonDefaultSettings();
    s = ReadVariant(file, kMainVariantName);
    // Compares against the same function the reader takes its defaults from, so a wrong default
    // there would pass. The literal values below are checked for that reason.
    EXPECT_EQ(s, DefaultSettings(TestClock()));
    EXPECT_EQ(s.Variant, "Основной");
    EXPECT_EQ(s.ColumnMapSettings.Cell(0, 1), "Артикул");
    EXPECT_EQ(s.ColumnMapSettings.Cell(0, 11), "ID категории");
    EXPECT_EQ(s.TimeSet, At(2026, 12, 17, 9, 5, 7));
    EXPECT_EQ(s.DateSet, MakeDate(2026, 12, 17));
    EXPECT_EQ(s.TimerSet, MakeTime(1, 0, 0));
    EXPECT_FALSE(std::filesystem::exists(file));  // reading never creates the file
}

TEST(SettingsIo, EveryKeyRoundTrips) {
    TempDir dir;
    const auto file = dir / "s.ini";
    const KestrelSettings written = NonDefaultSettings();
    WriteVariant(file, written, written.Variant);
    EXPECT_EQ(ReadVariant(file, written.Variant), written);

    // A second variant in the same file stays apart from the first.
    KestrelSettings other = DefaultSettings(TestClock());
    // Written after the first variant into the same file; reading the first one again shows that
    // its sections were not disturbed.
    other.InputFile = "other.csv";
    WriteVariant(file, other, "Склад");
    EXPECT_EQ(ReadVariant(file, written.Variant), written);
    EXPECT_EQ(ReadVariant(file, "Склад").InputFile, "other.csv");
    // other.Variant still holds the main name, so "Склад" can only have come from the name passed
    // to the writer.
    EXPECT_EQ(ReadVariant(file, "Склад").Variant, "Склад");
}

TEST(SettingsIo, ReadingOneSectionLeavesTheOthersMembers) {
    TempDir dir;
    const auto file = dir / "s.ini";
    KestrelSettings s = NonDefaultSettings();
    // The file does not exist, so the section reads as defaults: WidthBigPict goes from "800" back
    // to "300", while the "Common_" and "Schedule_" members keep their values.
    ReadIniSection(file, "Resample_X", s, TestClock());
    EXPECT_EQ(s.WidthBigPict, "300");
    EXPECT_EQ(s.InputFile, NonDefaultSettings().InputFile);
    EXPECT_TRUE(s.SchedulStart);

    // Names of no known kind, the list selectors included, change nothing.
    for (const char* name : {"variant", "Variant", "Tasks", "Other"}) {
        KestrelSettings t = NonDefaultSettings();
        EXPECT_EQ(ReadIniSection(file, name, t, TestClock()), SectionKind::None);
        EXPECT_EQ(t, NonDefaultSettings());
        // Nothing to write counts as success. The check after the loop confirms that neither the
        // reads nor these writes created the file.
        EXPECT_TRUE(WriteIniSection(file, name, "", t));
    }
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(SettingsIo, BooleanEncoding) {
    // Stored text -> ReadBefore (default true), ConvertPicture (default false).
    const std::vector<std::tuple<std::string, bool, bool>> cases = {
        {"1", true, true},     {"0", false, false},  {"2", true, true},
        {"-1", true, true},    {" 0 ", false, false}, {"yes", true, false},
        {"true", true, false}, {"", true, false},    {"1.5", true, false},
    };
    TempDir dir;
    const auto file = dir / "b.ini";
    for (const auto& [text, readBefore, convert] : cases) {
        WriteFile(file, WindowsText({"[Common_A]", "ReadBefore=" + text,
                                     "ConvertPicture=" + text}));
        KestrelSettings s;
        ReadIniSection(file, "Common_A", s, TestClock());
        EXPECT_EQ(s.ReadBefore, readBefore) << '"' << text << '"';
        EXPECT_EQ(s.ConvertPicture, convert) << '"' << text << '"';
    }
}

TEST(SettingsIo, DateTimeEncoding) {
    struct Case {
        std::string stored;
        DateTime timeSet;  // what TimeSet reads as (default: the clock's now)
    };
    const DateTime now = TestClock().Now();
    // The day comes first, so "01.02.2025" is the first of February. A time alone lands on the
    // same base date as MakeTime. "32.01.2025" does not roll over into February but counts as
    // unreadable and gives the clock's now.
    const std::vector<Case> cases = {
        {"17.12.2026 9:05:00", At(2026, 12, 17, 9, 5, 0)},
        {"01.02.2025", MakeDate(2025, 2, 1)},
        {"30.12.1899 1:00:00", MakeTime(1, 0, 0)},
        {"14:30:00", MakeTime(14, 30, 0)},
        {"", now},
        {"tomorrow", now},
        {"32.01.2025", now},
    };
    TempDir dir;
    const auto file = dir / "d.ini";
    for (const auto& c : cases) {
        // Replaces the whole file, so each round has TimeSet as the section's only key and the
        // other members must come out as defaults.
        WriteFile(file, WindowsText({"[Schedule_A]", "TimeSet=" + c.stored}));
        KestrelSettings s;
        ReadIniSection(file, "Schedule_A", s, TestClock());
        EXPECT_EQ(s.TimeSet, c.timeSet) << c.stored;
        EXPECT_EQ(s.TimerSet, MakeTime(1, 0, 0));  // missing: one hour
        EXPECT_TRUE(s.D1 && s.D2 && s.D3 && s.D4 && s.D5 && s.D6 && s.D7);
    }

    // Written as date, blank, time; the time left out at midnight.
    KestrelSettings s = DefaultSettings(TestClock());
    // Chosen with single digits throughout: day and month are padded to two places, as are minutes
    // and seconds, but the hour is not, which gives "05.03.2024 7:05:09".
    s.TimeSet = At(2024, 3, 5, 7, 5, 9);
    s.DateSet = MakeDate(2024, 3, 5);
    ASSERT_TRUE(WriteIniSection(file, "Schedule_B", "", s));
    ProfileIni ini(file);
    EXPECT_EQ(ini.ReadString("Schedule_B", "TimeSet"), "05.03.2024 7:05:09");
    EXPECT_EQ(ini.ReadString("Schedule_B", "DateSet"), "05.03.2024");
    EXPECT_EQ(ini.ReadString("Schedule_B", "TimerSet"), "30.12.1899 1:00:00");
}

TEST(SettingsIo, VariantKeyTakesTheNamePassedThenTheSelectionThenTheMainName) {
    TempDir dir;
    const auto file = dir / "v.ini";
    KestrelSettings s;
    s.Variant = "Выбранный";
    ASSERT_TRUE(WriteIniSection(file, "Common_A", "Переданный", s));
    ASSERT_TRUE(WriteIniSection(file, "Common_B", "", s));
    // With no name passed and none selected, the third section has to fall back to the main name.
    // The first section was given both and takes the passed one; the second had only the
    // selection.
    s.Variant.clear();
    ASSERT_TRUE(WriteIniSection(file, "Common_C", "", s));
    ProfileIni ini(file);
    EXPECT_EQ(ini.ReadString("Common_A", "Variant"), "Переданный");
    EXPECT_EQ(ini.ReadString("Common_B", "Variant"), "Выбранный");
    EXPECT_EQ(ini.ReadString("Common_C", "Variant"), "Основной");
}

TEST(SettingsIo, FtpPasswordIsStoredScrambled) {
    TempDir dir;
    const auto file = dir / "p.ini";
    KestrelSettings s;
    s.FtpPassword = "Пароль-1";
    ASSERT_TRUE(WriteIniSection(file, "Common_A", "", s));
    const std::string stored = ProfileIni(file).ReadString("Common_A", "FtpPassword");
    EXPECT_EQ(stored.find("Пароль"), std::string::npos);
    // Decoding yields Windows-1251 bytes, one for each character here, so the password is 8 bytes
    // long and not the 14 it takes in UTF-8.
    EXPECT_EQ(common::DecryptPassword(stored, common::ScramblerKey),
              platform::ToCp1251("Пароль-1"));
    // 8 bytes: 16 key characters, 1..5 filler characters in front, 0..4 after each.
    std::size_t symbols = 0;
    // Filler is drawn from outside the key's characters, so counting those that occur in the key
    // leaves just the symbols that carry data, two for each of the 8 bytes.
    for (char c : stored)
        if (std::string_view(common::ScramblerKey).find(c) != std::string_view::npos) ++symbols;
    EXPECT_EQ(symbols, 16u);
    EXPECT_GE(stored.size(), 17u);
    // The shortest text is 16 symbols and one filler in front, 17 in all. The longest has 5
    // fillers in front and 4 after each symbol: 5 + 16 * 5 = 85.
    EXPECT_LE(stored.size(), 16u * 5 + 5);

    KestrelSettings r;
    ReadIniSection(file, "Common_A", r, TestClock());
    EXPECT_EQ(r.FtpPassword, "Пароль-1");

    // Unchanged, the stored text keeps its bytes; changed, it is written anew.
    const std::string before = ReadFile(file);
    // A second scrambling could pick other filler, so equal bytes mean the stored text was
    // recognised as the same password and left alone.
    ASSERT_TRUE(WriteIniSection(file, "Common_A", "", s));
    EXPECT_EQ(ReadFile(file), before);
    s.FtpPassword.clear();
    ASSERT_TRUE(WriteIniSection(file, "Common_A", "", s));
    // Clearing the password empties the value but keeps the key; an empty password is stored as an
    // empty text.
    EXPECT_TRUE(ProfileIni(file).HasKey("Common_A", "FtpPassword"));
    EXPECT_EQ(ProfileIni(file).ReadString("Common_A", "FtpPassword"), "");
}

// A character the file's code page lacks would be stored as "?", another
// password: such a password is refused and the file keeps its old text.
TEST(SettingsIo, PasswordOutsideTheCodePageIsRefused) {
    // Three ways to miss the code page: a character it does not contain, one beyond the 16-bit
    // range, and a byte that is not valid UTF-8.
    for (const char* bad : {"пароль\u2603", "\U0001F600", "ok\xFF"}) {
        SCOPED_TRACE(bad);
        TempDir dir;
        const std::filesystem::path file = dir / "s.ini";
        KestrelSettings s;
        s.FtpPassword = "old";
        ASSERT_TRUE(WriteIniSection(file, "Common_A", "A", s));
        const std::string before = ReadFile(file);
        // Each round starts from a fresh copy and spoils one password, FtpPassword first and
        // PassYML second, so both encodings have to refuse on their own. The first write used the
        // valid "old", so there is a stored text that could be damaged.
        for (const bool ftp : {true, false}) {
            KestrelSettings changed = s;
            (ftp ? changed.FtpPassword : changed.PassYML) = bad;
            std::string error;
            EXPECT_FALSE(WriteIniSection(file, "Common_A", "A", changed, &error));
            EXPECT_EQ(error, kPasswordCodePageMessage);
            EXPECT_EQ(ReadFile(file), before);
        }
    }
}

TEST(SettingsIo, PassYmlIsStoredScrambledAndOlderPlainTextStillReads) {
    TempDir dir;
    const auto file = dir / "y.ini";
    // The three sections hold a clear text, a marked text that does not decode, and an empty
    // value.
    WriteFile(file, WindowsText({"[Common_A]", "PassYML=старый пароль", "[Common_B]",
                                 "PassYML=#S#Lq 7", "[Common_C]", "PassYML="}));
    KestrelSettings a, b, c;
    ReadIniSection(file, "Common_A", a, TestClock());
    ReadIniSection(file, "Common_B", b, TestClock());
    ReadIniSection(file, "Common_C", c, TestClock());
    EXPECT_EQ(a.PassYML, "старый пароль");  // an older file kept it in clear
    EXPECT_EQ(b.PassYML, "");               // marked, but does not decode
    EXPECT_EQ(c.PassYML, "");

    // Written back: the clear text becomes scrambled; the others keep their text.
    ASSERT_TRUE(WriteIniSection(file, "Common_A", "", a));
    // The password was read as empty and is still empty, so the writer takes the stored text as
    // current. The unreadable "#S#Lq 7" therefore survives instead of being replaced by nothing.
    ASSERT_TRUE(WriteIniSection(file, "Common_B", "", b));
    ASSERT_TRUE(WriteIniSection(file, "Common_C", "", c));
    ProfileIni ini(file);
    const std::string storedA = ini.ReadString("Common_A", "PassYML");
    EXPECT_TRUE(storedA.starts_with(kScrambledMark)) << storedA;
    EXPECT_EQ(storedA.find("пароль"), std::string::npos);
    // The test goes through the reader again because the scrambled text itself is not predictable;
    // only its mark and its decoded value are.
    EXPECT_EQ(ReadPassYmlText(storedA), "старый пароль");
    EXPECT_EQ(ini.ReadString("Common_B", "PassYML"), "#S#Lq 7");
    EXPECT_EQ(ini.ReadString("Common_C", "PassYML"), "");

    // Unchanged scrambled text keeps its bytes.
    const std::string before = ReadFile(file);
    // Read back from the scrambled form this time, so the write finds a marked text with the same
    // password and leaves the file alone.
    KestrelSettings again;
    ReadIniSection(file, "Common_A", again, TestClock());
    ASSERT_TRUE(WriteIniSection(file, "Common_A", "", again));
    EXPECT_EQ(ReadFile(file), before);
}

TEST(SettingsIo, UnchangedKeysKeepTheirBytes) {
    TempDir dir;
    const auto file = dir / "k.ini";
    // Values as a hand or another program left them: blanks, quotes, "2" for true.
    const std::string original = WindowsText({
        "; kept", "[Common_A]", "Variant=A", "InputFile = \"C:\\Прайс.xls\" ",
        "ReadBefore=2", "Unknown=kept", "", "[Resample_A]", "TextLogo='  Ромашка  '",
    });
    WriteFile(file, original);
    KestrelSettings s;
    ReadIniSection(file, "Common_A", s, TestClock());
    ReadIniSection(file, "Resample_A", s, TestClock());
    // Quotes and the blanks around them are removed on reading, while blanks inside the quotes
    // belong to the value. The writer compares the value read in this way, which is why both
    // quoted lines can stay as they are.
    EXPECT_EQ(s.InputFile, "C:\\Прайс.xls");
    EXPECT_EQ(s.TextLogo, "  Ромашка  ");
    // The empty name is harmless to "Variant=A": s.Variant was read from this section and is the
    // next choice.
    ASSERT_TRUE(WriteIniSection(file, "Common_A", "", s));
    ASSERT_TRUE(WriteIniSection(file, "Resample_A", "", s));
    const std::string after = ReadFile(file);
    // Every original line is still there, in order; only "2" became "1".
    std::string expected = original;
    // Both texts are 12 characters long, so the rest of the expected text does not move. The line
    // changes because the stored "2" differs from the written "1" as text, although both mean
    // true.
    expected.replace(expected.find("ReadBefore=2"), 12, "ReadBefore=1");
    // The files cannot be compared whole, since the write also adds every key that was missing.
    // Each original line is looked up with its line ending, so the blank after the closing quote
    // is checked as well.
    for (std::size_t from = 0, pos; (pos = expected.find("\r\n", from)) != std::string::npos;
         from = pos + 2) {
        const std::string line = expected.substr(from, pos + 2 - from);
        EXPECT_NE(after.find(line), std::string::npos) << platform::FromCp1251(line);
    }
    // The lookups above ignore position; this one checks that a rewritten key keeps its place
    // behind the key before it.
    EXPECT_LT(after.find("InputFile = "), after.find("ReadBefore=1"));
}

TEST(SettingsIo, WriteIniValueEncodings) {
    TempDir dir;
    const auto file = dir / "w.ini";
    ASSERT_TRUE(WriteIniValue(file, "Schedule_A", "SchedulStart", false));
    // Neither "Count" nor the keys that follow are in the tables: a single value is written under
    // whatever key it is given.
    ASSERT_TRUE(WriteIniValue(file, "Schedule_A", "Count", -42));
    ASSERT_TRUE(WriteIniValue(file, "Schedule_A", "When", At(2025, 1, 2, 3, 4, 5)));
    ASSERT_TRUE(WriteIniValue(file, "Schedule_A", "Text", std::string("Текст")));
    // A bare literal must become a text. Under the older rules for constructing std::variant, the
    // pointer would convert to bool and the file would hold "1".
    ASSERT_TRUE(WriteIniValue(file, "Schedule_A", "Literal", "abc"));
    ProfileIni ini(file);
    EXPECT_EQ(ini.ReadString("Schedule_A", "SchedulStart"), "0");
    EXPECT_EQ(ini.ReadString("Schedule_A", "Count"), "-42");
    EXPECT_EQ(ini.ReadString("Schedule_A", "When"), "02.01.2025 3:04:05");
    EXPECT_EQ(ini.ReadString("Schedule_A", "Text"), "Текст");
    EXPECT_EQ(ini.ReadString("Schedule_A", "Literal"), "abc");
}

TEST(SettingsIo, VariantListFromTheCommonSections) {
    TempDir dir;
    const auto file = dir / "l.ini";
    EXPECT_EQ(ReadVariantList(file), std::vector<std::string>{});
    // Only two sections qualify. The bare "[Common]" has no Variant, "[Common_Blank]" has a blank
    // one, and the other two have the wrong prefix, while "[common_A]" counts despite its lower
    // case. The result follows the file and is not sorted, so "Второй" comes first.
    WriteFile(file, WindowsText({"[Common_B]", "Variant=Второй", "[Resample_B]", "[Common]",
                                 "InputFile=x", "[common_A]", "Variant=  Первый ",
                                 "[Common_Blank]", "Variant=  ", "[Schedule_B]", "D1=0"}));
    EXPECT_EQ(ReadVariantList(file), (std::vector<std::string>{"Второй", "Первый"}));
}

TEST(SettingsIo, FailedWritesReportAndKeepTheFile) {
    TempDir dir;
    // The settings file's place is taken by a folder: nothing can be written.
    const auto blocked = dir / "blocked.ini";
    // A folder at the file's path makes the write fail without relying on access rights, which a
    // privileged user would not be bound by.
    std::filesystem::create_directory(blocked);
    std::string error;
    EXPECT_FALSE(WriteIniSection(blocked, "Common_A", "", KestrelSettings{}, &error));
    // In Russian, with the system's reason.
    EXPECT_TRUE(error.starts_with("Не удалось ")) << error;
    EXPECT_NE(error.find(blocked.string()), std::string::npos) << error;
    EXPECT_EQ(error.find("Cannot"), std::string::npos) << error;
    EXPECT_TRUE(std::filesystem::is_directory(blocked));

    // A variant name whose section the format cannot hold.
    const auto file = dir / "f.ini";
    WriteFile(file, WindowsText({"[Common_A]", "Variant=A"}));
    const std::string before = ReadFile(file);
    // Emptied so that the message from the first failure cannot satisfy the check below.
    error.clear();
    // The "]" would end the header too early, as in "[Common_a]b]". The in-memory writer throws
    // for such a name, and the path form turns that into false with a message before anything is
    // saved.
    EXPECT_FALSE(WriteIniSection(file, SectionsOfVariant("a]b").Common, "", KestrelSettings{},
                                 &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(ReadFile(file), before);
}

}  // namespace
}  // namespace kestrel
