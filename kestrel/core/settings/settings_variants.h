// The settings variants: the named sets of settings the main window switches
// between, and what adding, renaming, switching and deleting one does to the
// settings file.
//
// Each variant owns the sections "Common_", "Resample_" and "Schedule_" plus
// its section suffix (settings.h). The window keeps the list in its drop-down
// and copies its controls into a KestrelSettings ("Common_" and "Schedule_"
// keys from the controls, "Resample_" keys from the settings); everything that
// touches the file happens here, each command in one rewrite of the file, so a
// command that cannot write leaves the file and the list as they were.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrel/core/settings/settings.h"
#include "platform/text/date_time.h"

namespace platform {
class ProfileIni;
}

namespace kestrel {

inline constexpr std::string_view kAddVariantCaption = "Добавление варианта";
inline constexpr std::string_view kEditVariantCaption = "Редактирование варианта";
inline constexpr std::string_view kVariantNamePrompt = "Наименование:";
inline constexpr std::string_view kVariantExistsMessage = "Вариант с таким наименованием уже существует!";
inline constexpr std::string_view kDeleteVariantQuestion = "Удалить текущую настройку?";
inline constexpr std::string_view kDeleteVariantCaption = "Orvalis";
inline constexpr std::string_view kVariantBracketMessage =
    "Наименование варианта не может содержать символ «]»!";
inline constexpr std::string_view kVariantControlMessage =
    "Наименование варианта не может содержать переводы строк и другие управляющие символы!";
inline constexpr std::string_view kVariantCodePageMessage =
    "Наименование варианта содержит символы, которые нельзя сохранить в файле настроек: ";
inline constexpr std::string_view kVariantUnstorableMessage =
    "Такое наименование варианта нельзя сохранить в файле настроек!";
inline constexpr std::string_view kVariantWriteFailedMessage = "Не удалось сохранить настройки:\n";

// Two variant names are the same when, trimmed, they are equal with the case
// of the Latin letters A to Z ignored (Cyrillic letters compare exactly).
bool SameVariantName(std::string_view a, std::string_view b);

// Why trimmedName cannot name a variant, or nothing when it can. names: the
// variant list; except: the entry being renamed (-1 for none). Refused are a
// name that is the same as another entry's, one whose section suffix is
// another entry's with letter case ignored (both would use one set of
// sections), and one the settings file cannot hold as a section name and
// read back as the Variant value.
std::optional<std::string> RefuseVariantName(const std::vector<std::string>& names,
                                             std::string_view trimmedName, int except = -1);

// Writes a variant's three sections into the document: "Common_" (Variant =
// name) and "Schedule_" from shown's members of those sections, "Resample_"
// from shown's picture members. Keys whose stored text already says the same
// stay untouched. Throws std::invalid_argument for a name the file cannot hold.
void StoreVariant(platform::ProfileIni& ini, std::string_view name, const KestrelSettings& shown);

// The stored settings of a variant: its three sections read over the defaults,
// Variant being the trimmed name.
KestrelSettings LoadVariant(const platform::ProfileIni& ini, std::string_view name,
                            const platform::Clock& clock = platform::SystemClock::Instance());

// The variant list of the main window with its commands. Current() is the
// variant whose settings the window shows.
class SettingsVariants {
public:
    enum class Outcome {
        Unchanged,  // nothing to do (an empty answer, the same name, one variant left)
        Refused,    // the name cannot be used; message says why
        Failed,     // the settings file could not be written; nothing changed
        Done,       // the list changed; loaded is what the window shows now
    };
    struct Result {
        Outcome outcome = Outcome::Unchanged;
        std::string message;
        KestrelSettings loaded;
    };

    SettingsVariants(std::filesystem::path settingsFile, std::vector<std::string> names, int current,
                     const platform::Clock& clock = platform::SystemClock::Instance());

    const std::vector<std::string>& Names() const { return names_; }
    int Current() const { return current_; }
    // The last variant cannot be deleted.
    bool CanDelete() const { return names_.size() > 1; }
    const std::filesystem::path& SettingsFile() const { return file_; }

    // Shows variant index: stores the current one (shown: what the window
    // shows) under its own name, then loads the other.
    Result Switch(int index, const KestrelSettings& shown);
    // answer: what the user typed. Stores the current variant (when shown is
    // given), appends the trimmed answer and makes it current; the new variant
    // is written when it is next stored.
    Result Add(std::string_view answer, const KestrelSettings* shown);
    // Gives the current variant the answer as its name (the list keeps it as
    // typed): the window's values are stored under the new sections and the
    // old ones are erased in the same rewrite; a name that changes only the
    // letter case of the suffix rewrites its sections in place.
    Result Rename(std::string_view answer, const KestrelSettings& shown);
    // Erases the current variant's sections and shows the first remaining one.
    // The caller has asked kDeleteVariantQuestion.
    Result Delete();

private:
    std::filesystem::path file_;
    std::vector<std::string> names_;
    int current_ = 0;
    const platform::Clock* clock_;
};

}  // namespace kestrel
