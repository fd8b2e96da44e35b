/*
 * Keeps the list of variants in step with their sections in the settings file. Each command checks
 * its input, edits the document inside one Rewrite call, and changes names_ and current_ only
 * after that has succeeded. The settings it returns are then loaded from the document just saved,
 * not from a second read of the file. Names are checked before a command opens the file, partly by
 * a trial write in memory.
 */
#include "kestrel/core/settings/settings_variants.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "common/error_text.h"
#include "kestrel/core/settings/settings_io.h"
#include "kestrel/core/settings/settings_sections.h"
#include "kestrel/core/settings/transliterate.h"
#include "platform/text/cp1251.h"
#include "platform/files/profile_ini.h"
#include "platform/text/text.h"

namespace kestrel {

namespace {

using platform::ProfileIni;

// The characters of a name that Windows-1251 lacks, each once, in order.
std::string CharactersOutsideCodePage(std::string_view name) {
    std::string out;
    std::size_t pos = 0;
    // Characters already reported; a repeated one is skipped, so "a→b→" yields a single "→".
    std::vector<char32_t> seen;
    while (pos < name.size()) {
        const char32_t c = platform::NextCodePoint(name, pos);
        if (platform::Cp1251Byte(c) >= 0) continue;
        bool known = false;
        for (char32_t s : seen) known = known || s == c;
        if (known) continue;
        seen.push_back(c);
        platform::AppendUtf8(out, c);
    }
    return out;
}

// Why the settings file cannot hold the name, or nothing.
std::optional<std::string> UnstorableReason(std::string_view name) {
    // The bytes must be unsigned: as negative chars, the UTF-8 bytes of Cyrillic letters would all
    // compare below 0x20 and be refused as control characters.
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F) return std::string(kVariantControlMessage);
    }
    if (name.find(']') != std::string_view::npos) return std::string(kVariantBracketMessage);
    const std::string lost = CharactersOutsideCodePage(name);
    if (!lost.empty()) return std::string(kVariantCodePageMessage) + "«" + lost + "»!";
    // What a file with this variant reads back: its one section under the
    // name's suffix, whose Variant is the name.
    const std::string section = SectionsOfVariant(name).Common;
    try {
        // The trial runs on an empty document in memory, so the real file plays no part in it.
        ProfileIni ini = ProfileIni::FromBytes({});
        ini.WriteString(section, "Variant", name);
        const ProfileIni back = ProfileIni::FromBytes(ini.Bytes());
        const std::vector<std::string> sections = back.ReadSections();
        if (sections.size() == 1 && platform::EqualsNoCase(sections.front(), section) &&
            back.ReadString(section, "Variant") == name)
            return std::nullopt;
    } catch (const std::invalid_argument&) {
    }
    // Reached when the name reads back differently or when the document rejects it with
    // std::invalid_argument; other exceptions pass through to the caller.
    return std::string(kVariantUnstorableMessage);
}

// The form in which suffixes are compared: "Мой вариант 2" becomes "moyvariant2". Different names
// can share a key, and they would then share sections.
std::string SuffixKey(std::string_view name) {
    return platform::Utf8Lower(SectionSuffix(platform::TrimView(name)));
}

// Opens the file, lets change edit the document and saves it in one rewrite.
// Nothing when the file could not be read or written; result then says why.
template <typename F>
std::optional<ProfileIni> Rewrite(const std::filesystem::path& file, SettingsVariants::Result& result,
                                  F change) {
    try {
        ProfileIni ini(file);
        // The edits stay in memory until Save, so an exception thrown by change leaves the file as
        // it was and is reported as Failed too.
        change(ini);
        if (ini.Modified()) ini.Save();
        // Handed back so that the caller can load settings from exactly what was saved.
        return ini;
    } catch (const std::exception& e) {
        result.outcome = SettingsVariants::Outcome::Failed;
        result.message = std::string(kVariantWriteFailedMessage) + common::ErrorText(e);
    }
    return std::nullopt;
}

}  // namespace

bool SameVariantName(std::string_view a, std::string_view b) {
    return platform::AsciiLower(platform::TrimView(a)) == platform::AsciiLower(platform::TrimView(b));
}

std::optional<std::string> RefuseVariantName(const std::vector<std::string>& names,
                                             std::string_view trimmedName, int except) {
    const std::string suffix = SuffixKey(trimmedName);
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The default of -1 matches no index, so every entry is compared.
        if (static_cast<int>(i) == except) continue;
        // Both tests are needed: names that differ as text may still transliterate to the same
        // suffix.
        if (SameVariantName(names[i], trimmedName) || SuffixKey(names[i]) == suffix)
            return std::string(kVariantExistsMessage);
    }
    return UnstorableReason(trimmedName);
}

void StoreVariant(ProfileIni& ini, std::string_view name, const KestrelSettings& shown) {
    // Trimming applies to the section names alone; the name itself is passed on as given, with any
    // outer spaces.
    const VariantSections sections = SectionsOfVariant(platform::TrimView(name));
    WriteIniSection(ini, sections.Common, name, shown);
    WriteIniSection(ini, sections.Resample, "", shown);
    WriteIniSection(ini, sections.Schedule, "", shown);
}

KestrelSettings LoadVariant(const ProfileIni& ini, std::string_view name, const platform::Clock& clock) {
    // The three reads add to one object, so a key missing from the file keeps its default.
    KestrelSettings s = DefaultSettings(clock);
    const VariantSections sections = SectionsOfVariant(platform::TrimView(name));
    ReadIniSection(ini, sections.Common, s, clock);
    ReadIniSection(ini, sections.Resample, s, clock);
    ReadIniSection(ini, sections.Schedule, s, clock);
    // The list's name, also while the variant has not been stored yet.
    s.Variant = platform::Trim(name);
    return s;
}

// ---- SettingsVariants ---------------------------------------------------------

SettingsVariants::SettingsVariants(std::filesystem::path settingsFile, std::vector<std::string> names,
                                   int current, const platform::Clock& clock)
    : file_(std::move(settingsFile)), names_(std::move(names)), current_(current), clock_(&clock) {
    // An index out of range falls back to 0. With an empty list 0 is no valid entry either, so the
    // commands check the list before using names_[current_].
    if (current_ < 0 || current_ >= static_cast<int>(names_.size())) current_ = 0;
}

SettingsVariants::Result SettingsVariants::Switch(int index, const KestrelSettings& shown) {
    Result result;
    if (index < 0 || index >= static_cast<int>(names_.size()) || index == current_) return result;
    const std::optional<ProfileIni> stored = Rewrite(file_, result, [&](ProfileIni& ini) {
        if (current_ < static_cast<int>(names_.size())) StoreVariant(ini, names_[current_], shown);
    });
    if (!stored) return result;
    // Moved only after the save, because the lambda above stores the window's values under the old
    // current name.
    current_ = index;
    result.outcome = Outcome::Done;
    result.loaded = LoadVariant(*stored, names_[current_], *clock_);
    return result;
}

SettingsVariants::Result SettingsVariants::Add(std::string_view answer, const KestrelSettings* shown) {
    Result result;
    const std::string name = platform::Trim(answer);
    if (name.empty()) return result;
    if (auto refusal = RefuseVariantName(names_, name)) {
        result.outcome = Outcome::Refused;
        result.message = std::move(*refusal);
        return result;
    }
    const std::optional<ProfileIni> stored = Rewrite(file_, result, [&](ProfileIni& ini) {
        // Without shown, or with an empty list, the document stays as read and serves only for the
        // load below.
        if (shown && !names_.empty()) StoreVariant(ini, names_[current_], *shown);
    });
    if (!stored) return result;
    names_.push_back(name);
    current_ = static_cast<int>(names_.size()) - 1;
    result.outcome = Outcome::Done;
    // Nothing has been written for the new name, so defaults appear unless the file already has
    // sections under its suffix.
    result.loaded = LoadVariant(*stored, name, *clock_);
    return result;
}

SettingsVariants::Result SettingsVariants::Rename(std::string_view answer, const KestrelSettings& shown) {
    Result result;
    if (names_.empty()) return result;
    const std::string name = platform::Trim(answer);
    // A change of outer spaces or Latin letter case alone, such as "Main" to " MAIN ", counts as
    // the same name and leaves the list and the file alone.
    if (name.empty() || SameVariantName(name, names_[current_])) return result;
    // The current entry is left out of the comparison, so a new name may keep the suffix of the
    // old one.
    if (auto refusal = RefuseVariantName(names_, name, current_)) {
        result.outcome = Outcome::Refused;
        result.message = std::move(*refusal);
        return result;
    }
    const VariantSections from = SectionsOfVariant(platform::TrimView(names_[current_]));
    const VariantSections to = SectionsOfVariant(name);
    const std::optional<ProfileIni> stored = Rewrite(file_, result, [&](ProfileIni& ini) {
        // Keys the program does not know travel with their sections; names
        // whose suffixes differ only in letter case are the same sections.
        MoveIniSection(ini, from.Common, to.Common);
        MoveIniSection(ini, from.Resample, to.Resample);
        MoveIniSection(ini, from.Schedule, to.Schedule);
        // Must follow the moves: they overwrite keys already in the target, so storing first would
        // let the old values replace the window's.
        StoreVariant(ini, answer, shown);
    });
    if (!stored) return result;
    // Outer spaces may remain in the list; comparisons and section names trim them on each use.
    names_[current_] = std::string(answer);
    result.outcome = Outcome::Done;
    result.loaded = LoadVariant(*stored, name, *clock_);
    return result;
}

SettingsVariants::Result SettingsVariants::Delete() {
    Result result;
    // At least two names are required, so one is left to show after the erase.
    if (!CanDelete()) return result;
    const VariantSections sections = SectionsOfVariant(platform::TrimView(names_[current_]));
    const std::optional<ProfileIni> stored = Rewrite(file_, result, [&](ProfileIni& ini) {
        ini.EraseSection(sections.Common);
        ini.EraseSection(sections.Resample);
        ini.EraseSection(sections.Schedule);
    });
    if (!stored) return result;
    names_.erase(names_.begin() + current_);
    // Reset before loading, since the old index may now lie past the end: deleting entry 2 of
    // three leaves only 0 and 1.
    current_ = 0;
    result.outcome = Outcome::Done;
    result.loaded = LoadVariant(*stored, names_[current_], *clock_);
    return result;
}

}  // namespace kestrel
