/*
 * Loads and saves the monitor's settings, finds its data folder and converts column masks and
 * update times. One table, kKeys, ties each key in the settings file to a member of
 * MonitorSettings, and both LoadSettings and SaveSettings walk it, so reading and writing can't
 * drift apart. The password takes its own path through ScramblePassword and UnscramblePassword in
 * both directions. Text handed to the scrambler is Windows-1251, and what comes back is converted
 * again.
 */
#include "monitor/core/settings.h"

#include <type_traits>
#include <utility>
#include <variant>

#include "common/password_scrambler.h"
#include "platform/text/cp1251.h"
#include "platform/files/folders.h"
#include "platform/files/profile_ini.h"
#include "platform/text/text.h"
#include "scrambler_config.h"

namespace monitor {

const std::vector<std::string>& StatHeaders() {
    static const std::vector<std::string> list{"ip", "Url", "Referer", "User-Agent"};
    return list;
}

const std::vector<std::string>& CartHeaders() {
    static const std::vector<std::string> list{"Карточка товара", "Пользователь", "ip", "Referal"};
    return list;
}

const std::vector<std::string>& CartProductHeaders() {
    static const std::vector<std::string> list{"ID товара", "Наименование", "Цена", "Кол-во", "Ед.изм."};
    return list;
}

const std::vector<std::string>& OrderHeaders() {
    static const std::vector<std::string> list{
        "Номер",         "Дата",         "E-mail",           "Контактное лицо", "Компания",     "Телефон",
        "Адрес доставки", "Форма оплаты", "Товаров в корзине", "Скидка",          "Сумма заказа", "Доставка"};
    return list;
}

// The folder is ensured on each call, before the path is handed out, so callers can open files in
// it straight away.
std::filesystem::path DataFolder(const std::filesystem::path& localAppData) {
    const auto folder = localAppData / kDataFolderName;
    platform::EnsurePrivateFolder(folder);
    return folder;
}

std::filesystem::path DataFolder() { return DataFolder(platform::LocalAppDataFolder()); }

// Opens the settings file only to learn whether it can be read; the object is thrown away at once.
// An encoding error reaches the caller, while other ProfileIniError failures still give the
// folder.
std::filesystem::path StartupDataFolder(const std::filesystem::path& localAppData) {
    std::filesystem::path folder = DataFolder(localAppData);
    try {
        (void)platform::ProfileIni(folder / kSettingsFileName);
    } catch (const platform::ProfileIniEncodingError&) {
        // Handlers are tried from the top, so an encoding error leaves here and doesn't get to the
        // clause below, which swallows what it catches.
        throw;
    } catch (const platform::ProfileIniError&) {
        // Unreadable for another reason: the main window says so.
    }
    return folder;
}

std::filesystem::path StartupDataFolder() { return StartupDataFolder(platform::LocalAppDataFolder()); }

std::string ScramblePassword(std::string_view password) {
    if (password.empty()) return {};
    return common::EncryptPassword(platform::ToCp1251(password), common::ScramblerKey, 0, 5);
}

// Returns "" for text that can't be a scrambled password. Characters are checked against the
// alphabet before decrypting, and the result is then checked for control characters, which point
// to a different key.
std::string UnscramblePassword(std::string_view stored) {
    if (stored.empty()) return {};
    const std::string_view alphabet = common::ScramblerAlphabet;
    for (char c : stored)
        if (alphabet.find(c) == std::string_view::npos) return {};
    const std::string bytes = common::DecryptPassword(stored, common::ScramblerKey);
    for (char c : bytes) {
        // Without the cast, where char is signed, a Cyrillic letter such as 0xC0 would be
        // negative, count as below 0x20 and discard the whole password.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) return {};  // another key's text, or none at all
    }
    return platform::FromCp1251(bytes);
}

namespace {

// The settings file's keys in the order they are written. The password is
// read and written apart (scrambled).
using Member = std::variant<std::string MonitorSettings::*, bool MonitorSettings::*, int MonitorSettings::*>;
// Member can point to a string, bool or int setting. A further type needs a new alternative in the
// variant and a branch in both visitors, whose last branch assumes a string.
struct Key {
    std::string_view name;
    Member member;
};
// A new setting needs one row here to be both loaded and saved. The names are what existing files
// contain: rename one and its stored value is no longer found, so the default is used.
const Key kKeys[] = {
    {"Login", &MonitorSettings::Login},
    {"Password", &MonitorSettings::Password},
    {"Sitename", &MonitorSettings::Sitename},
    {"ShowActUsers", &MonitorSettings::ShowActUsers},
    {"ShowCart", &MonitorSettings::ShowCart},
    {"ShowStat", &MonitorSettings::ShowStat},
    {"ShowOrders", &MonitorSettings::ShowOrders},
    {"ShowAlertNewOrder", &MonitorSettings::ShowAlertNewOrder},
    {"TimeUpdate", &MonitorSettings::TimeUpdate},
    {"ListStat", &MonitorSettings::ListStat},
    {"ListCart", &MonitorSettings::ListCart},
    {"ListOrder", &MonitorSettings::ListOrder},
    {"FileNewOrder", &MonitorSettings::FileNewOrder},
    {"FileCart", &MonitorSettings::FileCart},
    {"FileLogo", &MonitorSettings::FileLogo},
    {"ViewProdRow", &MonitorSettings::ViewProdRow},
};

// The match is by name, so the "Password" row must keep this spelling; otherwise the password
// would be handled like any other string and written unscrambled.
bool IsPassword(const Key& key) { return key.name == "Password"; }

}  // namespace

MonitorSettings LoadSettings(const std::filesystem::path& settingsFile) {
    const platform::ProfileIni ini(settingsFile);
    // A default-constructed object supplies the fallback for each key the file lacks.
    const MonitorSettings d;
    const std::string_view s = kSettingsSection;
    MonitorSettings out;
    for (const Key& key : kKeys) {
        if (IsPassword(key)) {
            // HasKey separates two cases: a missing key gives the default, while a stored value
            // that can't be unscrambled gives an empty password.
            out.Password = ini.HasKey(s, key.name) ? UnscramblePassword(ini.ReadString(s, key.name)) : d.Password;
            continue;
        }
        std::visit(
            [&](auto member) {
                using T = std::remove_reference_t<decltype(out.*member)>;
                // The variant holds a different pointer type for each kind of setting, so the
                // reader is chosen at compile time.
                if constexpr (std::is_same_v<T, bool>)
                    out.*member = ini.ReadBool(s, key.name, d.*member);
                else if constexpr (std::is_same_v<T, int>)
                    out.*member = ini.ReadInteger(s, key.name, d.*member);
                else
                    out.*member = ini.ReadString(s, key.name, d.*member);
            },
            key.member);
    }
    return out;
}

void SaveSettings(const std::filesystem::path& settingsFile, MonitorSettings& settings) {
    if (!settings.Sitename.empty() && settings.Sitename.back() == '/') settings.Sitename.pop_back();
    platform::ProfileIni ini(settingsFile);
    platform::ProfileIni::KeyValues values;
    for (const Key& key : kKeys) {
        std::string text;
        if (IsPassword(key)) {
            text = ScramblePassword(settings.Password);
        } else {
            // The return type is spelled out because std::visit needs the same one for every
            // alternative, and the bool branch would otherwise return a character pointer.
            text = std::visit(
                [&](auto member) -> std::string {
                    const auto& v = settings.*member;
                    using T = std::remove_cvref_t<decltype(v)>;
                    if constexpr (std::is_same_v<T, bool>)
                        return v ? "1" : "0";
                    else if constexpr (std::is_same_v<T, int>)
                        return std::to_string(v);
                    else
                        return v;
                },
                key.member);
        }
        values.emplace_back(std::string(key.name), std::move(text));
    }
    ini.WriteSection(kSettingsSection, values);
    ini.Save();
}

// Every item starts ticked, and only a "0" unticks one. Mask "010" for 4 items gives off, on, off,
// on: the item past the end of the mask stays ticked, as does one whose character is no digit.
// Extra mask characters are ignored.
std::vector<bool> MaskToTicks(std::string_view mask, std::size_t items) {
    std::vector<bool> ticks(items, true);
    if (mask.empty()) return ticks;
    for (std::size_t i = 0; i < items && i < mask.size(); ++i) {
        const char c = mask[i];
        if (c >= '0' && c <= '9') ticks[i] = c != '0';
    }
    return ticks;
}

// The reverse of MaskToTicks: on, off, on gives "101", one character for each tick.
std::string TicksToMask(const std::vector<bool>& ticks) {
    std::string mask;
    mask.reserve(ticks.size());
    for (bool on : ticks) mask += on ? '1' : '0';
    return mask;
}

// Turns minutes into milliseconds, so 5 gives 300000; zero or less gives 0. The cast comes before
// the multiplication because 40000 minutes would already overflow a 32-bit int.
long long TimerIntervalMs(int timeUpdate) { return timeUpdate > 0 ? static_cast<long long>(timeUpdate) * 60000 : 0; }

long long ChartWindowSeconds(int timeUpdate) {
    const long long m = static_cast<long long>(timeUpdate) * 60;
    return m < 3600 ? 3600 : static_cast<long long>(timeUpdate) * 3600;
}

}  // namespace monitor
