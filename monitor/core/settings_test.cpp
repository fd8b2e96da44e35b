/*
 * Checks that settings survive the trip between an INI file and MonitorSettings, and pins the
 * small conversions that go with it. The cases that touch the disk work in a temporary folder of
 * their own, so they share no state and can run in any order. They plant raw bytes or fill a
 * struct, call LoadSettings or SaveSettings, and then compare the struct, the exception or the
 * bytes left on disk. Expected file text with Cyrillic letters is built with platform::ToCp1251,
 * because the file is kept in Windows-1251.
 */
#include "monitor/core/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/text/cp1251.h"
#include "platform/files/profile_ini.h"
#include "tests/support/test_support.h"

namespace monitor {
namespace {

TEST(MonitorSettings, MissingFileGivesEveryDefault) {
    testsupport::TempDir dir;
    const MonitorSettings s = LoadSettings(dir / "OrvalisMonitor.ini");
    // The defaulted operator== compares each member, so one added later is covered too. The
    // literal values below are still needed: this line alone would hold even if a default changed.
    EXPECT_EQ(s, MonitorSettings{});
    EXPECT_EQ(s.TimeUpdate, 5);
    EXPECT_EQ(s.Login, "demo");
    EXPECT_EQ(s.Password, "");
    EXPECT_TRUE(s.ShowActUsers && s.ShowCart && s.ShowStat && s.ShowOrders && s.ShowAlertNewOrder);
    EXPECT_EQ(s.ListStat, "1111");
    EXPECT_EQ(s.ListCart, "1111");
    EXPECT_EQ(s.ListOrder, "101110111111");
    EXPECT_EQ(s.ViewProdRow, 2);
}

// The start-up: a settings file in UTF-16 or with a NUL byte stops it with
// its message; the file keeps its bytes, and a save refuses it too.
TEST(MonitorSettings, AStartWithASettingsFileInAnotherEncodingStopsAndLeavesIt) {
    std::string le = "\xFF\xFE", be = "\xFE\xFF";
    // Each UTF-16 unit is split into two bytes, low byte first in le and high byte first in be.
    // The letter "м" (U+043C) becomes 3C 04 and 04 3C.
    for (const char16_t c : std::u16string(u"[Common]\r\nSitename=http://магазин.example\r\nLogin=admin\r\n")) {
        le += static_cast<char>(c & 0xFF);
        le += static_cast<char>(c >> 8);
        be += static_cast<char>(c >> 8);
        be += static_cast<char>(c & 0xFF);
    }
    // The explicit length 2 keeps both NUL bytes; without it the string would end at the first one
    // and be empty.
    const std::string nul = "[Common]\r\nLogin=admin\r\n" + std::string("\0\0", 2);
    for (const std::string& bytes : {le, be, nul}) {
        testsupport::TempDir dir;
        // DataFolder creates the folder, so it has to run before the file is written into it.
        const auto file = DataFolder(dir.path()) / kSettingsFileName;
        testsupport::WriteFile(file, bytes);
        try {
            StartupDataFolder(dir.path());
            ADD_FAILURE() << "started";
        } catch (const platform::ProfileIniEncodingError& e) {
            EXPECT_EQ(e.path(), file);
            EXPECT_NE(std::string(e.what()).find("записан не в кодировке Windows-1251"), std::string::npos);
        }
        MonitorSettings s;
        // A save that went through would put the defaults into the file, so the byte comparison
        // below also shows that nothing was written before the refusal.
        EXPECT_THROW(SaveSettings(file, s), platform::ProfileIniEncodingError);
        EXPECT_EQ(testsupport::ReadFile(file), bytes);
    }
    // A first start, and a readable file, go on.
    testsupport::TempDir dir;
    EXPECT_EQ(StartupDataFolder(dir.path()), dir / kDataFolderName);
    testsupport::WriteFile(dir / kDataFolderName / kSettingsFileName, "[Common]\r\nLogin=admin\r\n");
    EXPECT_EQ(StartupDataFolder(dir.path()), dir / kDataFolderName);
}

TEST(MonitorSettings, BadNumbersAndFlagsGiveDefaultsAnyNonZeroIsTrue) {
    testsupport::TempDir dir;
    // "abc" and an empty value are no whole numbers, so the defaults 5 and 2 come back.
    // ShowOrders=yes is true only because its default is true, while an empty ListOrder stays
    // empty, as text has no bad form.
    testsupport::WriteFile(dir / "m.ini",
                           "[Common]\r\nTimeUpdate=abc\r\nViewProdRow=\r\nShowCart=2\r\nShowStat=0\r\n"
                           "ShowOrders=yes\r\nListOrder=\r\n");
    const MonitorSettings s = LoadSettings(dir / "m.ini");
    EXPECT_EQ(s.TimeUpdate, 5);
    EXPECT_EQ(s.ViewProdRow, 2);
    EXPECT_TRUE(s.ShowCart);
    EXPECT_FALSE(s.ShowStat);
    EXPECT_TRUE(s.ShowOrders);
    EXPECT_EQ(s.ListOrder, "");  // present and empty: the options window ticks everything
}

TEST(MonitorSettings, SaveStripsOneSlashScramblesPasswordAndReadsBack) {
    testsupport::TempDir dir;
    const auto file = dir / "OrvalisMonitor.ini";
    MonitorSettings s;
    // Two slashes show that one save removes just one. SaveSettings changes s itself, so the
    // loaded copy can be compared with s after each save.
    s.Sitename = "http://shop.example//";
    s.Password = "пароль&+=";
    s.Login = "админ";
    s.TimeUpdate = 60;
    s.ShowCart = false;
    SaveSettings(file, s);
    EXPECT_EQ(s.Sitename, "http://shop.example/");
    const std::string first = testsupport::ReadFile(file);
    EXPECT_EQ(first.find("пароль"), std::string::npos);
    EXPECT_NE(first.find(platform::ToCp1251("Login=админ\r\n")), std::string::npos);
    EXPECT_EQ(LoadSettings(file), s);

    SaveSettings(file, s);
    EXPECT_EQ(s.Sitename, "http://shop.example");
    const std::string second = testsupport::ReadFile(file);
    EXPECT_EQ(LoadSettings(file), s);
    // Same password, different scrambled text: the filler is random.
    platform::ProfileIni a = platform::ProfileIni::FromBytes(first), b = platform::ProfileIni::FromBytes(second);
    EXPECT_NE(a.ReadString("Common", "Password"), b.ReadString("Common", "Password"));

    // The mask 0777 drops the file type bits and keeps the permissions. The check follows the
    // second save, so it covers a rewritten file: only the owner may read the stored password.
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(MonitorSettings, FileOfAnotherProgramIsWrittenBackUnchanged) {
    testsupport::TempDir dir;
    const auto file = dir / "OrvalisMonitor.ini";
    // Byte equality is possible because the password is empty and so has no random filler, and
    // because Sitename has no trailing slash to lose. The comment line and section "Other" must
    // come through the rewrite untouched.
    const std::string bytes = platform::ToCp1251(
        "; заметки пользователя\r\n"
        "[Other]\r\nKey=значение\r\n\r\n"
        "[Common]\r\nLogin=demo\r\nPassword=\r\nSitename=http://магазин.рф\r\nShowActUsers=1\r\nShowCart=0\r\n"
        "ShowStat=1\r\nShowOrders=1\r\nShowAlertNewOrder=0\r\nTimeUpdate=10\r\nListStat=1010\r\nListCart=0111\r\n"
        "ListOrder=101110111111\r\nFileNewOrder=/home/u/новый.wav\r\nFileCart=\r\nFileLogo=\r\nViewProdRow=7\r\n");
    testsupport::WriteFile(file, bytes);
    MonitorSettings s = LoadSettings(file);
    EXPECT_EQ(s.Sitename, "http://магазин.рф");
    EXPECT_FALSE(s.ShowCart);
    EXPECT_EQ(s.TimeUpdate, 10);
    EXPECT_EQ(s.FileNewOrder, "/home/u/новый.wav");
    SaveSettings(file, s);
    EXPECT_EQ(testsupport::ReadFile(file), bytes);
}

TEST(MonitorSettings, PasswordOfAnotherKeyOrGarbageReadsEmpty) {
    EXPECT_EQ(UnscramblePassword(""), "");
    EXPECT_EQ(UnscramblePassword("не пароль"), "");
    // Only the round trip can be compared, since the scrambled text differs from call to call.
    EXPECT_EQ(UnscramblePassword(ScramblePassword("secret")), "secret");
    EXPECT_EQ(ScramblePassword(""), "");
}

TEST(MonitorSettings, MasksAndTicks) {
    struct Case {
        const char* mask;
        std::size_t items;
        std::vector<bool> ticks;
    };
    const Case cases[] = {
        {"1111", 4, {true, true, true, true}},
        {"1010", 4, {true, false, true, false}},
        {"", 12, std::vector<bool>(12, true)},
        {"10", 4, {true, false, true, true}},   // short: the rest stays visible
        {"x0", 2, {true, false}},               // not a digit: visible
        {"2090", 4, {true, false, true, false}},
    };
    for (const Case& c : cases) EXPECT_EQ(MaskToTicks(c.mask, c.items), c.ticks) << c.mask;
    // Clearing items 1 and 5 of twelve puts the zeros at the second and sixth characters, which is
    // also the default of ListOrder.
    std::vector<bool> order(12, true);
    order[1] = order[5] = false;  // "Дата" and "Телефон" unticked
    EXPECT_EQ(TicksToMask(order), "101110111111");
}

TEST(MonitorSettings, TimerAndChartWindow) {
    EXPECT_EQ(ChartWindowSeconds(5), 3600);
    EXPECT_EQ(ChartWindowSeconds(59), 3600);
    // From 60 on the number is counted in hours: 60 * 3600 = 216000. The timer counts it in
    // minutes: 5 * 60 * 1000 = 300000.
    EXPECT_EQ(ChartWindowSeconds(60), 216000);
    EXPECT_EQ(ChartWindowSeconds(120), 432000);
    EXPECT_EQ(ChartWindowSeconds(0), 3600);
    EXPECT_EQ(TimerIntervalMs(5), 300000);
    EXPECT_EQ(TimerIntervalMs(0), 0);
}

TEST(MonitorSettings, HeaderListsMatchTheMasks) {
    // A mask shorter than its captions would go unnoticed in use, since missing characters count
    // as ticked. The cart's product grid has no mask among the settings, so its count is given
    // directly.
    EXPECT_EQ(StatHeaders().size(), MonitorSettings{}.ListStat.size());
    EXPECT_EQ(CartHeaders().size(), MonitorSettings{}.ListCart.size());
    EXPECT_EQ(OrderHeaders().size(), MonitorSettings{}.ListOrder.size());
    EXPECT_EQ(CartProductHeaders().size(), 5u);
}

}  // namespace
}  // namespace monitor
