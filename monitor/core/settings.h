// The monitor's settings: one member per key of section "Common" of the settings
// file "OrvalisMonitor.ini" in the monitor's data folder, the routines that move
// them between the file and the program, and the column masks of the grids.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace monitor {

inline constexpr char kSettingsFileName[] = "OrvalisMonitor.ini";
inline constexpr char kDataFolderName[] = "MonitorOrvalis";
inline constexpr char kSettingsSection[] = "Common";
// Default site: a web server on this machine.
inline constexpr char kDefaultSitename[] = "http://localhost";

// One member per key, named after the key; members start at the keys' defaults.
struct MonitorSettings {
    std::string Sitename = kDefaultSitename;  // without a trailing "/"
    std::string Login = "demo";
    std::string Password;  // the password itself; the file holds it scrambled
    bool ShowActUsers = true;
    bool ShowCart = true;
    bool ShowStat = true;
    bool ShowOrders = true;
    bool ShowAlertNewOrder = true;
    int TimeUpdate = 5;  // minutes between polls
    std::string ListStat = "1111";
    std::string ListCart = "1111";
    std::string ListOrder = "101110111111";
    std::string FileNewOrder;
    std::string FileCart;
    std::string FileLogo;
    int ViewProdRow = 2;

    bool operator==(const MonitorSettings&) const = default;
};

// The captions of the grids' columns, in mask order.
const std::vector<std::string>& StatHeaders();
const std::vector<std::string>& CartHeaders();
const std::vector<std::string>& CartProductHeaders();
const std::vector<std::string>& OrderHeaders();

// localAppData / "MonitorOrvalis", created with mode 0700 when missing. Throws
// platform::FolderError when it cannot be made.
std::filesystem::path DataFolder(const std::filesystem::path& localAppData);
std::filesystem::path DataFolder();

// The data folder the start-up uses: DataFolder(localAppData), with its
// settings file checked before anything reads or writes it. A settings file in
// UTF-16 or with a NUL byte throws platform::ProfileIniEncodingError: the
// program reports it and ends, and the file stays as it is. A missing file is
// a first start; a file that cannot be read for another reason is left to the
// main window, which reports it and goes on with the defaults.
std::filesystem::path StartupDataFolder(const std::filesystem::path& localAppData);
std::filesystem::path StartupDataFolder();

// Reads section "Common" of the file; a missing file or key gives the default,
// and so does a number or flag that is not a whole number. A stored password
// that does not unscramble reads as empty. Throws platform::ProfileIniError when
// the file is present but cannot be read.
MonitorSettings LoadSettings(const std::filesystem::path& settingsFile);

// Removes one trailing "/" from Sitename, then writes every key into section
// "Common" with one rewrite, the password scrambled; other sections and lines of
// the file stay. Throws platform::ProfileIniError when the file cannot be
// written (the caller decides what to say).
void SaveSettings(const std::filesystem::path& settingsFile, MonitorSettings& settings);

// The scrambled form of a password as the file keeps it ("" for ""), and back
// (nullopt-like empty on a text that is no scrambled form).
std::string ScramblePassword(std::string_view password);
std::string UnscramblePassword(std::string_view stored);

// Column masks: one character per caption; item i is ticked when character i is
// a digit other than 0. A missing or non-digit character counts as ticked (the
// column stays visible). An empty mask ticks every item.
std::vector<bool> MaskToTicks(std::string_view mask, std::size_t items);
std::string TicksToMask(const std::vector<bool>& ticks);

// The window's poll period and the chart's time span, from TimeUpdate.
// TimeUpdate 0 or less: no timer (polls happen only on showing and after the
// options). The chart spans an hour below an interval of an hour, else
// TimeUpdate hours.
long long TimerIntervalMs(int timeUpdate);
long long ChartWindowSeconds(int timeUpdate);

}  // namespace monitor
