#include "kestrel/core/stage/output_staging.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <utility>

#include "common/clear_folder.h"
#include "platform/files/atomic_file.h"
#include "platform/files/folders.h"
#include "platform/text/error_reason.h"

namespace kestrel {

namespace fs = std::filesystem;

namespace {

// The record's first line: its kind and the version of its form.
constexpr std::string_view kRecordHead = "kestrel-commit 1";

bool IsNumbered(std::string_view name, std::string_view base) {
    if (!name.starts_with(base)) return false;
    const std::string_view number = name.substr(base.size());
    return std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The hidden folders of a commit, with the number a second one of a name gets.
bool IsCommitFolder(std::string_view name) {
    return IsNumbered(name, kNewOutputFolderName) || IsNumbered(name, kOldOutputFolderName);
}

// Everything of ours in a folder: the commit's folders, its record (and one
// being written, which has a hidden name of its own), the lock's file.
bool IsOurs(std::string_view name) {
    return IsCommitFolder(name) || name == kCommitRecordName || name == kOutputLockName ||
           (name.starts_with(".") && name.substr(1).starts_with(kCommitRecordName) &&
            name.substr(1 + kCommitRecordName.size()).starts_with("."));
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

bool IsLink(const fs::path& path) {
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(path, ec));
}

// Removes a folder of ours with everything in it; false when something stays.
bool RemoveOurFolder(const fs::path& folder) {
    if (!Present(folder)) return true;
    common::ClearFolder(folder, true, false, true);
    return !Present(folder);
}

// What earlier runs left of ours in a folder (but the lock's file, which its
// holder removes): hidden folders, a record being written.
void RemoveLeftovers(const fs::path& folder) {
    for (const std::string& name : platform::ListFolderSorted(folder)) {
        if (!IsOurs(name) || name == kOutputLockName || name == kCommitRecordName) continue;
        if (IsCommitFolder(name)) {
            RemoveOurFolder(folder / name);
        } else {
            std::error_code ec;
            fs::remove(folder / name, ec);
        }
    }
}

// The first free name of `base`, `base` + "1", `base` + "2", ... in folder:
// a hidden folder that something in it kept from being removed is never
// taken again.
std::string FreeName(const fs::path& folder, std::string_view base) {
    std::string name(base);
    for (int n = 1; Present(folder / name); ++n) name = std::string(base) + std::to_string(n);
    return name;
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

// ---- The record ---------------------------------------------------------------------

// One step of a commit. Paths are relative to the output folder, names joined
// by "/".
struct Step {
    enum class Kind { MakeFolder, Move };
    Kind kind = Kind::Move;
    std::string from;  // a move's
    std::string to;    // the folder made, or the move's target
};

struct CommitRecord {
    std::string pictFolder;             // the only folder of the user's a path may pass through
    std::vector<Step> steps;            // in order
    std::vector<std::string> removals;  // hidden folders that go once every step is made
};

std::string Join(std::string_view a, std::string_view b) {
    if (a.empty()) return std::string(b);
    return std::string(a) + "/" + std::string(b);
}

// A name in the record: the bytes up to the blank, "%" and DEL as "%" and two
// hexadecimal digits; any other byte (UTF-8 included) as it is.
std::string Escape(std::string_view s) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b == 0x7f || c == '%') {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0x0f];
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<std::string> Unescape(std::string_view s) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        if (i + 2 >= s.size()) return std::nullopt;
        const int hi = digit(s[i + 1]);
        const int lo = digit(s[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

std::string RecordText(const CommitRecord& r) {
    std::string text(kRecordHead);
    text += "\npictures " + Escape(r.pictFolder) + "\n";
    for (const Step& s : r.steps) {
        if (s.kind == Step::Kind::MakeFolder)
            text += "mkdir " + Escape(s.to) + "\n";
        else
            text += "move " + Escape(s.from) + " " + Escape(s.to) + "\n";
    }
    for (const std::string& r2 : r.removals) text += "remove " + Escape(r2) + "\n";
    text += "end\n";
    return text;
}

// A path of the record stays inside the output folder: it passes only through
// the commit's hidden folders and the picture folder.
bool SafePath(const std::string& path, const std::string& pictFolder) {
    std::vector<std::string_view> names;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        names.emplace_back(path.data() + start, end - start);
        start = end + 1;
    }
    if (names.size() > 3) return false;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string_view n = names[i];
        if (n.empty() || n == "." || n == "..") return false;
        if (i + 1 < names.size() && !IsCommitFolder(n) && n != pictFolder) return false;
    }
    return true;
}

// Reads the record; OutputCommitError names it when it is not one this
// program wrote.
CommitRecord ParseRecord(const std::string& text, const fs::path& file) {
    const auto bad = [&file]() -> OutputCommitError {
        return OutputCommitError("Файл " + file.string() +
                                 " не является записью переноса файлов этой программы или повреждён. Удалите его, "
                                 "если уверены, что в каталоге лежат нужные файлы.");
    };
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) throw bad();  // cut short
        lines.emplace_back(text.data() + start, end - start);
        start = end + 1;
    }
    if (lines.size() < 3 || lines.front() != kRecordHead || lines.back() != "end") throw bad();
    CommitRecord r;
    auto words = [](std::string_view line) {
        std::vector<std::string_view> out;
        std::size_t s = 0;
        while (s <= line.size()) {
            std::size_t e = line.find(' ', s);
            if (e == std::string_view::npos) e = line.size();
            out.push_back(line.substr(s, e - s));
            s = e + 1;
        }
        return out;
    };
    const std::vector<std::string_view> pict = words(lines[1]);
    if (pict.size() != 2 || pict[0] != "pictures") throw bad();
    const std::optional<std::string> pictName = Unescape(pict[1]);
    if (!pictName || pictName->empty() || pictName->find('/') != std::string::npos || *pictName == "." ||
        *pictName == "..")
        throw bad();
    r.pictFolder = *pictName;
    for (std::size_t i = 2; i + 1 < lines.size(); ++i) {
        const std::vector<std::string_view> w = words(lines[i]);
        std::vector<std::string> paths;
        for (std::size_t k = 1; k < w.size(); ++k) {
            std::optional<std::string> p = Unescape(w[k]);
            if (!p || !SafePath(*p, r.pictFolder)) throw bad();
            paths.push_back(std::move(*p));
        }
        if (w[0] == "mkdir" && paths.size() == 1) {
            r.steps.push_back({Step::Kind::MakeFolder, {}, paths[0]});
        } else if (w[0] == "move" && paths.size() == 2) {
            r.steps.push_back({Step::Kind::Move, paths[0], paths[1]});
        } else if (w[0] == "remove" && paths.size() == 1) {
            // Only the commit's own hidden folders are removed.
            const std::string& p = paths[0];
            const std::string last = p.substr(p.rfind('/') == std::string::npos ? 0 : p.rfind('/') + 1);
            if (!IsCommitFolder(last)) throw bad();
            r.removals.push_back(p);
        } else {
            throw bad();
        }
    }
    return r;
}

// A step that could not be made: the entry it is about and why.
struct StepFailed {
    std::string name;
    std::error_code code;
};

// Makes one step; true when it moved something. A step may be made again: a
// folder that is there was made, a move whose target is there was made, and
// one whose source is gone has nothing left to move.
bool Apply(const fs::path& out, const Step& s) {
    const fs::path to = out / s.to;
    std::error_code ec;
    if (s.kind == Step::Kind::MakeFolder) {
        if (fs::create_directory(to, ec) || FolderToMergeInto(to)) return false;
        throw StepFailed{fs::path(s.to).filename().string(), ec ? ec : std::make_error_code(std::errc::not_a_directory)};
    }
    if (Present(to)) return false;
    const fs::path from = out / s.from;
    if (!Present(from)) return false;
    fs::rename(from, to, ec);
    if (ec) throw StepFailed{fs::path(s.from).filename().string(), ec};
    return true;
}

fs::path RecordFile(const fs::path& out) { return out / std::string(kCommitRecordName); }

// Puts the record on disk (file and folder), in place of one that is there.
void WriteRecord(const fs::path& out, const CommitRecord& r) {
    platform::ReplaceFileContents(RecordFile(out), RecordText(r), platform::FileAccess::Private);
}

// The record goes once its steps are made, on disk before anything that
// relies on its absence (its folders' removal).
void RemoveRecord(const fs::path& out) {
    std::error_code ec;
    fs::remove(RecordFile(out), ec);
    if (ec) throw StepFailed{std::string(kCommitRecordName), ec};
    platform::SyncFolder(out);
}

void RemoveFolders(const fs::path& out, const std::vector<std::string>& folders) {
    for (const std::string& f : folders) RemoveOurFolder(out / f);
}

// The picture folder of the output lies on another file system than the
// output folder: a link to a folder elsewhere, or a disk mounted there.
bool OnAnotherFileSystem(const fs::path& out, const fs::path& pictures) {
    if (!FolderToMergeInto(pictures)) return false;
    try {
        return !platform::OnSameFileSystem(out, pictures);
    } catch (const platform::FolderError&) {
        return false;  // unreachable: the run's writes will say why
    }
}

// A record is small: a line a move. One far larger than any commit makes is
// not read.
constexpr std::size_t kRecordLimit = 256u << 20;

// The record's text; nothing when it cannot be read.
std::optional<std::string> ReadRecord(const fs::path& file) {
    const platform::InputStream in = platform::OpenForReading(file);
    if (!in) return std::nullopt;
    std::string text;
    char buffer[65536];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, in.get())) {
        text.append(buffer, n);
        if (text.size() > kRecordLimit) return std::nullopt;
    }
    if (std::ferror(in.get())) return std::nullopt;
    return text;
}

std::string MovedText(const fs::path& out) { return "Не удалось перенести файлы в каталог " + out.string(); }

// ---- A commit ------------------------------------------------------------------------

// The steps of a commit, worked out from what the folders hold now: the
// folders for the earlier set, the earlier set (or what the new set replaces)
// out of the way, then the new set in.
class CommitPlan {
public:
    CommitPlan(const fs::path& out, const fs::path& staging, const fs::path& pictStaging, const std::string& pictFolder)
        : out_(out),
          staging_(staging),
          pictFolder_(pictFolder),
          staged_(staging.filename().string()),
          trash_(FreeName(out, kOldOutputFolderName)),
          remote_(!pictStaging.empty()),
          fresh_(platform::ListFolderEntriesSorted(staging)) {
        r_.pictFolder = pictFolder;
        if (remote_) {
            pictStaged_ = Join(pictFolder, pictStaging.filename().string());
            pictTrash_ = Join(pictFolder, FreeName(out / pictFolder, kOldOutputFolderName));
            pictNames_ = platform::ListFolderSorted(pictStaging);
        }
        MakeFolder(trash_);
        if (remote_) MakeFolder(pictTrash_);
    }

    // A clearing: everything the folder holds goes, the picture folder too
    // (but for one on another file system, which is emptied).
    void ClearEarlierSet() {
        for (const std::string& name : platform::ListFolderSorted(out_)) {
            if (IsOurs(name)) continue;
            if (remote_ && name == pictFolder_) {
                for (const std::string& p : platform::ListFolderSorted(out_ / pictFolder_))
                    if (!IsOurs(p)) Move(Join(pictFolder_, p), Join(pictTrash_, p));
            } else {
                Move(name, Join(trash_, name));
            }
        }
        pictFolderStays_ = false;
    }

    // No clearing: only what the new set replaces by name goes, and the
    // earlier set's upload files beyond the new set's last (they would be
    // loaded with it).
    void MoveReplacedAside() {
        long lastUpload = -1;
        for (const platform::FolderEntry& e : fresh_) {
            if (const std::optional<long> n = UploadNumber(e.name)) lastUpload = std::max(lastUpload, *n);
            if (remote_ && e.name == pictFolder_) {
                for (const std::string& p : pictNames_)
                    if (Present(out_ / pictFolder_ / p)) Move(Join(pictFolder_, p), Join(pictTrash_, p));
            } else if (Merged(e)) {
                MakeFolder(Join(trash_, e.name));
                for (const std::string& p : platform::ListFolderSorted(staging_ / e.name))
                    if (Present(out_ / e.name / p)) Move(Join(e.name, p), Join(Join(trash_, e.name), p));
            } else if (Present(out_ / e.name)) {
                Move(e.name, Join(trash_, e.name));
            }
        }
        if (lastUpload >= 0)
            for (long n = lastUpload + 1; Present(out_ / UploadName(n)); ++n)
                Move(UploadName(n), Join(trash_, UploadName(n)));
    }

    // The new set in: its pictures into a picture folder that stayed, all
    // else by name.
    void MoveNewSetIn() {
        for (const platform::FolderEntry& e : fresh_) {
            if (remote_ && e.name == pictFolder_) {
                for (const std::string& p : pictNames_) Move(Join(pictStaged_, p), Join(pictFolder_, p));
            } else if (pictFolderStays_ && Merged(e)) {
                for (const std::string& p : platform::ListFolderSorted(staging_ / e.name))
                    Move(Join(Join(staged_, e.name), p), Join(e.name, p));
            } else {
                Move(Join(staged_, e.name), e.name);
            }
        }
    }

    // The record, with the hidden folders that go last: the staging folders
    // are empty by then, the earlier set takes longer.
    CommitRecord Record() const {
        CommitRecord r = r_;
        r.removals = {staged_, trash_};
        if (remote_) {
            r.removals.push_back(pictStaged_);
            r.removals.push_back(pictTrash_);
        }
        return r;
    }

private:
    void MakeFolder(std::string to) { r_.steps.push_back({Step::Kind::MakeFolder, {}, std::move(to)}); }
    void Move(std::string from, std::string to) {
        r_.steps.push_back({Step::Kind::Move, std::move(from), std::move(to)});
    }
    // Only the picture folder is merged; the new set has no other folder.
    bool Merged(const platform::FolderEntry& e) const {
        return e.kind == platform::FolderEntry::Kind::Folder && e.name == pictFolder_ &&
               FolderToMergeInto(out_ / e.name);
    }

    const fs::path& out_;
    const fs::path& staging_;
    const std::string& pictFolder_;
    std::string staged_;
    std::string trash_;
    bool remote_;  // the new pictures are staged on their own file system
    std::string pictStaged_;
    std::string pictTrash_;
    std::vector<std::string> pictNames_;  // the new pictures staged there
    std::vector<platform::FolderEntry> fresh_;
    bool pictFolderStays_ = true;  // the output's picture folder is not moved aside
    CommitRecord r_;
};

// A move of a commit failed (`failed` says which and why): every move made
// goes back where it came from, the last first, recorded as a commit of its
// own, so that a kill meanwhile is finished the same way. Throws
// OutputCommitError: the earlier set is back, or could not be put back.
[[noreturn]] void PutBack(const fs::path& out, const CommitRecord& r, const std::vector<const Step*>& made,
                          const std::string& failed) {
    CommitRecord back;
    back.pictFolder = r.pictFolder;
    std::vector<std::string> folders;
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
        const std::string parent = fs::path((*it)->from).parent_path().generic_string();
        if (!parent.empty() && std::find(folders.begin(), folders.end(), parent) == folders.end())
            folders.push_back(parent);
    }
    std::sort(folders.begin(), folders.end(),
              [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
    for (const std::string& f2 : folders) back.steps.push_back({Step::Kind::MakeFolder, {}, f2});
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        back.steps.push_back({Step::Kind::Move, (*it)->to, (*it)->from});
    back.removals = r.removals;
    try {
        WriteRecord(out, back);
        for (const Step& s : back.steps) Apply(out, s);
        RemoveRecord(out);
    } catch (const StepFailed& g) {
        throw OutputCommitError(failed + ". Не удалось вернуть на место и файлы предыдущего выполнения (" + g.name +
                                "): " + platform::RussianReason(g.code) +
                                "; следующий запуск попробует вернуть их снова.");
    } catch (const std::exception&) {
        throw OutputCommitError(failed + ". Не удалось вернуть на место файлы предыдущего выполнения; "
                                         "следующий запуск попробует вернуть их снова.");
    }
    RemoveFolders(out, back.removals);
    throw OutputCommitError(failed + ". Файлы предыдущего выполнения сохранены.");
}

// Makes the recorded steps, each after the hook's step i + 1; a step that
// fails puts back what was moved (PutBack).
template <typename AtStep>
void MakeRecordedSteps(const fs::path& out, const CommitRecord& r, const AtStep& at) {
    std::vector<const Step*> made;  // the moves made, to be put back
    for (std::size_t i = 0; i < r.steps.size(); ++i) {
        at(static_cast<int>(i) + 1);
        try {
            if (Apply(out, r.steps[i])) made.push_back(&r.steps[i]);
        } catch (const StepFailed& f) {
            PutBack(out, r, made, MovedText(out) + " (" + f.name + "): " + platform::RussianReason(f.code));
        }
    }
}

}  // namespace

void FinishOutputCommit(const fs::path& out, const std::string& pictFolderName, const CommitStepHook& hook) {
    const fs::path file = RecordFile(out);
    if (Present(file)) {
        const std::optional<std::string> text = ReadRecord(file);
        if (!text)
            throw OutputCommitError("Не удалось прочитать запись незавершённого переноса файлов " + file.string() +
                                    ".");
        const CommitRecord r = ParseRecord(*text, file);
        const int steps = static_cast<int>(r.steps.size()) + 2;
        auto at = [&](int step) {
            if (hook) hook(step, steps);
        };
        try {
            for (std::size_t i = 0; i < r.steps.size(); ++i) {
                at(static_cast<int>(i));
                Apply(out, r.steps[i]);
            }
            at(steps - 2);
            RemoveRecord(out);
        } catch (const StepFailed& f) {
            throw OutputCommitError("Не удалось завершить перенос файлов предыдущего выполнения в каталог " +
                                    out.string() + " (" + f.name + "): " + platform::RussianReason(f.code) +
                                    ". Каталог содержит не все файлы; следующий запуск попробует завершить перенос "
                                    "снова.");
        } catch (const platform::FolderError& e) {
            throw OutputCommitError("Не удалось завершить перенос файлов предыдущего выполнения в каталог " +
                                    out.string() + ": " + platform::RussianReason(e.code()) + ".");
        }
        at(steps - 1);
        RemoveFolders(out, r.removals);
    }
    RemoveLeftovers(out);
    const fs::path pictures = out / pictFolderName;
    if (!pictFolderName.empty() && OnAnotherFileSystem(out, pictures)) RemoveLeftovers(pictures);
}

OutputStaging::OutputStaging(fs::path outFolder, std::string pictFolderName, bool clearOld)
    : out_(std::move(outFolder)), pictFolder_(std::move(pictFolderName)), clear_(clearOld) {
    // A commit that a kill cut short is finished, and what runs that ended
    // abruptly left of the hidden folders goes; the folder's lock keeps every
    // other run away from them.
    FinishOutputCommit(out_, pictFolder_);
    // Without clearing, something else where the picture folder goes is the
    // user's, and stays: the run cannot put its pictures there.
    const fs::path pictures = out_ / pictFolder_;
    if (!clear_ && Present(pictures) && !FolderToMergeInto(pictures))
        throw fs::filesystem_error("not a folder", pictures, std::make_error_code(std::errc::not_a_directory));
    staging_ = out_ / FreeName(out_, kNewOutputFolderName);
    fs::create_directory(staging_);
    // Pictures that stay on another file system are staged there. With
    // clearing a link goes itself (never followed) and the pictures go into
    // a folder of the output's own; a disk mounted there stays, emptied.
    if (OnAnotherFileSystem(out_, pictures) && !(clear_ && IsLink(pictures))) {
        const std::string name = FreeName(pictures, kNewOutputFolderName);
        pictStaging_ = pictures / name;
        fs::create_directory(pictStaging_);
        fs::create_directory_symlink(fs::path("..") / pictFolder_ / name, staging_ / pictFolder_);
    } else {
        fs::create_directory(staging_ / pictFolder_);
    }
}

OutputStaging::~OutputStaging() { Abandon(); }

void OutputStaging::Abandon() noexcept {
    if (committed_) return;
    RemoveOurFolder(staging_);
    if (!pictStaging_.empty()) RemoveOurFolder(pictStaging_);
}

bool OutputStaging::Commit(std::stop_token stop, const CommitStepHook& hook) {
    if (committed_) return true;
    CommitPlan plan(out_, staging_, pictStaging_, pictFolder_);
    if (clear_)
        plan.ClearEarlierSet();
    else
        plan.MoveReplacedAside();
    plan.MoveNewSetIn();
    const CommitRecord r = plan.Record();
    // What is recorded must read back as it was planned.
    ParseRecord(RecordText(r), RecordFile(out_));

    const int steps = static_cast<int>(r.steps.size()) + 3;
    auto at = [&](int step) {
        if (hook) hook(step, steps);
    };
    at(0);
    // The last moment a stop leaves the folder as it was.
    if (stop.stop_requested()) return false;
    try {
        WriteRecord(out_, r);
    } catch (const platform::FileWriteError& e) {
        throw OutputCommitError(MovedText(out_) + ": " + platform::RussianReason(e.code()) +
                                ". Файлы предыдущего выполнения сохранены.");
    }
    MakeRecordedSteps(out_, r, at);
    at(steps - 2);
    committed_ = true;
    try {
        RemoveRecord(out_);
    } catch (...) {
        // The new set is in. The hidden folders stay with the record, which
        // the next run finds made step by step and then removes with them.
        return true;
    }
    at(steps - 1);
    // The earlier set goes for good; what cannot be deleted stays hidden,
    // and the next run tries again.
    RemoveFolders(out_, r.removals);
    return true;
}

}  // namespace kestrel
