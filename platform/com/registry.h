// The class registry that an add-in host reads to find a library: keys with a
// default value, kept in a settings file of the private-profile format (one
// section a key, named by its full path, "@" holding the default value).
//
// A file the layer creates is UTF-8 text with a byte-order mark, so values keep
// every character; one without the mark is read as Windows-1251.
// The file is "registry.ini" in the folder "OrvalisKit" of the local
// application-data folder, shared by the libraries that register themselves and
// the hosts that look them up. Key paths use "\" and compare without case.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class RegistryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Registry {
public:
    // The registry in the given file (read now; a missing file is empty).
    // Throws RegistryError when the file exists but cannot be read.
    explicit Registry(std::filesystem::path file);
    // The shared file, its folder created when missing.
    static std::filesystem::path DefaultFile();

    bool KeyExists(std::string_view key) const;
    // The key's default value; nothing when the key is missing.
    std::optional<std::string> DefaultValue(std::string_view key) const;
    // Creates the key when missing and sets its default value; on disk at once.
    // Throws RegistryError.
    void SetDefaultValue(std::string_view key, std::string_view value);
    // Deletes a key that has no sub-keys; on disk at once. A missing key is no
    // error (false); a key with sub-keys is refused (RegistryError), as is a
    // failed write.
    bool DeleteKey(std::string_view key);
    // Every key, in file order.
    std::vector<std::string> Keys() const;

private:
    std::filesystem::path file_;
};

}  // namespace platform
