/*
 * Gets the data folder and the settings file ready before any variant is read. The two-argument
 * PrepareStartupFiles runs the steps in a fixed order, because each one relies on the last: the
 * folder must exist before a file can move into it, and the rename works on the file in its new
 * place. Nothing is kept in memory between starts, so each step looks at the disk to decide
 * whether it still has work. A second start after a successful one therefore changes nothing.
 */
#include "kestrel/core/settings/startup.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "kestrel/core/settings/settings.h"
#include "kestrel/core/settings/settings_sections.h"
#include "platform/files/folders.h"
#include "platform/files/profile_ini.h"
#include "platform/files/atomic_file.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;

bool IsRegularFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// Looks at the entry itself without following a link, so a dangling link still counts as existing.
// A path that cannot be examined counts as absent.
bool Exists(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

// Writes bytes into a new file at target (mode 0600), never over an existing
// one. On any failure the half-written file is removed and false returned.
bool WriteNewFile(const fs::path& target, const std::string& bytes) {
    platform::OutputFile f;
    try {
        f = platform::OutputFile::CreateNew(target);
    } catch (const platform::FileWriteError&) {
        // Nothing is removed here: the file at target, if there is one, was not made by this call.
        return false;
    }
    try {
        f.Write(bytes);
        f.Sync();
        f.Close();
        return true;
    } catch (const platform::FileWriteError&) {
        f.Abandon();
        std::error_code ec;
        fs::remove(target, ec);
        return false;
    }
}

}  // namespace

fs::path DataFolder(const fs::path& localAppData) {
    fs::path folder = localAppData / kDataFolderName;
    platform::EnsurePrivateFolder(folder);
    return folder;
}

fs::path DataFolder() { return DataFolder(platform::LocalAppDataFolder()); }

SettingsFileMove MoveSettingsFileFromProgramFolder(const fs::path& programFolder,
                                                   const fs::path& dataFolder) {
    const fs::path target = SettingsFilePath(dataFolder);
    const fs::path source = programFolder / kSettingsFileName;
    // The target is tested first, so a file already in the data folder wins over one beside the
    // program.
    if (Exists(target) || !IsRegularFile(source)) return SettingsFileMove::NotNeeded;

    std::string bytes;
    {
        std::ifstream in(source, std::ios::binary);
        if (!in) return SettingsFileMove::Failed;
        std::ostringstream buffer;
        // An empty source sets the fail bit on buffer, not on in, so it passes the check below and
        // is copied as an empty file.
        buffer << in.rdbuf();
        if (in.bad()) return SettingsFileMove::Failed;
        bytes = std::move(buffer).str();
    }
    if (!WriteNewFile(target, bytes)) return SettingsFileMove::Failed;
    std::error_code ec;
    if (!fs::remove(source, ec) || ec) return SettingsFileMove::CopiedOnly;
    return SettingsFileMove::Moved;
}

bool RenameLegacySections(const fs::path& settingsFile) {
    platform::ProfileIni ini(settingsFile);
    // A missing "Common" and one without keys both end here, even if the file has a "Resample"
    // section.
    if (ini.ReadSection("Common").empty()) return false;
    const VariantSections sections = SectionsOfVariant(kMainVariantName);
    // The moved keys now make the variant "Основной"; its name goes first.
    if (!ini.HasKey("Common", "Variant") && !ini.HasKey(sections.Common, "Variant"))
        ini.WriteString(sections.Common, "Variant", kMainVariantName);
    MoveIniSection(ini, "Common", sections.Common);
    MoveIniSection(ini, "Resample", sections.Resample);
    // Whatever name the older file gave its one variant, the sections now
    // belong to "Основной": another name would point at sections that do not
    // exist and leave these orphaned.
    if (ini.ReadString(sections.Common, "Variant") != kMainVariantName)
        ini.WriteString(sections.Common, "Variant", kMainVariantName);
    if (ini.Modified()) ini.Save();
    return true;
}

bool SettingsFileExists(const fs::path& dataFolder) {
    return Exists(SettingsFilePath(dataFolder));
}

void CreateEmptySettingsFile(const fs::path& dataFolder) {
    const fs::path file = SettingsFilePath(dataFolder);
    try {
        platform::OutputFile::CreateNew(file).Close();
    } catch (const platform::FileWriteError& e) {
        // Creating first and sorting out the error afterwards leaves no gap between a check and
        // the creation in which another process could add the file.
        if (e.code() == EEXIST) return;
        throw fs::filesystem_error("cannot create the settings file", file,
                                   std::error_code(e.code(), std::generic_category()));
    }
}

StartupFiles PrepareStartupFiles(const fs::path& localAppData, const fs::path& programFolder) {
    StartupFiles files;
    files.dataFolder = DataFolder(localAppData);
    files.settingsFile = SettingsFilePath(files.dataFolder);
    files.move = MoveSettingsFileFromProgramFolder(programFolder, files.dataFolder);
    // Tested after the move, so a file just brought in counts. A Failed move does not throw, and
    // the start goes on with whatever the data folder holds.
    files.settingsFileExists = SettingsFileExists(files.dataFolder);
    if (files.settingsFileExists) files.legacyRenamed = RenameLegacySections(files.settingsFile);
    return files;
}

StartupFiles PrepareStartupFiles() {
    return PrepareStartupFiles(platform::LocalAppDataFolder(), platform::ProgramFolder());
}

}  // namespace kestrel
