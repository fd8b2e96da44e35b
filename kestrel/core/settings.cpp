/*
 * Reads and writes the variant sections of the settings file. Tables tie each key to a member of
 * KestrelSettings and to a way of encoding it; the section name picks the table, and ReadKey and
 * StoredTextFor use it in opposite directions. The variant name and the column map are handled
 * beside the tables. Writing collects only the keys whose stored text has to change, and the file
 * versions save only a modified document. Readers treat an unreadable file as missing, while
 * writers report the failure. Passwords are converted to and from their scrambled text on the way.
 */
#include "kestrel/core/settings.h"

#include <bitset>
#include <exception>
#include <stdexcept>

#include "common/password_scrambler.h"
#include "platform/cp1251.h"
#include "platform/profile_ini.h"
#include "platform/text.h"
#include "scrambler_config.h"

namespace kestrel {
namespace {

using platform::ProfileIni;

// Selects both the conversion and the member pointer in use: the two password kinds share the text
// pointer with Text.
enum class Kind { Text, Flag, When, FtpPass, YmlPass };

// One key of a section: its name, how it is encoded and the member it fills.
struct KeySpec {
    const char* name;
    Kind kind;
    // Just the pointer that fits the kind is set. The others stay null and must not be followed,
    // so kind and pointer have to be chosen together.
    std::string KestrelSettings::*text = nullptr;
    bool KestrelSettings::*flag = nullptr;
    platform::DateTime KestrelSettings::*when = nullptr;
};

// These builders fill KeySpec by position, so the null pointers stand in for the members skipped;
// a change in the order of its fields has to be followed here.
KeySpec T(const char* name, std::string KestrelSettings::*m) { return {name, Kind::Text, m}; }
KeySpec B(const char* name, bool KestrelSettings::*m) { return {name, Kind::Flag, nullptr, m}; }
KeySpec W(const char* name, platform::DateTime KestrelSettings::*m) {
    return {name, Kind::When, nullptr, nullptr, m};
}
// Takes the kind as well, because the two passwords are stored in different forms.
KeySpec P(const char* name, Kind kind, std::string KestrelSettings::*m) { return {name, kind, m}; }

using S = KestrelSettings;

// The keys in the order they are written. Variant and the correspondence keys
// of "Common_" are handled on their own.
const std::vector<KeySpec>& CommonKeys() {
    // Built once, on the first call. A row here is enough for a key to be both read and written,
    // since both directions loop over the same table.
    static const std::vector<KeySpec> keys = {
        T("InputFile", &S::InputFile),
        T("PictureFolder", &S::PictureFolder),
        T("OutFolder", &S::OutFolder),
        T("NomLista", &S::NomLista),
        T("NomFirstStr", &S::NomFirstStr),
        T("NomLastStr", &S::NomLastStr),
        T("Delimiter", &S::Delimiter),
        T("StatusSklad", &S::StatusSklad),
        T("Valuta", &S::Valuta),
        T("NumTov", &S::NumTov),
        T("IDCategory", &S::IDCategory),
        T("NamePictFolder", &S::NamePictFolder),
        T("TmplNamePict", &S::TmplNamePict),
        B("ReadBefore", &S::ReadBefore),
        B("ConvertPicture", &S::ConvertPicture),
        B("CreateTov", &S::CreateTov),
        B("UpdateTov", &S::UpdateTov),
        B("ImportOrder", &S::ImportOrder),
        B("PassMode", &S::PassMode),
        B("ClearOutFolder", &S::ClearOutFolder),
        T("FtpAdress", &S::FtpAdress),
        T("Site", &S::Site),
        T("FtpLogin", &S::FtpLogin),
        P("FtpPassword", Kind::FtpPass, &S::FtpPassword),
        T("FtpFolder", &S::FtpFolder),
        B("SiteOrvalis", &S::SiteOrvalis),
        B("CreateCatelogs", &S::CreateCatelogs),
        T("PictPrefSmall", &S::PictPrefSmall),
        T("PictPrefBig", &S::PictPrefBig),
        P("PassYML", Kind::YmlPass, &S::PassYML),
        T("StartIdYML", &S::StartIdYML),
        B("SortYMLFiles", &S::SortYMLFiles),
    };
    return keys;
}

const std::vector<KeySpec>& ResampleKeys() {
    // Sizes, positions and font values are kept as text, so neither reading nor writing checks
    // that they are numbers.
    static const std::vector<KeySpec> keys = {
        T("WidthBigPict", &S::WidthBigPict),
        T("HeightBigPict", &S::HeightBigPict),
        T("WidthSmallPict", &S::WidthSmallPict),
        T("HeightSmallPict", &S::HeightSmallPict),
        T("FileLogo", &S::FileLogo),
        T("TextLogo", &S::TextLogo),
        T("Placement", &S::Placement),
        T("Transparent", &S::Transparent),
        B("UseWaterMark", &S::UseWaterMark),
        B("UseLogo", &S::UseLogo),
        B("UseText", &S::UseText),
        T("TextFontIndex", &S::TextFontIndex),
        T("TextFontSize", &S::TextFontSize),
        T("TextFontColor", &S::TextFontColor),
        B("TextFontBold", &S::TextFontBold),
        B("TextFontItalic", &S::TextFontItalic),
        B("NewPicture", &S::NewPicture),
    };
    return keys;
}

const std::vector<KeySpec>& ScheduleKeys() {
    static const std::vector<KeySpec> keys = {
        B("SchedulStart", &S::SchedulStart),
        B("UseTime", &S::UseTime),
        B("UseTimer", &S::UseTimer),
        B("D1", &S::D1),
        B("D2", &S::D2),
        B("D3", &S::D3),
        B("D4", &S::D4),
        B("D5", &S::D5),
        B("D6", &S::D6),
        B("D7", &S::D7),
        B("MultiExec", &S::MultiExec),
        B("DateSetChecked", &S::DateSetChecked),
        W("TimeSet", &S::TimeSet),
        W("DateSet", &S::DateSet),
        W("TimerSet", &S::TimerSet),
    };
    return keys;
}

const std::vector<KeySpec>& KeysOf(SectionKind kind) {
    // Static, because a reference to it is returned and has to outlive the call.
    static const std::vector<KeySpec> none;
    switch (kind) {
        case SectionKind::Common: return CommonKeys();
        case SectionKind::Resample: return ResampleKeys();
        case SectionKind::Schedule: return ScheduleKeys();
        case SectionKind::None: break;
    }
    return none;
}

// Sets exactly one member of s, from the stored text or from the defaults, so its earlier value
// does not survive.
void ReadKey(const ProfileIni& ini, std::string_view section, const KeySpec& key,
             const KestrelSettings& defaults, KestrelSettings& s) {
    switch (key.kind) {
        case Kind::Text:
            s.*key.text = ini.ReadString(section, key.name, defaults.*key.text);
            break;
        case Kind::Flag:
            s.*key.flag = ini.ReadBool(section, key.name, defaults.*key.flag);
            break;
        case Kind::When: {
            std::optional<platform::DateTime> parsed;
            if (ini.HasKey(section, key.name))
                parsed = platform::ParseDateTime(ini.ReadString(section, key.name));
            // A missing key and a text that cannot be parsed both end in the default, which for
            // TimeSet is the current moment.
            s.*key.when = parsed ? *parsed : defaults.*key.when;
            break;
        }
        // The password kinds do not consult the defaults; a text that cannot be unscrambled gives
        // an empty password.
        case Kind::FtpPass:
            s.*key.text = ReadFtpPasswordText(ini.ReadString(section, key.name));
            break;
        case Kind::YmlPass:
            s.*key.text = ReadPassYmlText(ini.ReadString(section, key.name));
            break;
    }
}

// The text a key would be stored as, or nothing when the stored text already
// holds the value and should stay as it is.
std::optional<std::string> StoredTextFor(const ProfileIni& ini, std::string_view section,
                                         const KeySpec& key, const KestrelSettings& v) {
    // Kept apart from the text, so that a missing key differs from one stored empty: the missing
    // one gets written even when its value is empty.
    const bool present = ini.HasKey(section, key.name);
    const std::string stored = present ? ini.ReadString(section, key.name) : std::string();
    std::string text;
    switch (key.kind) {
        case Kind::Text: text = v.*key.text; break;
        // Texts are compared below, not meanings, so a flag that is on but stored as anything
        // other than "1" is rewritten as "1".
        case Kind::Flag: text = (v.*key.flag) ? "1" : "0"; break;
        case Kind::When: text = platform::FormatDateTime(v.*key.when); break;
        case Kind::FtpPass:
            // Compared after unscrambling, so an unchanged password keeps its stored text. An
            // unreadable text counts as empty and therefore stays in place when the password to
            // save is empty.
            if (present && ReadFtpPasswordText(stored) == v.*key.text) return std::nullopt;
            return ScramblePassword(v.*key.text);
        case Kind::YmlPass: {
            // A password stored plainly reads back equal too, but must not count as up to date: it
            // goes on to be written in its marked, scrambled form.
            const bool scrambledOrEmpty = stored.empty() || stored.starts_with(kScrambledMark);
            if (present && scrambledOrEmpty && ReadPassYmlText(stored) == v.*key.text)
                return std::nullopt;
            return PassYmlStoredText(v.*key.text);
        }
    }
    if (present && stored == text) return std::nullopt;
    return text;
}

void AddIfChanged(const ProfileIni& ini, std::string_view section, const char* key,
                  const std::string& text, ProfileIni::KeyValues& out) {
    // A missing key is added even for an empty text; only a key that is present with the same text
    // is skipped.
    if (ini.HasKey(section, key) && ini.ReadString(section, key) == text) return;
    out.emplace_back(key, text);
}

bool IsKeyChar(char c) {
    return std::string_view(common::ScramblerKey).find(c) != std::string_view::npos;
}

// Runs f and turns a standard exception into false plus its message. The error pointer may be
// null, and on success the text it points to is left as it was.
template <typename F>
bool Guarded(std::string* error, F f) {
    try {
        f();
        return true;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
    }
    return false;
}

}  // namespace

KestrelSettings DefaultSettings(const platform::Clock& clock) {
    KestrelSettings s;
    const platform::DateTime now = clock.Now();
    // The clock supplies just these two values; everything else comes from the initialisers of
    // KestrelSettings.
    s.TimeSet = now;
    s.DateSet = now.DatePart();
    return s;
}

// Only the start of the name counts, letter case ignored: "Common_Main" is cut to "common_m" and
// matches on its first six characters, while "Resample_Main" is cut to exactly "resample".
SectionKind SectionKindOf(std::string_view sectionName) {
    const std::string lower = platform::AsciiLower(sectionName.substr(0, 8));
    if (lower.size() >= 6 && lower.compare(0, 6, "common") == 0) return SectionKind::Common;
    if (lower == "resample") return SectionKind::Resample;
    if (lower == "schedule") return SectionKind::Schedule;
    return SectionKind::None;
}

// The three names share one suffix, which is what lets a schedule be matched with the variant it
// belongs to.
VariantSections SectionsOfVariant(std::string_view variantName) {
    const std::string suffix = SectionSuffix(variantName);
    return {"Common_" + suffix, "Resample_" + suffix, "Schedule_" + suffix};
}

std::filesystem::path SettingsFilePath(const std::filesystem::path& dataFolder) {
    return dataFolder / kSettingsFileName;
}

// ---- Reading ----------------------------------------------------------------

SectionKind ReadIniSection(const ProfileIni& ini, std::string_view section,
                           KestrelSettings& settings, const platform::Clock& clock) {
    // For a name of no known kind the settings stay untouched. Otherwise each member of this
    // section's table is overwritten, while those of the other sections keep their values, so one
    // object can be filled by several calls.
    const SectionKind kind = SectionKindOf(section);
    if (kind == SectionKind::None) return kind;
    const KestrelSettings defaults = DefaultSettings(clock);
    if (kind == SectionKind::Common)
        settings.Variant = ini.ReadString(section, "Variant", defaults.Variant);
    for (const KeySpec& key : KeysOf(kind)) ReadKey(ini, section, key, defaults, settings);
    if (kind == SectionKind::Common) {
        auto& map = settings.ColumnMapSettings;
        // Rows count from 1 and columns from 0, and the column comes first in each of these calls.
        // Writing uses the same ranges, so that every cell read is also stored.
        for (int r = 1; r <= ColumnMapSettings::kRows; ++r)
            for (int c = 0; c < ColumnMapSettings::kColumns; ++c)
                map.SetCell(c, r,
                            ini.ReadString(section, ColumnMapSettings::Key(c, r),
                                           ColumnMapSettings::DefaultCell(c, r)));
    }
    return kind;
}

// Used by the reading functions only. The writers open the file themselves, so that a failure
// reaches their caller instead of passing for an empty file.
ProfileIni OpenSettingsFile(const std::filesystem::path& file) {
    try {
        return ProfileIni(file);
    } catch (const std::exception&) {
        return ProfileIni::FromBytes({});  // unreadable: read as missing
    }
}

SectionKind ReadIniSection(const std::filesystem::path& file, std::string_view section,
                           KestrelSettings& settings, const platform::Clock& clock) {
    return ReadIniSection(OpenSettingsFile(file), section, settings, clock);
}

std::vector<std::string> ReadVariantList(const ProfileIni& ini) {
    std::vector<std::string> names;
    for (const std::string& section : ini.ReadSections()) {
        if (platform::AsciiLower(std::string_view(section).substr(0, 6)) != "common") continue;
        std::string variant = ini.ReadString(section, "Variant", "");
        // Names that are blank after trimming are left out, but the others are returned untrimmed,
        // and equal names are not merged.
        if (!platform::TrimView(variant).empty()) names.push_back(std::move(variant));
    }
    return names;
}

std::vector<std::string> ReadVariantList(const std::filesystem::path& file) {
    return ReadVariantList(OpenSettingsFile(file));
}

// ---- Writing ----------------------------------------------------------------

void WriteIniSection(ProfileIni& ini, std::string_view section, std::string_view variantName,
                     const KestrelSettings& values) {
    const SectionKind kind = SectionKindOf(section);
    if (kind == SectionKind::None) return;
    // All changes are collected before the document is touched. If a password cannot be encoded,
    // the exception leaves ini as it was.
    ProfileIni::KeyValues pairs;
    if (kind == SectionKind::Common) {
        // The name passed in comes first, then the one in the values, then the main variant's
        // name, so the section does not end up with an empty Variant.
        std::string variant = !variantName.empty()     ? std::string(variantName)
                              : !values.Variant.empty() ? values.Variant
                                                        : std::string(kMainVariantName);
        AddIfChanged(ini, section, "Variant", variant, pairs);
    }
    for (const KeySpec& key : KeysOf(kind))
        if (auto text = StoredTextFor(ini, section, key, values))
            pairs.emplace_back(key.name, std::move(*text));
    if (kind == SectionKind::Common) {
        for (int r = 1; r <= ColumnMapSettings::kRows; ++r)
            for (int c = 0; c < ColumnMapSettings::kColumns; ++c) {
                const std::string key = ColumnMapSettings::Key(c, r);
                AddIfChanged(ini, section, key.c_str(), values.ColumnMapSettings.Cell(c, r), pairs);
            }
    }
    // With nothing to change the document stays unmodified, and the file version then skips
    // saving.
    if (!pairs.empty()) ini.WriteSection(section, pairs);
}

bool WriteIniSection(const std::filesystem::path& file, std::string_view section,
                     std::string_view variantName, const KestrelSettings& values,
                     std::string* error) {
    // Opening, encoding and saving all run inside the guard, so a failure in any of them comes
    // back as false with its message.
    return Guarded(error, [&] {
        ProfileIni ini(file);
        WriteIniSection(ini, section, variantName, values);
        if (ini.Modified()) ini.Save();
    });
}

void WriteIniValue(ProfileIni& ini, std::string_view section, std::string_view key,
                   const IniValue& value) {
    // The type held by the value picks the overload; a bool is therefore stored as 1 or 0 and a
    // date in the form that the section writer uses.
    struct Encode {
        std::string operator()(int v) const { return std::to_string(v); }
        std::string operator()(const platform::DateTime& v) const {
            return platform::FormatDateTime(v);
        }
        std::string operator()(bool v) const { return v ? "1" : "0"; }
        std::string operator()(const std::string& v) const { return v; }
    };
    // Strings go in unchanged: the password conversions of StoredTextFor are not applied on this
    // path.
    ini.WriteString(section, key, std::visit(Encode{}, value));
}

bool WriteIniValue(const std::filesystem::path& file, std::string_view section,
                   std::string_view key, const IniValue& value, std::string* error) {
    return Guarded(error, [&] {
        ProfileIni ini(file);
        WriteIniValue(ini, section, key, value);
        if (ini.Modified()) ini.Save();
    });
}

// ---- Sections -----------------------------------------------------------------

int GetIniSectionNames(const std::filesystem::path& file, std::vector<std::string>& names) {
    // Returns -1 for a missing or unreadable file and leaves names alone, whereas 0 means that the
    // file is there but has no sections.
    try {
        ProfileIni ini(file);
        if (!ini.FileExisted()) return -1;
        names = ini.ReadSections();
    } catch (const std::exception&) {
        return -1;
    }
    return static_cast<int>(names.size());
}

bool IniSectionExists(const std::filesystem::path& file, std::string_view section) {
    try {
        // A section for which ReadSection returns nothing counts as missing, and so does any
        // section of a file that cannot be read.
        return !ProfileIni(file).ReadSection(section).empty();
    } catch (const std::exception&) {
        return false;
    }
}

bool EraseIniSection(const std::filesystem::path& file, std::string_view section,
                     std::string* error) {
    return Guarded(error, [&] {
        ProfileIni ini(file);
        // With no file there is nothing to erase: the call succeeds and does not create one.
        if (!ini.FileExisted()) return;
        ini.EraseSection(section);
        if (ini.Modified()) ini.Save();
    });
}

void MoveIniSection(ProfileIni& ini, std::string_view oldName, std::string_view newName) {
    // Without this check, a section moved onto itself would be written and then erased.
    if (platform::EqualsNoCase(oldName, newName)) return;
    ProfileIni::KeyValues values = ini.ReadSectionValues(oldName);
    // An empty or missing source ends the move here, leaving a section of the new name as it is.
    if (values.empty()) return;
    for (auto& [key, value] : values) {
        // A value the reader would trim or unquote was quoted in the file; keep
        // it quoted so that it reads the same from the new section.
        const bool quoted = value.size() >= 2 && value.front() == value.back() &&
                            (value.front() == '"' || value.front() == '\'');
        // Trimming that shortens the value reveals white space at its ends: a value of one space
        // and abc is four characters long but three when trimmed, so it is put in quotes.
        if (quoted || platform::TrimView(value).size() != value.size())
            value = '"' + value + '"';
    }
    // The new section is written before the old one goes, so an exception while writing leaves the
    // old values in the document.
    ini.WriteSection(newName, values);
    ini.EraseSection(oldName);
}

// ---- The list search ------------------------------------------------------------

int FindListItem(const std::vector<std::vector<std::string>>& items, std::string_view text,
                 int column) {
    // A blank search text finds nothing, even where the list holds empty cells.
    if (column < 0 || platform::TrimView(text).empty()) return -1;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        // Rows may differ in length, and one too short to have the column is passed over. The
        // first match wins.
        if (static_cast<std::size_t>(column) < item.size() &&
            platform::EqualsNoCase(item[static_cast<std::size_t>(column)], text))
            return static_cast<int>(i);
    }
    return -1;
}

// ---- Stored passwords -------------------------------------------------------------

bool PasswordFitsCodePage(std::string_view password) {
    std::size_t pos = 0;
    while (pos < password.size()) {
        // A malformed byte decodes as U+FFFD, which the code page lacks too.
        if (platform::Cp1251Byte(platform::NextCodePoint(password, pos)) < 0) return false;
    }
    return true;
}

std::string ScramblePassword(std::string_view password) {
    // An empty password stays an empty text, which UnscramblePassword in turn reads as an empty
    // password and not as an error.
    if (password.empty()) return {};
    // The file version of WriteIniSection catches this and hands the message to its caller.
    if (!PasswordFitsCodePage(password)) throw std::invalid_argument(std::string(kPasswordCodePageMessage));
    // The text is converted to the code page first, so the scrambler works on its bytes;
    // UnscramblePassword converts back as its last step.
    return common::EncryptPassword(platform::ToCp1251(password), common::ScramblerKey, 0, 5);
}

// Gives an empty string for an empty text, nothing for a text that fails a check, and otherwise
// the password. Callers that need to tell an unreadable text from an empty one have to use this
// and not the two readers below.
std::optional<std::string> UnscramblePassword(std::string_view stored) {
    if (stored.empty()) return std::string();
    const std::string_view alphabet = common::ScramblerAlphabet;
    // What every scrambled text looks like, whatever its filler bounds: only
    // alphabet characters, a filler character first, no character twice within
    // one filler run, and an even, non-zero number of symbols. A text written
    // with another key rarely passes all of it, and the bytes it decodes to
    // must not hold control characters either.
    if (IsKeyChar(stored.front())) return std::nullopt;
    // One bit for each byte value, marking the filler characters met since the last key character.
    std::bitset<256> run;
    std::size_t symbols = 0;
    for (char c : stored) {
        if (alphabet.find(c) == std::string_view::npos) return std::nullopt;
        if (IsKeyChar(c)) {
            ++symbols;
            // A key character ends the run, so the same filler may come again after it. With x as
            // filler and K as a key character, xKxK passes the loop with two symbols, while xxKK
            // is refused at its second x.
            run.reset();
            continue;
        }
        // A plain char may be negative, which would be no valid position in the set.
        const auto byte = static_cast<unsigned char>(c);
        if (run.test(byte)) return std::nullopt;
        run.set(byte);
    }
    if (symbols == 0 || symbols % 2 != 0) return std::nullopt;
    const std::string bytes = common::DecryptPassword(stored, common::ScramblerKey);
    if (bytes.empty()) return std::nullopt;
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Refuses the control range below 0x20 and 0x7F. Bytes from 0x80 up pass, since the code
        // page keeps its Cyrillic letters there.
        if (b < 0x20 || b == 0x7F) return std::nullopt;
    }
    return platform::FromCp1251(bytes);
}

std::string ReadFtpPasswordText(std::string_view stored) {
    return UnscramblePassword(stored).value_or(std::string());
}

std::string ReadPassYmlText(std::string_view stored) {
    // The mark decides how the rest is read: with it the text has to unscramble or gives an empty
    // password, and without it the text is itself the password.
    if (stored.starts_with(kScrambledMark))
        return UnscramblePassword(stored.substr(kScrambledMark.size())).value_or(std::string());
    return std::string(stored);
}

std::string PassYmlStoredText(std::string_view password) {
    if (password.empty()) return {};
    // Each non-empty password gets the mark, so even one that begins with the same characters
    // reads back whole, as only the first mark is removed.
    return std::string(kScrambledMark) + ScramblePassword(password);
}

}  // namespace kestrel
