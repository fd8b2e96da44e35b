// The wizard's settings: one value per key of the settings file
// "OrvalisSQLFiles.ini", and the sections a settings variant owns there.
//
// Each settings variant owns three sections: "Common_", "Resample_" and
// "Schedule_" followed by the variant's section suffix (SectionSuffix in
// transliterate.h). Reading and writing the sections is settings_io.h, the
// sections as a whole settings_sections.h, the stored passwords
// stored_passwords.h.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "kestrel/core/readers/column_map.h"
#include "kestrel/core/settings/transliterate.h"
#include "platform/text/date_time.h"

namespace kestrel {

inline constexpr char kSettingsFileName[] = "OrvalisSQLFiles.ini";
// The variant of a fresh install and of the older single-variant files.
inline constexpr char kMainVariantName[] = "Основной";
// Default of the key Site: a web server on this machine.
inline constexpr char kDefaultSite[] = "http://localhost/";

// One member per key, named after the key. Numbers are kept as text, as the
// file holds them. Members start at the keys' defaults, except TimeSet and
// DateSet, whose defaults are "now" at the moment of reading (DefaultSettings).
struct KestrelSettings {
    // Section "Common_" + suffix.
    std::string Variant = kMainVariantName;
    std::string InputFile;
    std::string PictureFolder;
    std::string OutFolder;
    std::string NomLista = "1";
    std::string NomFirstStr = "1";
    std::string NomLastStr;
    std::string Delimiter = ";";
    std::string StatusSklad = "Игнорировать";
    std::string Valuta = "RUR";
    std::string NumTov = "100";
    std::string IDCategory;
    std::string NamePictFolder = "Image01";
    std::string TmplNamePict = "articul*.*";
    bool ReadBefore = true;
    bool ConvertPicture = false;
    bool CreateTov = true;
    bool UpdateTov = false;
    bool ImportOrder = false;  // true: local output folder; false: FTP and loader calls
    bool PassMode = false;
    bool ClearOutFolder = false;
    std::string FtpAdress;
    std::string Site = kDefaultSite;
    std::string FtpLogin;
    std::string FtpPassword;  // the password itself; the file holds it scrambled
    std::string FtpFolder = "UserFiles/";
    bool SiteOrvalis = true;
    bool CreateCatelogs = false;
    std::string PictPrefSmall = "s";
    std::string PictPrefBig;
    std::string PassYML;  // the password itself; the file holds it scrambled
    std::string StartIdYML;
    bool SortYMLFiles = false;
    // Keys "Correspondence" + column + row.
    kestrel::ColumnMapSettings ColumnMapSettings;

    // Section "Resample_" + suffix.
    std::string WidthBigPict = "300";
    std::string HeightBigPict = "300";
    std::string WidthSmallPict = "150";
    std::string HeightSmallPict = "150";
    std::string FileLogo;
    std::string TextLogo;
    std::string Placement = "3";
    std::string Transparent = "90";
    bool UseWaterMark = false;
    bool UseLogo = false;
    bool UseText = true;
    std::string TextFontIndex = "Arial";
    std::string TextFontSize = "20";
    std::string TextFontColor = "clBlack";
    bool TextFontBold = false;
    bool TextFontItalic = false;
    bool NewPicture = true;

    // Section "Schedule_" + suffix.
    bool SchedulStart = false;
    bool UseTime = true;
    bool UseTimer = false;
    bool D1 = true;  // Sunday
    bool D2 = true;
    bool D3 = true;
    bool D4 = true;
    bool D5 = true;
    bool D6 = true;
    bool D7 = true;  // Saturday
    bool MultiExec = false;
    bool DateSetChecked = false;
    platform::DateTime TimeSet;  // only its time of day counts
    platform::DateTime DateSet;  // only its date counts
    platform::DateTime TimerSet = platform::MakeTime(1, 0, 0);  // the period, one hour

    bool operator==(const KestrelSettings&) const = default;
};

// All defaults, TimeSet being clock's now and DateSet its date.
KestrelSettings DefaultSettings(const platform::Clock& clock = platform::SystemClock::Instance());

// Which kind of section a name means: its first six characters are "common",
// or its first eight "resample" or "schedule", in any letter case.
enum class SectionKind { None, Common, Resample, Schedule };
SectionKind SectionKindOf(std::string_view sectionName);

// The three section names of a variant ("Основной" -> "Common_Osnovnoy",
// "Resample_Osnovnoy", "Schedule_Osnovnoy"). Callers pass the trimmed name.
struct VariantSections {
    std::string Common;
    std::string Resample;
    std::string Schedule;
};
VariantSections SectionsOfVariant(std::string_view variantName);

// DataFolder / "OrvalisSQLFiles.ini".
std::filesystem::path SettingsFilePath(const std::filesystem::path& dataFolder);

}  // namespace kestrel
