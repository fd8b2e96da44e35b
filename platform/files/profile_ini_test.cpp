#include "platform/files/profile_ini.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/text/cp1251.h"
#include "tests/support/test_support.h"

namespace platform {
namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

std::filesystem::path Fixture(const char* name) { return testsupport::SourceDir() / "platform/files/testdata" / name; }

// The fixture as Windows wrote it, and the same text saved by an editor as UTF-8.
class WindowsFile : public ::testing::TestWithParam<const char*> {
protected:
    std::string original_ = ReadFile(Fixture(GetParam()));
    bool utf8_ = original_.rfind("\xEF\xBB\xBF", 0) == 0;
    // Text as it stands in the file.
    std::string InFile(std::string_view utf8) const { return utf8_ ? std::string(utf8) : ToCp1251(utf8); }
};

TEST_P(WindowsFile, ReadsValuesAsTheSystemDoes) {
    ProfileIni ini(Fixture(GetParam()));
    EXPECT_TRUE(ini.FileExisted());
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        {"Common_Osnovnoy", "Variant", "Основной"},            // the first key of a name wins
        {"COMMON_OSNOVNOY", "variant", "Основной"},            // names compare without case
        {"Common_Osnovnoy", "InputFile", "C:\\Прайсы\\прайс № 1.xls"},
        {"Common_Osnovnoy", "Delimiter", ";"},                 // ";" inside a value is no comment
        {"Common_Osnovnoy", "NomLastStr", ""},                 // present but empty: no default
        {"Common_Osnovnoy", "PictureFolder", "C:\\Pictures"},  // blanks around names and values go
        {"Common_Osnovnoy", "TmplNamePict", "articul*.*"},     // outer quotes go
        {"Common_Osnovnoy", "Quoted", "  padded  "},           // ... and what they held stays
        {"Common_Osnovnoy", "HalfQuoted", "\"open"},
        {"Common_Osnovnoy", "Extra", "<default>"},             // only in the second section of the name
        {"Common_Osnovnoy", "Missing", "<default>"},
        {"Resample_Osnovnoy", "HeightBigPict", "300"},         // after a blank and an unknown line
        {"Resample_Osnovnoy", "a line that is no key", "<default>"},
        {"Schedule_Osnovnoy", "TimeSet", "30.12.1899 10:30:00"},
        {"Nowhere", "Variant", "<default>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ini.ReadString(c.section, c.key, "<default>"), c.expected) << c.section << "/" << c.key;

    EXPECT_TRUE(ini.ReadBool("Common_Osnovnoy", "ReadBefore", false));
    EXPECT_FALSE(ini.ReadBool("Common_Osnovnoy", "ConvertPicture", false));  // "yes" is no number
    EXPECT_TRUE(ini.ReadBool("Common_Osnovnoy", "ConvertPicture", true));
    EXPECT_EQ(ini.ReadInteger("Common_Osnovnoy", "NumTov", 0), 100);
    EXPECT_TRUE(ini.HasKey("common_osnovnoy", "NOMLASTSTR"));
    EXPECT_FALSE(ini.HasKey("Common_Osnovnoy", "Extra"));

    EXPECT_EQ(ini.ReadSections(),
              (std::vector<std::string>{"Common_Osnovnoy", "Resample_Osnovnoy", "Schedule_Osnovnoy"}));
    EXPECT_EQ(ini.ReadSection("Resample_Osnovnoy"), (std::vector<std::string>{"WidthBigPict", "HeightBigPict"}));
    auto values = ini.ReadSectionValues("common_osnovnoy");
    ASSERT_EQ(values.size(), 11u);  // the duplicate VARIANT is not listed again
    EXPECT_EQ(values.front(), (std::pair<std::string, std::string>{"Variant", "Основной"}));
    EXPECT_EQ(values[4], (std::pair<std::string, std::string>{"PictureFolder", "C:\\Pictures"}));
    EXPECT_TRUE(ini.ReadSectionValues("Nowhere").empty());
}

TEST_P(WindowsFile, UnchangedFileIsWrittenBackByteForByte) {
    TempDir dir;
    WriteFile(dir / "a.ini", original_);
    ProfileIni ini(dir / "a.ini");
    EXPECT_EQ(ini.Bytes(), original_);
    // Rewriting values that are already there changes nothing either.
    ini.WriteString("Common_Osnovnoy", "NumTov", "100");
    ini.WriteString("common_osnovnoy", "nomlaststr", "");
    EXPECT_FALSE(ini.Modified());
    ini.Save();
    EXPECT_EQ(ReadFile(dir / "a.ini"), original_);
}

TEST_P(WindowsFile, ChangingOneKeyKeepsEveryOtherByte) {
    TempDir dir;
    WriteFile(dir / "a.ini", original_);
    ProfileIni ini(dir / "a.ini", /*autoSave=*/true);
    ini.WriteString("COMMON_osnovnoy", "numtov", "250");     // key keeps its spelling in the file
    ini.WriteString("Common_Osnovnoy", "Variant", "Запасной");  // the first of two keys changes
    ini.WriteString("Common_Osnovnoy", "TmplNamePict", "*.jpg");

    std::string expected = original_;
    auto swap = [&](std::string_view from, std::string_view to) {
        std::size_t at = expected.find(InFile(from));
        ASSERT_NE(at, std::string::npos) << from;
        expected.replace(at, InFile(from).size(), InFile(to));
    };
    swap("NumTov=100\r\n", "NumTov=250\r\n");
    swap("Variant=Основной\r\n", "Variant=Запасной\r\n");
    swap("TmplNamePict=\"articul*.*\"\r\n", "TmplNamePict=*.jpg\r\n");
    EXPECT_EQ(ReadFile(dir / "a.ini"), expected);
    EXPECT_EQ(ProfileIni(dir / "a.ini").ReadString("Common_Osnovnoy", "VARIANT"), "Запасной");
}

TEST_P(WindowsFile, NewKeysAndSectionsGoWhereTheSystemPutsThem) {
    ProfileIni ini = ProfileIni::FromBytes(original_);
    ini.WriteString("Resample_Osnovnoy", "UseLogo", "1");   // after the last key, before the blank line
    ini.WriteString("Common_Osnovnoy", "Site", "Сайт");
    ini.WriteString("Common_Copy", "Variant", "Копия");       // a new section at the end

    std::string expected = original_;
    auto insertAfter = [&](std::string_view line, std::string_view added) {
        std::size_t at = expected.find(InFile(line));
        ASSERT_NE(at, std::string::npos) << line;
        expected.insert(at + InFile(line).size(), InFile(added));
    };
    insertAfter("HeightBigPict=300\r\n", "UseLogo=1\r\n");
    insertAfter("VARIANT=Второй ключ проигрывает\r\n", "Site=Сайт\r\n");
    expected += InFile("[Common_Copy]\r\nVariant=Копия\r\n");
    EXPECT_EQ(ini.Bytes(), expected);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, WindowsFile, ::testing::Values("windows.ini", "windows_utf8_bom.ini"));

TEST(ProfileIni, MissingFileIsEmptyAndTheFirstWriteCreatesIt) {
    TempDir dir;
    const auto path = dir / "new.ini";
    ProfileIni ini(path, /*autoSave=*/true);
    EXPECT_FALSE(ini.FileExisted());
    EXPECT_EQ(ini.ReadString("Common", "Login", "demo"), "demo");
    EXPECT_TRUE(ini.ReadSections().empty());
    ini.DeleteKey("Common", "Login");  // removing nothing creates nothing
    ini.EraseSection("Common");
    EXPECT_FALSE(std::filesystem::exists(path));

    ini.WriteBool("Common", "ShowCart", true);
    ini.WriteInteger("Common", "TimeUpdate", -5);
    ini.WriteString("Common", "Login", "Иванов");
    EXPECT_EQ(ReadFile(path), "[Common]\r\nShowCart=1\r\nTimeUpdate=-5\r\nLogin=\xC8\xE2\xE0\xED\xEE\xE2\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Only what was written: no temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(ProfileIni, IntegersAndBooleans) {
    struct Case {
        const char* stored;
        int integer;  // read with default 7
        bool flag;    // read with default true
    };
    const Case cases[] = {
        {"0", 0, false},       {"1", 1, true},      {"2", 2, true},         {"-3", -3, true},
        {"+4", 4, true},       {"$1F", 31, true},   {"0x10", 16, true},     {"$FFFFFFFF", -1, true},
        {"yes", 7, true},      {"", 7, true},       {"1.5", 7, true},       {"12abc", 7, true},
        {"2147483647", 2147483647, true},           {"2147483648", 7, true}, {"-2147483648", -2147483647 - 1, true},
        {"\"0\"", 0, false},   {"-", 7, true},      {"$", 7, true},
    };
    for (const Case& c : cases) {
        ProfileIni ini = ProfileIni::FromBytes(std::string("[S]\r\nK=") + c.stored + "\r\n");
        EXPECT_EQ(ini.ReadInteger("S", "K", 7), c.integer) << c.stored;
        EXPECT_EQ(ini.ReadBool("S", "K", true), c.flag) << c.stored;
    }
    EXPECT_FALSE(ProfileIni::FromBytes("[S]\r\nK=yes\r\n").ReadBool("S", "K", false));
}

TEST(ProfileIni, LongValuesAreCutOnReadingOnly) {
    const std::string longValue = std::string(2046, 'x') + "ЯЖ" + "tail";
    ProfileIni ini = ProfileIni::FromBytes("");
    ini.WriteString("S", "K", longValue);
    EXPECT_EQ(ini.ReadString("S", "K"), std::string(2046, 'x') + "Я");
    EXPECT_EQ(ini.ReadSectionValues("S").front().second, ini.ReadString("S", "K"));
    EXPECT_NE(ini.Bytes().find(ToCp1251(longValue)), std::string::npos);
}

TEST(ProfileIni, LineEndsAndOddLayouts) {
    // LF-only lines stay as they are; added lines get CR LF; a last line without
    // a line end gets one before anything is added after it.
    ProfileIni ini = ProfileIni::FromBytes("top=level\n[A]\nk=1\n[B]\nx=2");
    EXPECT_EQ(ini.ReadString("A", "k"), "1");
    EXPECT_EQ(ini.ReadString("B", "x"), "2");
    EXPECT_EQ(ini.ReadString("", "top", "none"), "none");  // keys before any section belong to none
    ini.WriteString("A", "k2", "v");
    ini.WriteString("B", "y", "3");
    ini.WriteString("B", "x", "4");
    EXPECT_EQ(ini.Bytes(), "top=level\n[A]\nk=1\nk2=v\r\n[B]\nx=4\r\ny=3\r\n");
    // A CR alone ends no line: a key added after such a last line gets its own.
    ProfileIni cr = ProfileIni::FromBytes("[B]\r\nx=2\r");
    cr.WriteString("B", "y", "3");
    EXPECT_EQ(cr.ReadString("B", "y"), "3");
    EXPECT_EQ(cr.ReadString("B", "x"), "2");

    // A header without its bracket is an unknown line; text after "]" is ignored;
    // an empty section name is a section nobody can read.
    ProfileIni odd = ProfileIni::FromBytes("[A\r\n[ B ] trailing\r\nk=1\r\n[]\r\nk=2\r\n  ;k=3\r\n");
    EXPECT_EQ(odd.ReadSections(), std::vector<std::string>{"B"});
    EXPECT_EQ(odd.ReadString("b", "k"), "1");
    // Writing to a section with no keys puts the key right after its header.
    ProfileIni empty = ProfileIni::FromBytes("[E]\r\n\r\n[F]\r\n");
    empty.WriteString("E", "k", "v");
    EXPECT_EQ(empty.Bytes(), "[E]\r\nk=v\r\n\r\n[F]\r\n");
}

TEST(ProfileIni, EraseAndDeleteRemoveEveryOccurrence) {
    ProfileIni ini = ProfileIni::FromBytes(ReadFile(Fixture("windows.ini")));
    ini.DeleteKey("Common_Osnovnoy", "variant");
    EXPECT_FALSE(ini.HasKey("Common_Osnovnoy", "Variant"));
    EXPECT_EQ(ini.ReadString("Common_Osnovnoy", "NumTov"), "100");
    ini.EraseSection("COMMON_OSNOVNOY");
    EXPECT_FALSE(ini.SectionExists("Common_Osnovnoy"));  // the duplicate section went too
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Resample_Osnovnoy", "Schedule_Osnovnoy"}));
    EXPECT_EQ(ini.Bytes().rfind("; Settings of the import wizard\r\n[Resample_Osnovnoy]\r\n", 0), 0u);
}

TEST(ProfileIni, WriteSectionWritesAllPairsInOrder) {
    TempDir dir;
    WriteFile(dir / "s.ini", "[Schedule_A]\r\nUseTime=1\r\n[Other]\r\nk=v\r\n");
    ProfileIni ini(dir / "s.ini", true);
    ini.WriteSection("Schedule_A", {{"SchedulStart", "1"}, {"UseTime", "0"}, {"D1", "1"}});
    EXPECT_EQ(ReadFile(dir / "s.ini"),
              "[Schedule_A]\r\nUseTime=0\r\nSchedulStart=1\r\nD1=1\r\n[Other]\r\nk=v\r\n");
    // A bad name anywhere in the batch writes nothing.
    EXPECT_THROW(ini.WriteSection("Schedule_A", {{"D2", "1"}, {"bad=name", "1"}}), std::invalid_argument);
    EXPECT_FALSE(ini.HasKey("Schedule_A", "D2"));
}

TEST(ProfileIni, WhatTheFormatCannotHold) {
    ProfileIni ini = ProfileIni::FromBytes("");
    for (const char* section : {"", "  ", "a]b", "a\nb"})
        EXPECT_THROW(ini.WriteString(section, "k", "v"), std::invalid_argument) << section;
    for (const char* key : {"", "a=b", ";k", "[k", "a\r\nb"})
        EXPECT_THROW(ini.WriteString("S", key, "v"), std::invalid_argument) << key;
    EXPECT_TRUE(ini.Bytes().empty());

    // A line break in a value cannot smuggle in a key or a section.
    ini.WriteString("S", "k", "one\r\n[T]\r\nevil=1");
    EXPECT_FALSE(ini.SectionExists("T"));
    EXPECT_EQ(ini.ReadString("S", "k"), "one  [T]  evil=1");
    // Characters outside Windows-1251 become "?".
    ini.WriteString("S", "pic", "日本");
    EXPECT_EQ(ini.ReadString("S", "pic"), "??");
    // A NUL never reaches the file: in a value it is a blank, a name cannot hold it.
    ini.WriteString("S", "nul", std::string("a\0b", 3));
    EXPECT_EQ(ini.ReadString("S", "nul"), "a b");
    EXPECT_THROW(ini.WriteString("S", std::string("k\0", 2), "v"), std::invalid_argument);
    EXPECT_THROW(ini.WriteString(std::string("S\0", 2), "k", "v"), std::invalid_argument);
    EXPECT_EQ(ini.Bytes().find('\0'), std::string::npos);
}

// UTF-16 (as an editor saves "Unicode") and text with a NUL byte are no
// Windows-1251 text: reading refuses them, and so nothing is ever written
// into them; the file keeps its bytes.
TEST(ProfileIni, AFileInAnotherEncodingIsRefusedAndLeftAsItIs) {
    TempDir dir;
    const std::u16string text = u"[Common_Osnovnoy]\r\nVariant=Основной\r\nOutFolder=C:\\out\r\n";
    std::string le = "\xFF\xFE", be = "\xFE\xFF";
    for (const char16_t c : text) {
        le += static_cast<char>(c & 0xFF);
        le += static_cast<char>(c >> 8);
        be += static_cast<char>(c >> 8);
        be += static_cast<char>(c & 0xFF);
    }
    using R = ProfileIniEncodingError::Reason;
    struct Case {
        const char* name;
        std::string bytes;
        R reason;
        const char* says;
    } cases[] = {
        {"utf16le.ini", le, R::Utf16, "(UTF-16)"},
        {"utf16be.ini", be, R::Utf16, "(UTF-16)"},
        // UTF-16 without its mark, and Windows-1251 text with one NUL byte.
        {"nomark.ini", le.substr(2), R::NulByte, "(в нём есть нулевые байты)"},
        {"nul.ini", ToCp1251("[Common_Osnovnoy]\r\nVariant=Основной\r\n") + std::string("Out\0Folder=x\r\n", 15),
         R::NulByte, "(в нём есть нулевые байты)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir / c.name;
        WriteFile(file, c.bytes);
        try {
            ProfileIni ini(file);
            FAIL() << "read";
        } catch (const ProfileIniEncodingError& e) {
            EXPECT_EQ(e.reason(), c.reason);
            EXPECT_EQ(e.path(), file);
            EXPECT_EQ(std::string(e.what()), "Файл настроек \"" + file.string() + "\" записан не в кодировке Windows-1251 " +
                                                 c.says +
                                                 " и не может быть прочитан. Сохраните его в кодировке Windows-1251 "
                                                 "или удалите.");
        }
        // A write opens the file first: it is refused before anything is written.
        EXPECT_THROW(ProfileIni(file, true).WriteString("Common_Osnovnoy", "Variant", "Другой"), ProfileIniEncodingError);
        EXPECT_THROW(ProfileIni::FromBytes(c.bytes), ProfileIniEncodingError);
        EXPECT_EQ(ReadFile(file), c.bytes);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}),
                  static_cast<std::ptrdiff_t>(&c - cases + 1));  // no temporary file left either
    }
    // A UTF-8 file with its mark, and "яю" (FF FE in Windows-1251) anywhere but
    // at the start, stay readable.
    EXPECT_EQ(ProfileIni::FromBytes("\xEF\xBB\xBF[S]\r\nk=1\r\n").ReadString("S", "k"), "1");
    EXPECT_EQ(ProfileIni::FromBytes("[S]\r\nk=\xFF\xFE\r\n").ReadString("S", "k"), "яю");
}

// The save of the test below, run as the unprivileged account: 0 when it
// fails.
int SaveIntoReadOnlyFolder(const std::vector<std::string>& args) {
    ProfileIni old(args.at(0));
    old.WriteString("S", "k", "new");
    try {
        old.Save();
    } catch (const ProfileIniError&) {
        return 0;
    }
    return 1;
}
const bool saveIntoReadOnlyFolder =
    testsupport::RegisterUnprivilegedAction("SaveIntoReadOnlyFolder", SaveIntoReadOnlyFolder);

TEST(ProfileIni, FailuresAreReportedWithTheFileName) {
    TempDir dir;
    ProfileIni ini(dir / "missing-folder" / "x.ini");
    ini.WriteString("S", "k", "v");
    try {
        ini.Save();
        FAIL() << "saved into a missing folder";
    } catch (const ProfileIniError& e) {
        EXPECT_NE(std::string(e.what()).find("x.ini"), std::string::npos) << e.what();
    }
    EXPECT_THROW(ProfileIni(dir.path()), ProfileIniError);  // a folder is no settings file
    EXPECT_THROW(ProfileIni::FromBytes("[S]\r\n").Save(), ProfileIniError);

    // A failed rename leaves no temporary file behind.
    std::filesystem::create_directories(dir / "busy" / "x.ini" / "inside");
    ProfileIni blocked = ProfileIni::FromBytes("[S]\r\n");
    blocked.SetPath(dir / "busy" / "x.ini");
    EXPECT_THROW(blocked.Save(), ProfileIniError);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "busy"), {}), 1);

    // A failed save leaves the old file as it was: a read-only folder, with
    // the save made by an unprivileged user (root writes anywhere).
    testsupport::UnprivilegedDir shared;
    const auto readOnly = shared.MakeFolder("ro");
    WriteFile(readOnly / "old.ini", "[S]\r\nk=old\r\n");
    ::chmod((readOnly / "old.ini").c_str(), 0644);
    ::chmod(readOnly.c_str(), 0555);
    const int code = testsupport::RunUnprivileged("SaveIntoReadOnlyFolder", {(readOnly / "old.ini").string()});
    EXPECT_EQ(code, 0) << "0: the save failed as it must; 1: it did not; 125: no unprivileged user";
    EXPECT_EQ(ReadFile(readOnly / "old.ini"), "[S]\r\nk=old\r\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(readOnly), {}), 1);
}

TEST(ProfileIni, SavingThroughALinkKeepsTheLink) {
    TempDir dir;
    WriteFile(dir / "real.ini", "[S]\r\nk=1\r\n");
    std::filesystem::create_symlink("real.ini", dir / "link.ini");
    ProfileIni ini(dir / "link.ini", true);
    ini.WriteString("S", "k", "2");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.ini"));
    EXPECT_EQ(ReadFile(dir / "real.ini"), "[S]\r\nk=2\r\n");
}

}  // namespace
}  // namespace platform
