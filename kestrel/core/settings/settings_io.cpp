/*
 * Moves settings between KestrelSettings and the sections of an ini document through tables, each
 * row pairing a key name with an encoding and a pointer to the member. The section name's kind
 * picks the table; ReadKey decodes a row, and StoredTextFor encodes it or reports that the stored
 * text can stay. Variant and the correspondence cells are handled outside the tables. A section
 * write gathers its changed pairs first and hands them to the document in one call. The path forms
 * that write open the file, run the in-memory form and save only a modified document.
 */
#include "kestrel/core/settings/settings_io.h"

#include <exception>
#include <optional>

#include "kestrel/core/settings/stored_passwords.h"
#include "common/error_text.h"
#include "platform/files/profile_ini.h"
#include "platform/text/text.h"

namespace kestrel {
namespace {

using platform::ProfileIni;

// A new encoding needs a case in both ReadKey and StoredTextFor. The two passwords have separate
// kinds because a stored PassYML may also be clear text, which a write must replace.
enum class Kind { Text, Flag, When, FtpPass, YmlPass };

// One key of a section: its name, how it is encoded and the member it fills.
struct KeySpec {
    // Only the pointer is kept, so the name must outlive the static tables; the rows use string
    // literals.
    const char* name;
    Kind kind;
    // Just the member pointer that matches kind is set and the other two stay null. ReadKey and
    // StoredTextFor follow the pointer chosen by kind without checking it, so a row whose kind and
    // pointer disagree would dereference null.
    std::string KestrelSettings::*text = nullptr;
    bool KestrelSettings::*flag = nullptr;
    platform::DateTime KestrelSettings::*when = nullptr;
};

// The helpers below fill KeySpec by position, so they depend on the order in which its members are
// declared.
KeySpec T(const char* name, std::string KestrelSettings::*m) { return {name, Kind::Text, m}; }
KeySpec B(const char* name, bool KestrelSettings::*m) { return {name, Kind::Flag, nullptr, m}; }
KeySpec W(const char* name, platform::DateTime KestrelSettings::*m) {
    return {name, Kind::When, nullptr, nullptr, m};
}
// Both password kinds use the text pointer; the kind alone tells them apart from ordinary text.
KeySpec P(const char* name, Kind kind, std::string KestrelSettings::*m) { return {name, kind, m}; }

using S = KestrelSettings;

// The keys in the order they are written. Variant and the correspondence keys
// of "Common_" are handled on their own.
const std::vector<KeySpec>& CommonKeys() {
    // Built on the first call and shared from then on. The row order is the order in which new
    // keys are written. The names are the file format, spelling included: renaming one would make
    // existing files read as that key's default.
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
    // An empty table lets callers loop over the result without treating None as a special case.
    static const std::vector<KeySpec> none;
    switch (kind) {
        case SectionKind::Common: return CommonKeys();
        case SectionKind::Resample: return ResampleKeys();
        case SectionKind::Schedule: return ScheduleKeys();
        case SectionKind::None: break;
    }
    return none;
}

// The caller passes the defaults in, so that all keys of a section fall back to values taken from
// one reading of the clock.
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
            // Stays empty both for a missing key and for a text that does not parse, so "tomorrow"
            // and an absent key end in the same default.
            std::optional<platform::DateTime> parsed;
            if (ini.HasKey(section, key.name))
                parsed = platform::ParseDateTime(ini.ReadString(section, key.name));
            s.*key.when = parsed ? *parsed : defaults.*key.when;
            break;
        }
        // The defaults are not consulted for passwords: a missing key reads as an empty text and
        // so as an empty password, which is the member's default anyway.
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
    // A missing key and an empty one both give an empty stored text. The flag keeps them apart, so
    // a missing key is written even when its value is empty, as in "InputFile=".
    const bool present = ini.HasKey(section, key.name);
    const std::string stored = present ? ini.ReadString(section, key.name) : std::string();
    std::string text;
    switch (key.kind) {
        case Kind::Text: text = v.*key.text; break;
        case Kind::Flag: text = (v.*key.flag) ? "1" : "0"; break;
        case Kind::When: text = platform::FormatDateTime(v.*key.when); break;
        case Kind::FtpPass:
            // Compared after decoding, because the scrambled form contains filler of varying
            // length and the same password need not give the same text twice. Scrambling it again
            // would change the file's bytes for no change in value.
            if (present && ReadFtpPasswordText(stored) == v.*key.text) return std::nullopt;
            return ScramblePassword(v.*key.text);
        case Kind::YmlPass: {
            // A clear text may decode to the right password and still has to be replaced by its
            // scrambled form, so only marked or empty texts may stay. A marked text that does not
            // decode reads as empty and therefore stays for as long as the password is empty.
            const bool scrambledOrEmpty = stored.empty() || stored.starts_with(kScrambledMark);
            if (present && scrambledOrEmpty && ReadPassYmlText(stored) == v.*key.text)
                return std::nullopt;
            return PassYmlStoredText(v.*key.text);
        }
    }
    // The comparison is by text and not by meaning: a flag stored as "2" reads as true but is
    // rewritten as "1".
    if (present && stored == text) return std::nullopt;
    return text;
}

// Applies the rule of StoredTextFor to the keys outside the tables: an equal text is left alone, a
// missing key is added even when its text is empty.
void AddIfChanged(const ProfileIni& ini, std::string_view section, const char* key,
                  const std::string& text, ProfileIni::KeyValues& out) {
    if (ini.HasKey(section, key) && ini.ReadString(section, key) == text) return;
    out.emplace_back(key, text);
}

// Turns an exception into false plus a message. The caller may pass no error string, and on
// success the string is left as it was. The callers put Save last, so an exception while opening
// or encoding ends the call before anything is written.
template <typename F>
bool Guarded(std::string* error, F f) {
    try {
        f();
        return true;
    } catch (const std::exception& e) {
        if (error) *error = common::ErrorText(e);  // the system's reason in Russian
    }
    return false;
}

}  // namespace

SectionKind ReadIniSection(const ProfileIni& ini, std::string_view section,
                           KestrelSettings& settings, const platform::Clock& clock) {
    const SectionKind kind = SectionKindOf(section);
    if (kind == SectionKind::None) return kind;
    // Taken once for the whole section, so the defaults of TimeSet and DateSet belong to the same
    // moment.
    const KestrelSettings defaults = DefaultSettings(clock);
    if (kind == SectionKind::Common)
        settings.Variant = ini.ReadString(section, "Variant", defaults.Variant);
    for (const KeySpec& key : KeysOf(kind)) ReadKey(ini, section, key, defaults, settings);
    if (kind == SectionKind::Common) {
        auto& map = settings.ColumnMapSettings;
        // Rows count from 1 and columns from 0, and the key holds the column first: column 0 of
        // row 11 is "Correspondence011". A missing cell falls back to its own default, such as
        // "Артикул" for column 0 of row 1.
        for (int r = 1; r <= ColumnMapSettings::kRows; ++r)
            for (int c = 0; c < ColumnMapSettings::kColumns; ++c)
                map.SetCell(c, r,
                            ini.ReadString(section, ColumnMapSettings::Key(c, r),
                                           ColumnMapSettings::DefaultCell(c, r)));
    }
    return kind;
}

// For reading only. The write forms open the file themselves, because an unreadable file treated
// as empty could then be saved over.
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
        // The trim serves only the test; the name is listed as it was read. A section without a
        // Variant key gives an empty text here and is left out.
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
    // The document stays unmodified, so the path form has nothing to save and does not create a
    // file.
    if (kind == SectionKind::None) return;
    ProfileIni::KeyValues pairs;
    if (kind == SectionKind::Common) {
        // The last fallback keeps the section visible: ReadVariantList leaves out a section whose
        // Variant is blank.
        std::string variant = !variantName.empty()     ? std::string(variantName)
                              : !values.Variant.empty() ? values.Variant
                                                        : std::string(kMainVariantName);
        AddIfChanged(ini, section, "Variant", variant, pairs);
    }
    // The texts are all worked out before the document is touched, so a password that cannot be
    // encoded throws while the document is still unchanged.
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
    if (!pairs.empty()) ini.WriteSection(section, pairs);
}

bool WriteIniSection(const std::filesystem::path& file, std::string_view section,
                     std::string_view variantName, const KestrelSettings& values,
                     std::string* error) {
    return Guarded(error, [&] {
        ProfileIni ini(file);
        WriteIniSection(ini, section, variantName, values);
        // Without this check, writing unchanged settings would still rewrite the file, and a
        // section name of no known kind could create one.
        if (ini.Modified()) ini.Save();
    });
}

void WriteIniValue(ProfileIni& ini, std::string_view section, std::string_view key,
                   const IniValue& value) {
    // One overload per alternative of IniValue, with the encodings StoredTextFor uses, so ReadKey
    // can read the values back. Text goes in as given; scrambling belongs to StoredTextFor and
    // does not happen here.
    struct Encode {
        std::string operator()(int v) const { return std::to_string(v); }
        std::string operator()(const platform::DateTime& v) const {
            return platform::FormatDateTime(v);
        }
        std::string operator()(bool v) const { return v ? "1" : "0"; }
        std::string operator()(const std::string& v) const { return v; }
    };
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

}  // namespace kestrel
