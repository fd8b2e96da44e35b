#include "kestrel/core/stage/output_staging.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <utility>

#include "common/clear_folder.h"
#include "platform/files/folders.h"
#include "platform/text/error_reason.h"

namespace kestrel {

namespace fs = std::filesystem;

namespace {

// The hidden folders of a commit, with the number a second one of a name gets.
bool IsOurs(const std::string& name) {
    for (const std::string_view base : {kNewOutputFolderName, kOldOutputFolderName}) {
        if (!name.starts_with(base)) continue;
        const std::string_view number = std::string_view(name).substr(base.size());
        if (std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) return true;
    }
    return false;
}

// An entry is there (a link counts as itself, whatever it points to).
bool Present(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// A folder, or a link to one: the new pictures go into it.
bool FolderToMergeInto(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// Removes a folder of ours with everything in it; false when something stays.
bool RemoveOurFolder(const fs::path& folder) {
    if (!Present(folder)) return true;
    common::ClearFolder(folder, true, false, true);
    return !Present(folder);
}

// The first free name of `base`, `base` + "1", `base` + "2", ... in folder:
// a hidden folder that something in it kept from being removed is never
// taken again.
fs::path FreeName(const fs::path& folder, std::string_view base) {
    fs::path path = folder / std::string(base);
    for (int n = 1; Present(path); ++n) path = folder / (std::string(base) + std::to_string(n));
    return path;
}

// The number N of "upload_N.sql", or nothing for another name.
std::optional<long> UploadNumber(const std::string& name) {
    static constexpr std::string_view kHead = "upload_";
    static constexpr std::string_view kTail = ".sql";
    if (name.size() <= kHead.size() + kTail.size() || !name.starts_with(kHead) || !name.ends_with(kTail))
        return std::nullopt;
    const std::string digits = name.substr(kHead.size(), name.size() - kHead.size() - kTail.size());
    if (digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::strtol(digits.c_str(), nullptr, 10);
}

std::string UploadName(long n) { return "upload_" + std::to_string(n) + ".sql"; }

// The moves of one commit, undone in reverse when one of them fails.
class Moves {
public:
    explicit Moves(fs::path out) : out_(std::move(out)) {}

    void Move(const fs::path& from, const fs::path& to) {
        std::error_code ec;
        fs::rename(from, to, ec);
        if (ec) Fail(from, ec);
        done_.emplace_back(from, to);
    }
    void MakeFolder(const fs::path& folder) {
        std::error_code ec;
        fs::create_directory(folder, ec);
        if (ec) Fail(folder, ec);
    }
    // Back to where each came from, the last first; false when something
    // could not go back (it then stays where it is).
    bool Undo() noexcept {
        bool all = true;
        for (auto it = done_.rbegin(); it != done_.rend(); ++it) {
            std::error_code ec;
            fs::rename(it->second, it->first, ec);
            if (ec) all = false;
        }
        done_.clear();
        return all;
    }

private:
    [[noreturn]] void Fail(const fs::path& path, std::error_code ec) const {
        throw OutputCommitError("Не удалось перенести файлы в каталог " + out_.string() + " (" +
                                path.filename().string() + "): " + platform::RussianReason(ec) +
                                ". Файлы предыдущего выполнения сохранены.");
    }

    fs::path out_;
    std::vector<std::pair<fs::path, fs::path>> done_;
};

}  // namespace

OutputStaging::OutputStaging(fs::path outFolder, std::string pictFolderName, bool clearOld)
    : out_(std::move(outFolder)), pictFolder_(std::move(pictFolderName)), clear_(clearOld) {
    // A run that ended abruptly may have left hidden folders of its own; the
    // claims keep every other run of this program away from them.
    for (const std::string& name : platform::ListFolderSorted(out_))
        if (IsOurs(name)) RemoveOurFolder(out_ / name);
    // Without clearing, something else where the picture folder goes is the
    // user's, and stays: the run cannot put its pictures there.
    const fs::path pictures = out_ / pictFolder_;
    if (!clear_ && Present(pictures) && !FolderToMergeInto(pictures))
        throw fs::filesystem_error("not a folder", pictures, std::make_error_code(std::errc::not_a_directory));
    staging_ = FreeName(out_, kNewOutputFolderName);
    fs::create_directory(staging_);
    fs::create_directory(staging_ / pictFolder_);
}

OutputStaging::~OutputStaging() { Abandon(); }

void OutputStaging::Abandon() noexcept {
    if (committed_) return;
    RemoveOurFolder(staging_);
}

void OutputStaging::Commit() {
    if (committed_) return;
    const fs::path trash = FreeName(out_, kOldOutputFolderName);
    const std::vector<platform::FolderEntry> fresh = platform::ListFolderEntriesSorted(staging_);
    Moves moves(out_);
    try {
        moves.MakeFolder(trash);
        // The earlier set, or what the new set replaces, out of the way.
        if (clear_) {
            for (const std::string& name : platform::ListFolderSorted(out_))
                if (!IsOurs(name)) moves.Move(out_ / name, trash / name);
        } else {
            long lastUpload = -1;
            for (const platform::FolderEntry& e : fresh) {
                if (const std::optional<long> n = UploadNumber(e.name)) lastUpload = std::max(lastUpload, *n);
                const fs::path old = out_ / e.name;
                if (e.kind == platform::FolderEntry::Kind::Folder && FolderToMergeInto(old)) {
                    moves.MakeFolder(trash / e.name);
                    for (const std::string& name : platform::ListFolderSorted(staging_ / e.name))
                        if (Present(old / name)) moves.Move(old / name, trash / e.name / name);
                } else if (Present(old)) {
                    moves.Move(old, trash / e.name);
                }
            }
            // The earlier set's files beyond the new set's last would be
            // loaded with it.
            if (lastUpload >= 0) {
                for (long n = lastUpload + 1; Present(out_ / UploadName(n)); ++n)
                    moves.Move(out_ / UploadName(n), trash / UploadName(n));
            }
        }
        // The new set in.
        for (const platform::FolderEntry& e : fresh) {
            const fs::path target = out_ / e.name;
            if (e.kind == platform::FolderEntry::Kind::Folder && FolderToMergeInto(target)) {
                for (const std::string& name : platform::ListFolderSorted(staging_ / e.name))
                    moves.Move(staging_ / e.name / name, target / name);
            } else {
                moves.Move(staging_ / e.name, target);
            }
        }
    } catch (...) {
        // What was moved goes back; the trash keeps what could not.
        if (moves.Undo()) RemoveOurFolder(trash);
        throw;
    }
    committed_ = true;
    // The earlier set goes for good; what cannot be deleted stays hidden,
    // and the next run tries again.
    RemoveOurFolder(trash);
    RemoveOurFolder(staging_);
}

}  // namespace kestrel
