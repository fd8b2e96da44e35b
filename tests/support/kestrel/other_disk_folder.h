// A folder on another file system than the build tree, where a test puts what
// a user keeps on another disk: a fresh folder under /dev/shm (a memory file
// system on every Linux), removed when the object goes. Made is false when it
// could not be made there, or lies on the build tree's own file system: the
// test cannot make its fault and must fail.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "platform/files/folders.h"
#include "tests/support/test_support.h"

namespace kestrel::testing {

class OtherDiskFolder {
public:
    OtherDiskFolder() {
        namespace fs = std::filesystem;
        std::random_device rd;
        const fs::path candidate =
            fs::path("/dev/shm") / ("kit-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        std::error_code ec;
        if (!fs::create_directory(candidate, ec)) return;
        path_ = candidate;
        try {
            made_ = !platform::OnSameFileSystem(path_, testsupport::BinaryDir());
        } catch (const platform::FolderError&) {
            made_ = false;
        }
    }
    ~OtherDiskFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    OtherDiskFolder(const OtherDiskFolder&) = delete;
    OtherDiskFolder& operator=(const OtherDiskFolder&) = delete;

    bool Made() const { return made_; }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
    bool made_ = false;
};

}  // namespace kestrel::testing
