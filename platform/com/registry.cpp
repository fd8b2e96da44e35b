/*
 * Keeps registry keys as sections of a settings file. Registry holds only the path: each query or
 * change opens the file afresh, and a change is saved before the call returns. A key passed in is
 * brought to one spelling, and failures of the settings layer come out as RegistryError.
 */
#include "platform/com/registry.h"

#include "platform/files/folders.h"
#include "platform/files/profile_ini.h"
#include "platform/text/text.h"

namespace platform {

namespace {

constexpr std::string_view kDefault = "@";

// A new registry file is UTF-8 (it starts with the byte-order mark), so a
// library path holds any character the file system allows.
ProfileIni Open(const std::filesystem::path& file) {
    try {
        ProfileIni ini(file, false);
        if (ini.FileExisted()) return ini;
        ProfileIni fresh = ProfileIni::FromBytes("\xEF\xBB\xBF");
        fresh.SetPath(file);
        return fresh;
    } catch (const ProfileIniError& e) {
        throw RegistryError(e.what());
    }
}

void Save(ProfileIni& ini) {
    try {
        ini.Save();
    } catch (const ProfileIniError& e) {
        throw RegistryError(e.what());
    }
}

// Gives a key one spelling, with case left alone: " HKCR/AddIn/ " becomes "HKCR\AddIn". Slashes
// are turned before the trailing ones are dropped, so "/" alone ends up empty and throws.
std::string Normalised(std::string_view key) {
    std::string k = Trim(key);
    for (char& c : k)
        if (c == '/') c = '\\';
    while (!k.empty() && k.back() == '\\') k.pop_back();
    if (k.empty()) throw RegistryError("An empty registry key name");
    return k;
}

}  // namespace

// The result is dropped: opening here only makes an unreadable file fail at construction.
Registry::Registry(std::filesystem::path file) : file_(std::move(file)) { Open(file_); }

std::filesystem::path Registry::DefaultFile() {
    const std::filesystem::path folder = LocalAppDataFolder() / "OrvalisKit";
    try {
        EnsurePrivateFolder(folder);
    } catch (const FolderError& e) {
        throw RegistryError(e.what());
    }
    return folder / "registry.ini";
}

bool Registry::KeyExists(std::string_view key) const { return Open(file_).SectionExists(Normalised(key)); }

std::optional<std::string> Registry::DefaultValue(std::string_view key) const {
    const ProfileIni ini = Open(file_);
    const std::string k = Normalised(key);
    if (!ini.SectionExists(k)) return std::nullopt;
    return ini.ReadString(k, kDefault);
}

void Registry::SetDefaultValue(std::string_view key, std::string_view value) {
    ProfileIni ini = Open(file_);
    ini.WriteString(Normalised(key), kDefault, value);
    Save(ini);
}

bool Registry::DeleteKey(std::string_view key) {
    ProfileIni ini = Open(file_);
    const std::string k = Normalised(key);
    // Comes before the sub-key check, so a parent that has no section of its own gives false even
    // when sub-keys exist.
    if (!ini.SectionExists(k)) return false;
    // The added separator keeps siblings apart: for A\B it matches A\B\C but not A\Bx.
    const std::string prefix = k + "\\";
    for (const std::string& other : ini.ReadSections())
        if (other.size() > prefix.size() && EqualsNoCase(std::string_view(other).substr(0, prefix.size()), prefix))
            throw RegistryError("The registry key \"" + k + "\" has sub-keys");
    ini.EraseSection(k);
    Save(ini);
    return true;
}

std::vector<std::string> Registry::Keys() const { return Open(file_).ReadSections(); }

}  // namespace platform
