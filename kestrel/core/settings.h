// The wizard's settings: one value per key of the settings file
// "OrvalisSQLFiles.ini", and the routines that move them between the file and
// the program.
//
// Each settings variant owns three sections: "Common_", "Resample_" and
// "Schedule_" followed by the variant's section suffix (SectionSuffix in
// transliterate.h). Values move in fixed directions: a "Common_" or
// "Schedule_" section is written from what the main window shows, a
// "Resample_" section from the settings; the window fills a KestrelSettings
// from its controls and passes it in, so none of this needs a widget.
//
// Every routine that takes a file path opens the file for the duration of the
// call; the forms that take a platform::ProfileIni work on a document in
// memory and leave saving to the caller (several sections in one rewrite).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kestrel/core/column_map.h"
#include "kestrel/core/transliterate.h"
#include "platform/date_time.h"

namespace platform {
class ProfileIni;
}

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

// ---- Reading ------------------------------------------------------------

// The settings file for reading; a file that cannot be read is an empty
// document, as if it were missing.
platform::ProfileIni OpenSettingsFile(const std::filesystem::path& file);

// Reads one section into the settings: every key of its kind, a missing key
// or a value that does not parse giving the key's default (a missing section
// or file reads as all defaults). Only the members of that section's kind
// change. A name of no known kind changes nothing. Returns the kind read.
// A file that cannot be read counts as missing.
SectionKind ReadIniSection(const std::filesystem::path& file, std::string_view section,
                           KestrelSettings& settings,
                           const platform::Clock& clock = platform::SystemClock::Instance());
SectionKind ReadIniSection(const platform::ProfileIni& ini, std::string_view section,
                           KestrelSettings& settings,
                           const platform::Clock& clock = platform::SystemClock::Instance());

// The variant list: for each section whose name begins with "common" (any
// case, the older "Common" included), in file order, its Variant value as read
// when it is not blank. Empty for a missing file.
std::vector<std::string> ReadVariantList(const std::filesystem::path& file);
std::vector<std::string> ReadVariantList(const platform::ProfileIni& ini);

// ---- Writing ------------------------------------------------------------
// values: for a "Common_" or "Schedule_" section what the window shows (the
// window copies its controls into a KestrelSettings; its Variant member holds
// the selected entry of the variant list, empty when none is selected); for a
// "Resample_" section the settings.
//
// "Common_": Variant gets variantName when it is not empty, else
// values.Variant when that is not empty, else "Основной"; then the other keys
// in the file's order, the correspondence keys last. Keys are written in the
// order of their tables; a key already in the file keeps its place, and a key
// whose stored text already says the same (for the passwords: decodes to the
// same password) is left untouched, so its bytes stay as they were.
//
// The path forms write the whole section in one rewrite and return false when
// the file could not be written (or the section name cannot be stored), with
// the reason in *error; the file then keeps its old contents. A name of no
// known kind writes nothing and returns true.
bool WriteIniSection(const std::filesystem::path& file, std::string_view section,
                     std::string_view variantName, const KestrelSettings& values,
                     std::string* error = nullptr);
// In memory only; throws std::invalid_argument for a name the file cannot hold.
void WriteIniSection(platform::ProfileIni& ini, std::string_view section,
                     std::string_view variantName, const KestrelSettings& values);

// One value: an integer as a decimal number, a date-time as the file's
// date-time text, a boolean as "1"/"0", a text unchanged.
using IniValue = std::variant<int, platform::DateTime, bool, std::string>;
bool WriteIniValue(const std::filesystem::path& file, std::string_view section,
                   std::string_view key, const IniValue& value, std::string* error = nullptr);
void WriteIniValue(platform::ProfileIni& ini, std::string_view section, std::string_view key,
                   const IniValue& value);

// ---- Sections -------------------------------------------------------------

// Fills names with the file's section names in file order and returns their
// count; returns -1 and leaves names unchanged when the file does not exist
// (or cannot be read).
int GetIniSectionNames(const std::filesystem::path& file, std::vector<std::string>& names);

// True when the section holds at least one key.
bool IniSectionExists(const std::filesystem::path& file, std::string_view section);

// Removes the section with all its keys when it exists. False (reason in
// *error) when the file could not be rewritten.
bool EraseIniSection(const std::filesystem::path& file, std::string_view section,
                     std::string* error = nullptr);

// Moves the keys of section oldName, values as stored, into section newName
// (keys already there are overwritten in place, new ones appended) and removes
// oldName. Names that differ only in letter case leave the section as it is.
// Does nothing when oldName holds no key.
void MoveIniSection(platform::ProfileIni& ini, std::string_view oldName, std::string_view newName);

// ---- The list search --------------------------------------------------------

// items: one entry per list item, [0] its caption, [1..] its sub-items.
// Returns the index of the first item whose caption (column 0) or sub-item
// column - 1 (column >= 1) equals text without regard to letter case, or -1
// when none does or text is blank after trimming.
int FindListItem(const std::vector<std::vector<std::string>>& items, std::string_view text,
                 int column);

// ---- Stored passwords ---------------------------------------------------------
// FtpPassword is kept as the scrambler writes it (key ScramblerKey, filler 0..5).
// PassYML is kept as kScrambledMark followed by the scrambled text; a stored
// text without the mark is the plain password of an older file.
inline constexpr std::string_view kScrambledMark = "#S#";

// True when every character of the password has a Windows-1251 byte: the file
// holds passwords in that code page, and "?" in place of a character would
// store another password.
bool PasswordFitsCodePage(std::string_view password);
inline constexpr std::string_view kPasswordCodePageMessage =
    "Пароль может содержать только символы кодировки Windows-1251 (латинские и русские буквы, цифры, знаки)!";

// The scrambled form of a password (UTF-8 in, Windows-1251 bytes scrambled);
// empty for an empty password. Throws std::invalid_argument with
// kPasswordCodePageMessage for a password that does not fit the code page.
std::string ScramblePassword(std::string_view password);
// The password a scrambled text holds, or nothing when the text does not
// decode with this build's key (malformed, or written with another key).
std::optional<std::string> UnscramblePassword(std::string_view stored);

// What the keys' stored texts read as: FtpPassword -> the password or "" when
// it does not decode; PassYML -> with the mark as FtpPassword, else the text
// itself.
std::string ReadFtpPasswordText(std::string_view stored);
std::string ReadPassYmlText(std::string_view stored);
// The stored form of PassYML: "" for an empty password.
std::string PassYmlStoredText(std::string_view password);

}  // namespace kestrel
