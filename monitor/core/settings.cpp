#include "monitor/core/settings.h"

#include "common/password_scrambler.h"
#include "platform/cp1251.h"
#include "platform/folders.h"
#include "platform/profile_ini.h"
#include "platform/text.h"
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

std::filesystem::path DataFolder(const std::filesystem::path& localAppData) {
    const auto folder = localAppData / kDataFolderName;
    platform::EnsurePrivateFolder(folder);
    return folder;
}

std::filesystem::path DataFolder() { return DataFolder(platform::LocalAppDataFolder()); }

std::string ScramblePassword(std::string_view password) {
    if (password.empty()) return {};
    return common::EncryptPassword(platform::ToCp1251(password), common::ScramblerKey, 0, 5);
}

std::string UnscramblePassword(std::string_view stored) {
    if (stored.empty()) return {};
    const std::string_view alphabet = common::ScramblerAlphabet;
    for (char c : stored)
        if (alphabet.find(c) == std::string_view::npos) return {};
    const std::string bytes = common::DecryptPassword(stored, common::ScramblerKey);
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) return {};  // another key's text, or none at all
    }
    return platform::FromCp1251(bytes);
}

MonitorSettings LoadSettings(const std::filesystem::path& settingsFile) {
    const platform::ProfileIni ini(settingsFile);
    const MonitorSettings d;
    const std::string_view s = kSettingsSection;
    MonitorSettings out;
    out.Sitename = ini.ReadString(s, "Sitename", d.Sitename);
    out.Login = ini.ReadString(s, "Login", d.Login);
    out.Password = ini.HasKey(s, "Password") ? UnscramblePassword(ini.ReadString(s, "Password")) : d.Password;
    out.ShowActUsers = ini.ReadBool(s, "ShowActUsers", d.ShowActUsers);
    out.ShowCart = ini.ReadBool(s, "ShowCart", d.ShowCart);
    out.ShowStat = ini.ReadBool(s, "ShowStat", d.ShowStat);
    out.ShowOrders = ini.ReadBool(s, "ShowOrders", d.ShowOrders);
    out.ShowAlertNewOrder = ini.ReadBool(s, "ShowAlertNewOrder", d.ShowAlertNewOrder);
    out.TimeUpdate = ini.ReadInteger(s, "TimeUpdate", d.TimeUpdate);
    out.ListStat = ini.ReadString(s, "ListStat", d.ListStat);
    out.ListCart = ini.ReadString(s, "ListCart", d.ListCart);
    out.ListOrder = ini.ReadString(s, "ListOrder", d.ListOrder);
    out.FileNewOrder = ini.ReadString(s, "FileNewOrder", d.FileNewOrder);
    out.FileCart = ini.ReadString(s, "FileCart", d.FileCart);
    out.FileLogo = ini.ReadString(s, "FileLogo", d.FileLogo);
    out.ViewProdRow = ini.ReadInteger(s, "ViewProdRow", d.ViewProdRow);
    return out;
}

void SaveSettings(const std::filesystem::path& settingsFile, MonitorSettings& settings) {
    if (!settings.Sitename.empty() && settings.Sitename.back() == '/') settings.Sitename.pop_back();
    platform::ProfileIni ini(settingsFile);
    auto flag = [](bool on) { return std::string(on ? "1" : "0"); };
    ini.WriteSection(kSettingsSection, {
                                           {"Login", settings.Login},
                                           {"Password", ScramblePassword(settings.Password)},
                                           {"Sitename", settings.Sitename},
                                           {"ShowActUsers", flag(settings.ShowActUsers)},
                                           {"ShowCart", flag(settings.ShowCart)},
                                           {"ShowStat", flag(settings.ShowStat)},
                                           {"ShowOrders", flag(settings.ShowOrders)},
                                           {"ShowAlertNewOrder", flag(settings.ShowAlertNewOrder)},
                                           {"TimeUpdate", std::to_string(settings.TimeUpdate)},
                                           {"ListStat", settings.ListStat},
                                           {"ListCart", settings.ListCart},
                                           {"ListOrder", settings.ListOrder},
                                           {"FileNewOrder", settings.FileNewOrder},
                                           {"FileCart", settings.FileCart},
                                           {"FileLogo", settings.FileLogo},
                                           {"ViewProdRow", std::to_string(settings.ViewProdRow)},
                                       });
    ini.Save();
}

std::vector<bool> MaskToTicks(std::string_view mask, std::size_t items) {
    std::vector<bool> ticks(items, true);
    if (mask.empty()) return ticks;
    for (std::size_t i = 0; i < items && i < mask.size(); ++i) {
        const char c = mask[i];
        if (c >= '0' && c <= '9') ticks[i] = c != '0';
    }
    return ticks;
}

std::string TicksToMask(const std::vector<bool>& ticks) {
    std::string mask;
    mask.reserve(ticks.size());
    for (bool on : ticks) mask += on ? '1' : '0';
    return mask;
}

long long TimerIntervalMs(int timeUpdate) { return timeUpdate > 0 ? static_cast<long long>(timeUpdate) * 60000 : 0; }

long long ChartWindowSeconds(int timeUpdate) {
    const long long m = static_cast<long long>(timeUpdate) * 60;
    return m < 3600 ? 3600 : static_cast<long long>(timeUpdate) * 3600;
}

}  // namespace monitor
