#include "tamarind/core/template_copy.h"

#include "platform/files/folders.h"
#include "tamarind/core/file_ops.h"
#include "tamarind/core/road_error.h"
#include "tamarind/core/text_rule.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tamarind {

namespace fs = std::filesystem;

namespace {

bool CopyLevel(const fs::path& source, const fs::path& target, bool stopOnFailure, bool overwrite,
               const BeforeEachFile& beforeEachFile, std::vector<std::string>* skipped) {
    std::vector<platform::FolderEntry> entries;
    try {
        entries = platform::ListFolderEntriesSorted(source);
    } catch (const platform::FolderError&) {
        return false;
    }
    bool result = true;
    for (const auto& entry : entries) {
        if (beforeEachFile) beforeEachFile();
        const fs::path from = source / entry.name;
        const fs::path to = target / entry.name;
        bool ok = true;
        switch (entry.kind) {
            case platform::FolderEntry::Kind::Folder:
                ok = (::mkdir(to.c_str(), 0777) == 0 || (errno == EEXIST && IsFolder(to))) &&
                     CopyLevel(from, to, stopOnFailure, overwrite, beforeEachFile, skipped);
                break;
            case platform::FolderEntry::Kind::File:
                if (!overwrite && ::access(to.c_str(), F_OK) == 0) break;
                ok = CopyRegularFile(from, to);
                break;
            default:
                if (skipped) skipped->push_back(from.string());
                break;
        }
        if (!ok) {
            result = false;
            if (stopOnFailure) break;
        }
    }
    return result;
}

}  // namespace

bool CopyFolder(const fs::path& source, const fs::path& target, bool stopOnFailure, bool overwrite,
                const BeforeEachFile& beforeEachFile, std::vector<std::string>* skipped) {
    struct stat info {};
    if (::stat(source.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    std::error_code ec;
    fs::create_directories(target, ec);
    if (ec || !fs::is_directory(target, ec)) return false;
    return CopyLevel(source, target, stopOnFailure, overwrite, beforeEachFile, skipped);
}

bool SameFileContent(const fs::path& fileA, const fs::path& fileB) {
    struct stat a {}, b {};
    if (::stat(fileA.c_str(), &a) == 0 && ::stat(fileB.c_str(), &b) == 0 && a.st_size != b.st_size) return false;
    return ReadWholeFile(fileA) == ReadWholeFile(fileB);
}

void AppendTextFile(const fs::path& source, const fs::path& target, const BeforeEachFile& beforeEachFile) {
    const std::vector<std::string> lines = LoadLines(source);
    std::string text;
    for (const auto& line : lines) {
        if (beforeEachFile) beforeEachFile();
        text += line;
        text += "\r\n";
    }
    // The lines go in with one write at the end, so a stop before leaves the target whole.
    const int fd = ::open(target.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) throw RoadError("Не удалось дописать файл " + Quoted(target) + ": " + FailureReason(errno));
    std::size_t done = 0;
    int err = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err != 0) throw RoadError("Не удалось дописать файл " + Quoted(target) + ": " + FailureReason(err));
}

fs::path FindFileInTree(const fs::path& root, const std::string& name) {
    std::vector<platform::FolderEntry> entries;
    try {
        entries = platform::ListFolderEntriesSorted(root);
    } catch (const platform::FolderError&) {
        return {};
    }
    for (const auto& entry : entries)
        if (entry.kind == platform::FolderEntry::Kind::File && EqualsAsciiNoCase(entry.name, name))
            return root / entry.name;
    for (const auto& entry : entries) {
        if (entry.kind != platform::FolderEntry::Kind::Folder) continue;
        fs::path found = FindFileInTree(root / entry.name, name);
        if (!found.empty()) return found;
    }
    return {};
}

}  // namespace tamarind
