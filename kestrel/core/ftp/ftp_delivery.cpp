/*
 * Puts a run's staged files on the site's FTP server, has the loader script there run each SQL
 * file through an HTTP call, and deletes the files again. UploadSql comes first: it resets the
 * shared state, counts the progress of both passes and gives every file a server name.
 * RunSiteLoader uses localOf_ to tell which local file a server name stands for, and
 * DeleteUploadedFiles works from begun_. Failures go to the reporter and set failed_; a stopped
 * upload returns true and counts as no failure.
 */
#include "kestrel/core/ftp/ftp_delivery.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "kestrel/core/ftp/loader_script.h"
#include "kestrel/core/stage/reporter.h"
#include "kestrel/core/stage/run_folders.h"
#include "kestrel/core/stage/run_messages.h"
#include "platform/text/cp1251.h"
#include "platform/files/folders.h"
#include "platform/net/ftp_session.h"
#include "platform/net/http_client.h"
#include "platform/text/text.h"

namespace fs = std::filesystem;

namespace kestrel {

namespace {

// Names listed in a message: the first few, then how many more.
constexpr std::size_t kNamesShown = 5;
// Characters of a loader reply shown in a message.
constexpr std::size_t kReplyShown = 200;
// A loader reply is one word; longer bodies are cut off here.
constexpr std::int64_t kReplyLimit = 1 << 20;

// Fills only the first "%s", so a pattern with two takes two calls, in order. A pattern without
// one comes back unchanged.
std::string Fill(std::string_view pattern, std::string_view value) {
    std::string out(pattern);
    const std::size_t at = out.find("%s");
    if (at != std::string::npos) out.replace(at, 2, value);
    return out;
}

std::string NameList(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size() && i < kNamesShown; ++i) {
        if (i > 0) out += ", ";
        out += names[i];
    }
    // Seven names give the first five and then " и ещё 2".
    if (names.size() > kNamesShown) out += " и ещё " + std::to_string(names.size() - kNamesShown);
    return out;
}

// The loader script: its name in the staging folder, or a run's name for it
// on the server.
bool IsScript(std::string_view name) {
    // The name is trimmed and lowered first, so case and outer blanks do not hide a script.
    const std::string n = platform::AsciiLower(platform::Trim(name));
    return n == kLoaderScriptName || IsLoaderName(n);
}

// Accepts lower-case digits only, and an empty text passes, so the caller has to check the length.
bool IsHex(std::string_view text) {
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// The number of "upload_<n>.sql", or -1.
long UploadNumber(std::string_view name) {
    constexpr std::string_view kHead = "upload_";
    constexpr std::string_view kTail = ".sql";
    // The size test asks for at least one character between head and tail; without it
    // "upload_.sql" would pass as number 0.
    if (name.size() <= kHead.size() + kTail.size() || !name.starts_with(kHead) || !name.ends_with(kTail)) return -1;
    const std::string_view digits = name.substr(kHead.size(), name.size() - kHead.size() - kTail.size());
    // Nine digits at most keep the sum below within a 32-bit long: 999999999 still fits.
    if (digits.size() > 9) return -1;
    long n = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return -1;
        // For "upload_12.sql" n goes 0, 1, 12.
        n = n * 10 + (c - '0');
    }
    return n;
}

// The FTP side of a run's settings.
struct FtpTarget {
    platform::FtpEndpoint endpoint;
    std::string shown;   // the server as messages name it
    std::string folder;  // F, ending in "/"
    bool addressOk = false;
};

// Gathers what a session needs from the settings. Login and password are trimmed and go out as
// CP1251 bytes. A bad address is only noted in addressOk here; Open reports it, so that each pass
// gives the message in the same way.
FtpTarget TargetOf(const KestrelSettings& s) {
    FtpTarget t;
    t.shown = ShownServer(s.FtpAdress);
    t.addressOk = platform::ParseFtpAddress(s.FtpAdress, t.endpoint.host, t.endpoint.port);
    t.endpoint.user = platform::ToCp1251(platform::Trim(s.FtpLogin));
    t.endpoint.password = platform::ToCp1251(platform::Trim(s.FtpPassword));
    t.endpoint.passive = s.PassMode;
    t.endpoint.agent = std::string(kWizardAgent);
    t.folder = NormaliseRemoteFolder(s.FtpFolder);
    return t;
}

// Opens the session; false after the message when it cannot be had.
bool Open(const FtpTarget& target, platform::FtpSession& session, RunReporter& reporter) {
    if (!target.addressOk) {
        reporter.DeliveryMessage(Fill(kFtpUnreachableMessage, target.shown));
        return false;
    }
    const platform::FtpReply r = session.Connect();
    if (r.ok) return true;
    if (r.stopped) return false;  // the run stops: nothing to say
    // This libcurl code means that the library could not be set up, so the message is about the
    // network and not about the server.
    if (r.code == CURLE_FAILED_INIT)
        reporter.NetworkUnavailable();
    else if (r.LoginRefused())
        reporter.DeliveryMessage(Fill(kFtpLoginRefusedMessage, target.shown));
    else
        reporter.DeliveryMessage(Fill(kFtpUnreachableMessage, target.shown));
    return false;
}

// A folder that cannot be listed counts as empty, so the caller's loop simply finds nothing in it.
std::vector<platform::FolderEntry> Entries(const fs::path& folder) {
    try {
        return platform::ListFolderEntriesSorted(folder);
    } catch (const std::exception&) {
        return {};
    }
}

// The pattern takes the server first and the names second, hence the two fills in this order.
std::string LostMessage(const FtpTarget& target, const std::vector<std::string>& notCopied) {
    std::string out = Fill(kFtpConnectionLostMessage, target.shown);
    return Fill(out, NameList(notCopied));
}

}  // namespace

// Gives a path that can be joined by plain appending: " shop\www " becomes "shop/www/", and an
// empty text becomes "/". LoaderAddress uses it for the site's address too.
std::string NormaliseRemoteFolder(std::string_view text) {
    std::string out = platform::Trim(text);
    std::replace(out.begin(), out.end(), '\\', '/');
    if (out.empty() || out.back() != '/') out += '/';
    return out;
}

std::vector<std::string> SqlUploadOrder(std::vector<std::string> names) {
    // Ranks are compared as pairs: the loader script, then "tree.sql", then the numbered files by
    // value, then the rest by name. So "upload_10.sql", "tree.sql", "upload_2.sql" become
    // "tree.sql", "upload_2.sql", "upload_10.sql", where order by name would put 10 before 2.
    auto rank = [](const std::string& n) -> std::pair<int, long> {
        if (IsScript(n)) return {0, 0};
        if (n == "tree.sql") return {1, 0};
        const long number = UploadNumber(n);
        if (number >= 0) return {2, number};
        return {3, 0};
    };
    std::stable_sort(names.begin(), names.end(), [&rank](const std::string& a, const std::string& b) {
        const auto ra = rank(a);
        const auto rb = rank(b);
        if (ra != rb) return ra < rb;
        return platform::NameLessNoCase(a, b);
    });
    return names;
}

// Shuffles only the middle of the record. With six files, none of them a trailing script, and
// keepFirst 3, last is 6 and the files at indexes 3 and 4 may change places; the first three and
// the one at index 5 stay.
std::vector<std::string> LoaderCallOrder(const std::vector<std::string>& record, std::size_t keepFirst, bool random,
                                         std::mt19937& rng) {
    std::vector<std::string> order = record;
    if (!random) return order;
    std::size_t last = order.size();
    while (last > 0 && IsScript(order[last - 1])) --last;
    // order[last - 1] is the last SQL file; it stays where it is.
    if (last < keepFirst + 2) return order;
    std::shuffle(order.begin() + static_cast<std::ptrdiff_t>(keepFirst),
                 order.begin() + static_cast<std::ptrdiff_t>(last - 1), rng);
    return order;
}

std::string LoaderAddress(std::string_view site, std::string_view loaderName) {
    return NormaliseRemoteFolder(site) + "UserFiles/Files/" + std::string(loaderName);
}

// The first 16 characters of a new key and ".sql" make 20, the length that IsUploadName asks for.
// The two must change together, since RemoveStale knows leftovers by that form.
std::string NewUploadName() { return NewLoaderKey().substr(0, 16) + ".sql"; }

bool IsUploadName(std::string_view name) {
    return name.size() == 20 && name.ends_with(".sql") && IsHex(name.substr(0, 16));
}

// Cuts everything up to the last "@", so that a login or password written into the address stays
// out of messages. The last one counts because a password may hold an "@" itself: "user:a@b@host"
// gives "host".
std::string ShownServer(std::string_view ftpAdress) {
    std::string shown = platform::Trim(ftpAdress);
    const std::size_t at = shown.rfind('@');
    if (at != std::string::npos) shown.erase(0, at + 1);
    return shown;
}

SiteFtpDelivery::SiteFtpDelivery(std::string loaderKey, std::string loaderName)
    : key_(std::move(loaderKey)), loaderName_(std::move(loaderName)) {
    // RunSiteLoader skips the script by the form of its server name; a name in another form would
    // be sent to the loader as if it were an SQL file.
    if (!IsLoaderName(loaderName_)) throw std::invalid_argument("the loader's name has not the loader's form");
}

// Members are initialised in the order of their declaration, so key and name must be declared
// before script and ftp, which are built from them. Script and delivery thus share one key.
KeyedDelivery::KeyedDelivery()
    : key(NewLoaderKey()), name(NewLoaderName()), script(LoaderScript(key)), ftp(key, name) {}

std::vector<std::string> SiteFtpDelivery::Notes() const {
    if (staleRemoved_ == 0) return {};
    return {Fill(kStaleFilesNote, std::to_string(staleRemoved_))};
}

void SiteFtpDelivery::Step(RunReporter& reporter) {
    ++position_;
    // The folders are listed again when the pictures go up, so more files may turn up than were
    // counted; the minimum keeps the bar from passing its end.
    reporter.Progress(std::min(position_, total_), total_);
}

// The one place where a failed upload pass sets failed_. A stopped pass returns true and leaves
// the flag alone.
bool SiteFtpDelivery::UploadFiles(const PreparedRun& run, Kind kind, std::vector<std::string>& uploadedFiles,
                                  RunReporter& reporter) {
    const bool ok = kind == Kind::Sql ? UploadSql(run, uploadedFiles, reporter) : UploadPictures(run, reporter);
    if (!ok) failed_ = true;
    return ok;
}

bool SiteFtpDelivery::UploadSql(const PreparedRun& run, std::vector<std::string>& uploadedFiles,
                                RunReporter& reporter) {
    // A new SQL pass starts a new delivery, and the picture pass goes on with these counts.
    // usedNames_ is not cleared, so a server name is not given out twice by one object.
    begun_.clear();
    localOf_.clear();
    failed_ = false;
    position_ = 0;
    total_ = 0;
    copied_ = 0;
    staleRemoved_ = 0;
    // Both passes count towards one progress bar.
    std::vector<std::string> files;
    for (const platform::FolderEntry& e : Entries(run.stagingFolder)) {
        if (e.kind == platform::FolderEntry::Kind::File) files.push_back(e.name);
        // Pictures are counted one level down, as UploadPictures takes them; deeper folders do not
        // count.
        if (e.kind != platform::FolderEntry::Kind::Folder) continue;
        for (const platform::FolderEntry& p : Entries(run.stagingFolder / e.name))
            if (p.kind == platform::FolderEntry::Kind::File) ++total_;
    }
    files = SqlUploadOrder(std::move(files));
    total_ += static_cast<int>(files.size());

    const FtpTarget target = TargetOf(run.settings);
    platform::FtpSession session(target.endpoint, run.stop);
    // Open also returns false when the run stops, so the stop request decides: a stop gives true,
    // a real failure false.
    if (!Open(target, session, reporter)) return run.stop.stop_requested();

    const std::string remoteFolder = target.folder + "Files/";
    const platform::FtpReply entered = session.EnterFolder(remoteFolder);
    if (entered.stopped) return true;
    if (!entered.ok) {
        // Nothing has been put yet, so a lost connection names all the files as not copied.
        if (entered.ConnectionLost())
            reporter.DeliveryMessage(LostMessage(target, files));
        else
            reporter.DeliveryMessage(Fill(kFtpFolderMissingMessage, remoteFolder));
        return false;
    }

    std::vector<std::string> failed;
    bool cleaned = false;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string& name = files[i];
        Step(reporter);
        if (run.stop.stop_requested()) return true;  // the run stops after the delivery
        std::string remote;
        if (IsScript(name)) {
            remote = loaderName_;
        } else {
            // Draws again until the name is new; with a repeated name the second file would
            // overwrite the first on the server.
            do remote = NewUploadName();
            while (!usedNames_.insert(remote).second);
        }
        // Remembered before the put: a put cut short leaves part of a file,
        // which the delete takes away as well.
        begun_.push_back(remote);
        // RunSiteLoader sees server names only and needs this to recognise "tree.sql" and
        // "upload_0.sql".
        localOf_[remote] = name;
        const platform::FtpReply put = session.Put(remoteFolder, remote, run.stagingFolder / name);
        if (put.stopped) return true;
        if (put.ok) {
            // Holds only files that arrived whole, in the order of the puts, and so the ones the
            // loader may be asked to run; begun_ also holds the failed ones.
            uploadedFiles.push_back(remote);
            ++copied_;
            // The first file put tells the server's time: what cut-off
            // deliveries left a day before it goes.
            if (!cleaned) {
                cleaned = true;
                RemoveStale(session, remoteFolder, remote);
                if (run.stop.stop_requested()) return true;
            }
            continue;
        }
        if (put.ConnectionLost()) {
            // Names this file and all after it, as none of them can be copied any more.
            reporter.DeliveryMessage(LostMessage(
                target, std::vector<std::string>(files.begin() + static_cast<std::ptrdiff_t>(i), files.end())));
            return false;
        }
        // A refusal of one file does not end the pass: the rest is still tried, and the refused
        // ones are named together after the loop.
        failed.push_back(name);
    }
    if (!failed.empty()) {
        reporter.DeliveryMessage(Fill(kFtpPutFailedMessage, NameList(failed)));
        return false;
    }
    return true;
}

// Deletes files that earlier deliveries left in the folder, judged by name form and age. The age
// is the difference of two times given by the server, that of the file just put and that of the
// candidate, so the local clock plays no part. Trouble here ends or skips the work without a
// message and does not fail the delivery.
void SiteFtpDelivery::RemoveStale(platform::FtpSession& session, const std::string& folder,
                                  const std::string& reference) {
    // Every file of the two forms with its time; the machine listing where
    // the server knows it, else the names and a time for each candidate.
    struct Candidate {
        std::string name;
        std::optional<std::int64_t> modified;
    };
    std::vector<Candidate> candidates;
    std::optional<std::int64_t> now;
    std::vector<platform::FtpEntry> entries;
    const platform::FtpReply listed = session.List(folder, entries);
    if (listed.ok) {
        for (platform::FtpEntry& e : entries) {
            // Read before the next test, which may move the name out of the entry.
            if (e.name == reference) now = e.modified;
            if (e.kind == platform::FtpEntry::Kind::File && (IsUploadName(e.name) || IsLoaderName(e.name)))
                candidates.push_back({std::move(e.name), e.modified});
        }
    } else {
        if (listed.stopped || listed.ConnectionLost()) return;
        std::vector<std::string> names;
        // The plain listing gives no times, so each candidate is asked for its own further down.
        if (!session.Names(folder, names).ok) return;
        for (std::string& n : names)
            if (IsUploadName(n) || IsLoaderName(n)) candidates.push_back({std::move(n), std::nullopt});
    }
    if (!now) {
        std::int64_t seconds = 0;
        const platform::FtpReply r = session.ModifiedTime(folder, reference, seconds);
        if (!r.ok) return;  // no time to measure by: nothing is taken away
        now = seconds;
    }
    // The reference has the form of a candidate too; this set keeps it and the delivery's other
    // files from being deleted.
    const std::set<std::string> ours(begun_.begin(), begun_.end());
    for (Candidate& c : candidates) {
        if (ours.count(c.name) != 0) continue;
        if (!c.modified) {
            std::int64_t seconds = 0;
            const platform::FtpReply r = session.ModifiedTime(folder, c.name, seconds);
            if (r.stopped || r.ConnectionLost()) return;
            // A file whose time cannot be had is left alone, since its age is unknown.
            if (!r.ok) continue;
            c.modified = seconds;
        }
        // A file exactly kStaleSeconds older than the reference still stays.
        if (*now - *c.modified <= kStaleSeconds) continue;
        const platform::FtpReply r = session.Delete(folder, c.name);
        if (r.stopped || r.ConnectionLost()) return;
        if (r.ok) ++staleRemoved_;
    }
}

// Puts each staged folder under "Image/" with its own name. Pictures keep their names and are not
// entered in begun_, so DeleteUploadedFiles leaves them on the server. One folder's trouble makes
// the result false but does not keep the others from going up; only a lost connection or a stop
// ends the pass early.
bool SiteFtpDelivery::UploadPictures(const PreparedRun& run, RunReporter& reporter) {
    if (run.stop.stop_requested()) return true;
    const FtpTarget target = TargetOf(run.settings);
    platform::FtpSession session(target.endpoint, run.stop);
    if (!Open(target, session, reporter)) return run.stop.stop_requested();

    const std::string imageFolder = target.folder + "Image/";
    bool ok = true;
    std::vector<std::string> failed;
    for (const platform::FolderEntry& folder : Entries(run.stagingFolder)) {
        if (folder.kind != platform::FolderEntry::Kind::Folder) continue;
        std::vector<std::string> pictures;
        try {
            for (const platform::FolderEntry& e : platform::ListFolderEntriesSorted(run.stagingFolder / folder.name))
                if (e.kind == platform::FolderEntry::Kind::File) pictures.push_back(e.name);
        } catch (const std::exception&) {
            continue;  // a folder that cannot be listed is left out
        }
        // Entered only when there is a staged folder, so a run without pictures does not report a
        // missing "Image/".
        const platform::FtpReply image = session.EnterFolder(imageFolder);
        if (image.stopped) return true;
        if (!image.ok) {
            if (image.ConnectionLost()) {
                reporter.DeliveryMessage(LostMessage(target, pictures));
                return false;
            }
            reporter.DeliveryMessage(Fill(kFtpFolderMissingMessage, imageFolder));
            ok = false;
            continue;
        }
        const std::string remoteFolder = imageFolder + folder.name + "/";
        // Tried before making it, because the folder is often there from an earlier run and making
        // it again would be refused.
        platform::FtpReply inside = session.EnterFolder(remoteFolder);
        if (!inside.ok && !inside.ConnectionLost() && !inside.stopped) {
            inside = session.MakeFolder(imageFolder, folder.name);
            // Another delivery to the store may have made it meanwhile:
            // whether it can be entered decides.
            if (!inside.ConnectionLost() && !inside.stopped) inside = session.EnterFolder(remoteFolder);
        }
        // Asked before ok, as a stopped reply is not ok either and would be reported as a failure.
        if (inside.stopped) return true;
        if (!inside.ok) {
            if (inside.ConnectionLost()) {
                reporter.DeliveryMessage(LostMessage(target, pictures));
                return false;
            }
            reporter.DeliveryMessage(Fill(kFtpFolderNotCreatedMessage, imageFolder + folder.name));
            ok = false;
            continue;
        }
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            Step(reporter);
            if (run.stop.stop_requested()) return true;
            const platform::FtpReply put =
                session.Put(remoteFolder, pictures[i], run.stagingFolder / folder.name / pictures[i]);
            if (put.stopped) return true;
            if (put.ok) {
                ++copied_;
                continue;
            }
            if (put.ConnectionLost()) {
                reporter.DeliveryMessage(LostMessage(
                    target, std::vector<std::string>(pictures.begin() + static_cast<std::ptrdiff_t>(i), pictures.end())));
                return false;
            }
            // Gathered over all folders, so refused pictures give one message at the end.
            failed.push_back(pictures[i]);
        }
    }
    if (!failed.empty()) {
        reporter.DeliveryMessage(Fill(kFtpPutFailedMessage, NameList(failed)));
        return false;
    }
    return ok;
}

void SiteFtpDelivery::RunSiteLoader(const PreparedRun& run, const std::vector<std::string>& uploadedFiles,
                                    RunReporter& reporter) {
    const KestrelSettings& s = run.settings;
    const bool interactive = run.mode == RunMode::Interactive;
    // The loader, "tree.sql" and "upload_0.sql" (which creates the picture
    // table) lead the record and keep their places.
    std::size_t keepFirst = 0;
    // Counts the leading files that must keep their places. The record holds server names, so each
    // is turned back into its local name first. For the loader, "tree.sql", "upload_0.sql" and
    // "upload_1.sql" the count stops at 3. This works because SqlUploadOrder puts these files in
    // front.
    while (keepFirst < uploadedFiles.size()) {
        const auto local = localOf_.find(uploadedFiles[keepFirst]);
        const std::string& name = local != localOf_.end() ? local->second : uploadedFiles[keepFirst];
        if (!IsScript(name) && name != "tree.sql" && name != "upload_0.sql") break;
        ++keepFirst;
    }
    std::random_device seed;
    std::mt19937 rng(seed());
    const std::vector<std::string> order =
        LoaderCallOrder(uploadedFiles, keepFirst, interactive && s.SortYMLFiles, rng);

    platform::NetOptions options;
    options.agent = std::string(kWizardAgent);
    options.allowFtp = false;
    options.noCache = false;
    options.maxRedirects = 5;  // within the site: a site that moved to https still answers
    options.maxBytes = kReplyLimit;
    options.connectTimeoutSeconds = loaderConnectSeconds;
    options.stallTimeoutSeconds = loaderStallSeconds;
    options.stop = run.stop;
    const std::string address = LoaderAddress(s.Site, loaderName_);

    std::string failures;
    for (std::size_t i = 0; i < order.size(); ++i) {
        // The script is in the record because it was uploaded too, but it is the one being called,
        // not a file to run.
        if (IsScript(order[i])) continue;
        if (run.stop.stop_requested()) return;
        std::string body;
        const platform::NetResult r =
            platform::HttpPostForm(address, options, {{"files", order[i]}, {"key", key_, true}}, body);
        // A stop leaves at once, and the failures gathered so far are not reported.
        if (r.stopped) return;
        std::string reason;
        bool stopCalling = false;
        if (r.redirectRefused) {
            // Every call would go the same way; the key never goes there.
            reason = Fill(kLoaderRedirectedAnswer, r.redirectTarget);
            stopCalling = true;
        } else if (!r.ok) {
            reason = std::string(kLoaderNoAnswer);
        } else if (r.status != 200) {
            reason = std::string(kLoaderStatusAnswer) + std::to_string(r.status);
        } else {
            // A UTF-8 byte order mark in front would keep the first line from being equal to
            // "Done".
            if (body.starts_with("\xEF\xBB\xBF")) body.erase(0, 3);
            // Only the first line counts. Without a line break find_first_of gives npos and substr
            // takes the whole body.
            const std::string line = platform::Trim(body.substr(0, body.find_first_of("\r\n")));
            if (line.empty()) {
                reason = std::string(kLoaderEmptyAnswer);
            } else if (line != "Done") {
                // Any other line is taken as the loader's own error text. It is cut before the
                // conversion: CP1251 has one byte for each character, so the cut cannot split one.
                reason = platform::FromCp1251(line.substr(0, kReplyShown));
            }
        }
        if (reason.empty()) continue;
        if (!failures.empty()) failures += "\r\n";
        // The number is the place in the call order, with the skipped loader counted: when it
        // leads, the first SQL file is 2.
        failures += std::string(kLoaderFailureLine) + std::to_string(i + 1) + ": " + reason;
        if (stopCalling) break;
    }
    if (failures.empty()) return;
    failed_ = true;
    reporter.LoaderFailed(failures);
}

void SiteFtpDelivery::DeleteUploadedFiles(const PreparedRun& run, const std::vector<std::string>&,
                                          RunReporter& reporter) {
    // Every name this delivery began to put, and only those: the loader
    // removed the files it ran, a cut-off put left part of one.
    const std::vector<std::string> names = begun_;
    if (names.empty()) return;

    const FtpTarget target = TargetOf(run.settings);
    // The delete runs also when the run stops: nothing of it may stay.
    platform::FtpSession session(target.endpoint);
    if (!Open(target, session, reporter)) {
        // begun_ stays as it was, so a later call can try the same names again.
        failed_ = true;
        return;
    }
    const std::string remoteFolder = target.folder + "Files/";
    std::vector<std::string> failed;
    std::vector<std::string> refused;  // the server refused: gone already, or kept?
    if (!session.EnterFolder(remoteFolder).ok) {
        // Without the folder no delete can be tried, so every name counts as still there.
        failed = names;
    } else {
        for (std::size_t i = 0; i < names.size(); ++i) {
            const platform::FtpReply r = session.Delete(remoteFolder, names[i]);
            if (r.ok) continue;
            if (r.ConnectionLost()) {
                // This name and all after it count as left, since the connection is gone.
                failed.insert(failed.end(), names.begin() + static_cast<std::ptrdiff_t>(i), names.end());
                break;
            }
            refused.push_back(names[i]);
        }
    }
    if (!refused.empty()) {
        std::vector<std::string> present;
        // failed is empty here only if the connection held, so the server can be asked for its
        // list. If "a" and "b" were refused and the list has only "b", then only "b" is a failure;
        // "a" was gone already.
        if (failed.empty() && session.Names(remoteFolder, present).ok) {
            const std::set<std::string> there(present.begin(), present.end());
            for (const std::string& n : refused)
                if (there.count(n) != 0) failed.push_back(n);
        } else {
            // With no list to check against, the refused files are taken to be still there.
            failed.insert(failed.end(), refused.begin(), refused.end());
        }
    }
    begun_.clear();
    if (failed.empty()) return;
    // Rebuilds begun_ from the failures in the order of the puts, so that a second call deletes
    // just those and the message names them in that order.
    const std::set<std::string> left(failed.begin(), failed.end());
    for (const std::string& n : names)
        if (left.count(n) != 0) begun_.push_back(n);  // what is still there, in order
    failed = begun_;
    failed_ = true;
    reporter.DeliveryMessage(Fill(kFtpDeleteFailedMessage, NameList(failed)));
}

}  // namespace kestrel
