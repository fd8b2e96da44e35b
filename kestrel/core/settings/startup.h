// The wizard's files at start-up: the data folder, the settings file moved in
// from beside the program, the older single-variant sections renamed, and the
// first-run test of the agreement window.
#pragma once

#include <filesystem>

namespace kestrel {

inline constexpr char kDataFolderName[] = "SqlFilesOrvalis";

// localAppData / "SqlFilesOrvalis", created with mode 0700 when missing.
// Throws platform::FolderError when it cannot be made.
std::filesystem::path DataFolder(const std::filesystem::path& localAppData);
// The same under platform::LocalAppDataFolder().
std::filesystem::path DataFolder();

// What MoveSettingsFileFromProgramFolder did.
enum class SettingsFileMove {
    NotNeeded,     // the data folder has the file, or the program's folder has none
    Moved,         // copied into the data folder and removed beside the program
    CopiedOnly,    // copied, but the old file could not be removed (it stays)
    Failed,        // not copied: the old file stays, nothing is left half-written
};

// When dataFolder holds no "OrvalisSQLFiles.ini" but programFolder does: copy
// it into dataFolder (never over an existing file; the copy gets mode 0600)
// and, when the copy succeeded, delete the old one.
SettingsFileMove MoveSettingsFileFromProgramFolder(const std::filesystem::path& programFolder,
                                                   const std::filesystem::path& dataFolder);

// The older layout held one unnamed variant in sections "Common" and
// "Resample". When settingsFile has a section "Common" holding keys, its keys
// move (values as stored) to "Common_" + suffix of "Основной", "Resample" to
// "Resample_" + that suffix, and the moved section names the variant "Основной"
// (whatever name the old section gave); every other line of the file stays as it was. Returns
// true when it renamed. Throws platform::ProfileIniError when the file cannot
// be read or written.
bool RenameLegacySections(const std::filesystem::path& settingsFile);

// The agreement window is shown while this is false.
bool SettingsFileExists(const std::filesystem::path& dataFolder);

// The agreement accepted: creates the empty settings file (mode 0600); an
// existing file is left as it is. Throws std::filesystem::filesystem_error when
// it cannot be created.
void CreateEmptySettingsFile(const std::filesystem::path& dataFolder);

// The steps above in the start-up's order: data folder, move from beside the
// program, legacy rename. The window then fills its variant list with
// ReadVariantList(settingsFile) (after a rename it holds "Основной"), and
// shows the agreement window while !settingsFileExists. Throws what the steps
// throw (platform::FolderError, platform::ProfileIniError); the program then
// reports it and ends. A settings file in UTF-16 or with a NUL byte throws
// platform::ProfileIniEncodingError and is left as it is: the program ends
// before anything reads defaults from it or writes into it.
struct StartupFiles {
    std::filesystem::path dataFolder;
    std::filesystem::path settingsFile;
    SettingsFileMove move = SettingsFileMove::NotNeeded;
    bool legacyRenamed = false;
    bool settingsFileExists = false;
};
StartupFiles PrepareStartupFiles(const std::filesystem::path& localAppData,
                                 const std::filesystem::path& programFolder);
// With platform::LocalAppDataFolder() and platform::ProgramFolder().
StartupFiles PrepareStartupFiles();

}  // namespace kestrel
