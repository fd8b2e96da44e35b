/*
 * Drives one libcurl easy handle as an FTP client and turns listings and times from the server
 * into plain values. A public command sets its own options on the handle, builds a URL with
 * FolderUrl and hands it to Run, which performs the transfer, fills an FtpReply and calls Reset so
 * nothing leaks into the next command. Listing bytes arrive through OnListing into listing_, which
 * List and Names then cut into lines and parse. Names are UTF-8 inside the program and
 * Windows-1251 on the wire, so they are converted at the edges. The handle, postQuote_ and
 * listing_ are shared by the commands, so one session serves one command at a time.
 */
#include "platform/net/ftp_session.h"

#include <cstdio>
#include <ctime>
#include <system_error>
#include <utility>

#include "platform/text/cp1251.h"
#include "platform/net/http_client.h"
#include "platform/text/text.h"
#include "platform/files/atomic_file.h"

namespace platform {

namespace {

// Characters such as "@", "/" and "%" are left out, so a host accepted by ParseFtpAddress cannot
// bring a user part or a path into the URL built from it.
bool HostChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

bool Ipv6Char(char c) {
    return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9') || c == ':' || c == '.';
}

// The length limit keeps value at 99999 or less, so the sum cannot overflow before the range
// check. "65536" passes the length test and fails the range test. port is written only on success,
// which lets the caller preset a default.
bool ParsePort(std::string_view text, int& port) {
    if (text.empty() || text.size() > 5) return false;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535) return false;
    port = value;
    return true;
}

// Percent-encodes the Windows-1251 form of one path part.
std::string EncodePart(std::string_view utf8) { return PercentEncode(ToCp1251(utf8)); }

// A name that can stand in one FTP command: no control characters, no "/".
bool CommandSafe(std::string_view name) {
    // "." and ".." would point at a folder itself instead of an entry in it. A line end inside a
    // name would finish the MKD or DELE command early and start another one.
    if (name.empty() || name == "." || name == "..") return false;
    // The cast is needed where char is signed: the UTF-8 bytes of a Cyrillic name would be
    // negative there, compare below 0x20 and get the name refused.
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == '/' || c == 0x7f) return false;
    return true;
}

void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
    if (what.empty()) return;
    // The search goes on behind the inserted text, so the loop ends even when `with` contains
    // `what`.
    for (std::size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + with.size()))
        text.replace(pos, what.size(), with);
}

// "YYYYMMDDHHMMSS", optionally with a fraction, as the time in seconds since
// 1970 that it names in universal time.
std::optional<std::int64_t> ParseFtpTime(std::string_view text) {
    if (text.size() < 14) return std::nullopt;
    int v[6] = {};
    const int widths[6] = {4, 2, 2, 2, 2, 2};
    std::size_t at = 0;
    // Reads the six fields in order with one running position. "20240131120000.5" gives 2024, 1,
    // 31, 12, 0, 0 and leaves at on the ".", at index 14.
    for (int i = 0; i < 6; ++i) {
        for (int k = 0; k < widths[i]; ++k, ++at) {
            const char c = text[at];
            if (c < '0' || c > '9') return std::nullopt;
            v[i] = v[i] * 10 + (c - '0');
        }
    }
    if (at < text.size() && text[at] != '.') return std::nullopt;
    // Second 60 is let through for a leap second. The day is checked against 31 whatever the
    // month; timegm carries an excess over, so 31 April becomes 1 May.
    if (v[1] < 1 || v[1] > 12 || v[2] < 1 || v[2] > 31 || v[3] > 23 || v[4] > 59 || v[5] > 60) return std::nullopt;
    std::tm tm{};
    tm.tm_year = v[0] - 1900;
    tm.tm_mon = v[1] - 1;
    tm.tm_mday = v[2];
    tm.tm_hour = v[3];
    tm.tm_min = v[4];
    tm.tm_sec = v[5];
    // timegm reads the fields as universal time. mktime would shift the result by the local time
    // zone.
    return static_cast<std::int64_t>(::timegm(&tm));
}

// One line of a machine listing: "fact=value;fact=value; name".
bool ParseMlsdLine(std::string_view line, FtpEntry& entry) {
    // Only the first space separates facts from name, so "type=file; my file.sql" yields the name
    // "my file.sql" with its own space kept.
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos || space + 1 >= line.size()) return false;
    // Starts from a blank entry, so a line without a type stays Kind::Other and one without a time
    // has no modified value.
    entry = FtpEntry{};
    entry.name = FromCp1251(line.substr(space + 1));
    std::string_view facts = line.substr(0, space);
    while (!facts.empty()) {
        const std::size_t semi = facts.find(';');
        // On the last fact without a ";" semi is npos, and substr then takes all that remains.
        const std::string_view fact = facts.substr(0, semi);
        facts = semi == std::string_view::npos ? std::string_view() : facts.substr(semi + 1);
        const std::size_t eq = fact.find('=');
        if (eq == std::string_view::npos) continue;
        // Fact names and type values are compared in lower case, so "Type=File" is read like
        // "type=file".
        const std::string name = AsciiLower(fact.substr(0, eq));
        const std::string_view value = fact.substr(eq + 1);
        if (name == "type") {
            const std::string type = AsciiLower(value);
            if (type == "file")
                entry.kind = FtpEntry::Kind::File;
            else if (type == "dir" || type == "cdir" || type == "pdir")
                entry.kind = FtpEntry::Kind::Folder;
        } else if (name == "modify") {
            // An unreadable time leaves modified empty; the entry itself is kept.
            entry.modified = ParseFtpTime(value);
        }
    }
    return true;
}

// The lines of a listing, without their line ends; blank lines left out.
std::vector<std::string_view> ListingLines(std::string_view text) {
    // The views point into the caller's text, so that text must stay unchanged while they are in
    // use. List and Names therefore clear listing_ only after their loops.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without a line end is still taken; start then becomes size + 1 and the loop
        // stops.
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Builds the answer for a command that ends without a transfer: ok stays false and reply stays 0.
FtpReply Refused(CURLcode code, std::string error) {
    FtpReply r;
    r.code = code;
    r.error = std::move(error);
    return r;
}

}  // namespace

// Accepts "[v6]", "[v6]:port", "host" and "host:port". host and port are assigned only at the very
// end, so a refused text leaves the caller's values as they were.
bool ParseFtpAddress(std::string_view text, std::string& host, int& port) {
    std::string_view t = TrimView(text);
    int p = 21;
    std::string_view h;
    if (!t.empty() && t.front() == '[') {
        const std::size_t close = t.find(']');
        // A close below 2 means "[]", brackets with nothing between them.
        if (close == std::string_view::npos || close < 2) return false;
        // The brackets stay part of the host, because a URL needs them to tell the colons of the
        // address from the one before the port.
        h = t.substr(0, close + 1);
        for (const char c : h.substr(1, h.size() - 2))
            if (!Ipv6Char(c)) return false;
        const std::string_view rest = t.substr(close + 1);
        if (!rest.empty() && (rest.front() != ':' || !ParsePort(rest.substr(1), p))) return false;
    } else {
        // The first colon starts the port. "user:pw@host" therefore fails on the port text
        // "pw@host", and an IPv6 address without brackets such as "::1" fails on ":1".
        const std::size_t colon = t.find(':');
        h = t.substr(0, colon);
        if (colon != std::string_view::npos && !ParsePort(t.substr(colon + 1), p)) return false;
        if (h.empty() || h.front() == '-' || h.front() == '.') return false;
        for (const char c : h)
            if (!HostChar(c)) return false;
    }
    host = std::string(h);
    port = p;
    return true;
}

bool FtpReply::LoginRefused() const { return !ok && (code == CURLE_LOGIN_DENIED || reply == 530); }

bool FtpReply::ConnectionLost() const {
    if (ok) return false;
    // The listed codes mean that one command or the local file failed while the session can go on.
    // Whatever is not listed counts as lost, including timeouts, a refused login, a stop and a
    // listing over the limit. A new error code produced by a command has to be added here if the
    // caller may carry on after it.
    switch (code) {
        case CURLE_REMOTE_ACCESS_DENIED:   // a folder that cannot be entered
        case CURLE_UPLOAD_FAILED:          // a put refused
        case CURLE_QUOTE_ERROR:            // a delete or folder creation refused
        case CURLE_REMOTE_FILE_NOT_FOUND:
        case CURLE_FTP_COULDNT_RETR_FILE:  // a listing refused
        case CURLE_REMOTE_DISK_FULL:
        case CURLE_READ_ERROR:             // the local file
        case CURLE_FILE_COULDNT_READ_FILE:
        case CURLE_URL_MALFORMAT:
            return false;
        default:
            return true;
    }
}

// Prepares the handle without contacting the server; the first command does that. A failure is
// kept in setupError_, which the commands report, since a constructor returns no reply. libcurl
// holds pointers to this object and to errorBuffer_, so the session must stay at one address, and
// the deleted copy operations ensure that. The single-CWD method sends a whole folder path in one
// command.
FtpSession::FtpSession(FtpEndpoint endpoint, std::stop_token stop)
    : endpoint_(std::move(endpoint)), stop_(std::move(stop)) {
    InitNetwork();
    base_ = "ftp://" + endpoint_.host + ":" + std::to_string(endpoint_.port) + "/";
    curl_ = curl_easy_init();
    if (curl_ == nullptr) {
        setupError_ = "the network session could not be opened";
        return;
    }
    // Every option that keeps the exchange safe must take, or nothing is sent.
    bool ok = true;
    // Once one option fails, ok stays false through the later calls, and Run then refuses every
    // command.
    auto set = [&ok](CURLcode rc) { ok = ok && rc == CURLE_OK; };
    set(curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "ftp"));
    set(curl_easy_setopt(curl_, CURLOPT_REDIR_PROTOCOLS_STR, "ftp"));
    set(curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L));
    set(curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, errorBuffer_));
    set(curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT, endpoint_.connectTimeoutSeconds));
    set(curl_easy_setopt(curl_, CURLOPT_SERVER_RESPONSE_TIMEOUT, endpoint_.stallTimeoutSeconds));
    set(curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, 1L));
    set(curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, endpoint_.stallTimeoutSeconds));
    set(curl_easy_setopt(curl_, CURLOPT_USERNAME, endpoint_.user.c_str()));
    set(curl_easy_setopt(curl_, CURLOPT_PASSWORD, endpoint_.password.c_str()));
    set(curl_easy_setopt(curl_, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD)));
    set(curl_easy_setopt(curl_, CURLOPT_FTP_CREATE_MISSING_DIRS, static_cast<long>(CURLFTP_CREATE_DIR_NONE)));
    set(curl_easy_setopt(curl_, CURLOPT_TRANSFERTEXT, 0L));
    // Active mode lets the server connect back to the address the control
    // connection came from.
    if (!endpoint_.passive) set(curl_easy_setopt(curl_, CURLOPT_FTPPORT, "-"));
    if (!endpoint_.agent.empty()) set(curl_easy_setopt(curl_, CURLOPT_USERAGENT, endpoint_.agent.c_str()));
    set(curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &FtpSession::OnListing));
    set(curl_easy_setopt(curl_, CURLOPT_WRITEDATA, this));
    set(curl_easy_setopt(curl_, CURLOPT_DEBUGFUNCTION, &FtpSession::OnDebug));
    set(curl_easy_setopt(curl_, CURLOPT_DEBUGDATA, this));
    // Without a usable stop token the progress callback is not installed, and a command ends only
    // by itself or by its timeouts.
    if (stop_.stop_possible()) {
        set(curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, &FtpSession::OnProgress));
        set(curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, this));
        set(curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L));
    }
    if (!ok) setupError_ = "the network session could not be set up";
}

// A nonzero result makes libcurl abort with CURLE_ABORTED_BY_CALLBACK, which Run reports as
// stopped. libcurl also calls this while no data moves, so a silent server can be interrupted.
int FtpSession::OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<FtpSession*>(self)->stop_.stop_requested() ? 1 : 0;
}

std::size_t FtpSession::OnListing(char* data, std::size_t size, std::size_t count, void* self) {
    auto* session = static_cast<FtpSession*>(self);
    const std::size_t bytes = size * count;
    // The size is tested before appending, so listing_ never grows past kListingLimit. Returning
    // fewer bytes than were delivered makes libcurl fail the transfer with a write error.
    if (session->listing_.size() + bytes > kListingLimit) return 0;  // ends the transfer
    session->listing_.append(data, bytes);
    return bytes;
}

FtpSession::~FtpSession() {
    // The handle goes first because it may still refer to the postQuote_ list. Freeing a null list
    // does nothing.
    if (curl_ != nullptr) curl_easy_cleanup(curl_);
    curl_slist_free_all(postQuote_);
}

void FtpSession::RecordCommands(bool on) {
    record_ = on;
    // libcurl calls OnDebug only in verbose mode, so the flag alone would record nothing.
    if (curl_ != nullptr) curl_easy_setopt(curl_, CURLOPT_VERBOSE, on ? 1L : 0L);
}

// Of all the debug data only outgoing commands are kept, without their line ends. The argument of
// PASS is masked before the line is stored.
int FtpSession::OnDebug(CURL*, curl_infotype type, char* data, std::size_t size, void* self) {
    auto* session = static_cast<FtpSession*>(self);
    if (type != CURLINFO_HEADER_OUT || !session->record_) return 0;
    std::string line = Trim(std::string_view(data, size));
    if (line.starts_with("PASS")) line = "PASS ***";
    session->commands_.push_back(std::move(line));
    return 0;
}

// Turns a folder path into a URL that ends in "/", which makes libcurl treat it as a folder.
// "/x//y" becomes base_ + "%2Fx/y/": the encoded slash keeps the path at the root and empty parts
// are dropped. An empty folder gives base_ alone, the login's home folder.
std::string FtpSession::FolderUrl(std::string_view folder) const {
    std::string url = base_;
    // A folder written from the root stays there ("/x/" is not "x/").
    if (!folder.empty() && folder.front() == '/') url += "%2F";
    std::size_t start = 0;
    while (start <= folder.size()) {
        std::size_t end = folder.find('/', start);
        if (end == std::string_view::npos) end = folder.size();
        const std::string_view part = folder.substr(start, end - start);
        if (!part.empty()) url += EncodePart(part) + "/";
        start = end + 1;
    }
    return url;
}

// Options stay on a libcurl handle from one transfer to the next. Without this step a listing
// after Delete would send DELE again, and READDATA would keep pointing at a file that Put has
// already closed. An option newly set by a command must be undone here too.
void FtpSession::Reset() {
    curl_easy_setopt(curl_, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(curl_, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(curl_, CURLOPT_READDATA, nullptr);
    curl_easy_setopt(curl_, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(-1));
    curl_easy_setopt(curl_, CURLOPT_POSTQUOTE, nullptr);
    curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(curl_, CURLOPT_DIRLISTONLY, 0L);
    curl_easy_setopt(curl_, CURLOPT_FILETIME, 0L);
    // The list is freed only after CURLOPT_POSTQUOTE was cleared above, as libcurl uses the
    // caller's list and does not copy it.
    curl_slist_free_all(postQuote_);
    postQuote_ = nullptr;
}

// Performs the command whose options the caller has just set. Reset changes options but not the
// results of the transfer, so ModifiedTime can still ask for the file time afterwards.
FtpReply FtpSession::Run(const std::string& url) {
    FtpReply r;
    if (!setupError_.empty()) return Refused(CURLE_FAILED_INIT, setupError_);
    // The caller's options are already on the handle, so they are cleared even though nothing is
    // sent.
    if (stop_.stop_requested()) {
        Reset();
        r = Refused(CURLE_ABORTED_BY_CALLBACK, "stopped");
        r.stopped = true;
        return r;
    }
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    // libcurl may fail without writing a message; an emptied buffer keeps an earlier command's
    // text from being reported and lets curl_easy_strerror step in.
    errorBuffer_[0] = '\0';
    listing_.clear();
    r.code = curl_easy_perform(curl_);
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &r.reply);
    r.ok = r.code == CURLE_OK;
    r.stopped = r.code == CURLE_ABORTED_BY_CALLBACK && stop_.stop_requested();
    if (!r.ok) {
        std::string text = errorBuffer_[0] != '\0' ? std::string(errorBuffer_) : curl_easy_strerror(r.code);
        if (endpoint_.password.size() >= 3) ReplaceAll(text, endpoint_.password, "***");
        r.error = Trim(text);
    }
    Reset();
    return r;
}

FtpReply FtpSession::Connect() {
    if (curl_ == nullptr) return Refused(CURLE_FAILED_INIT, setupError_);
    // With no body requested, libcurl logs in and transfers nothing.
    curl_easy_setopt(curl_, CURLOPT_NOBODY, 1L);
    return Run(base_);
}

FtpReply FtpSession::EnterFolder(std::string_view folder) {
    if (curl_ == nullptr) return Refused(CURLE_FAILED_INIT, setupError_);
    // Suppresses the listing that a folder URL would otherwise fetch, leaving just the change of
    // folder.
    curl_easy_setopt(curl_, CURLOPT_NOBODY, 1L);
    return Run(FolderUrl(folder));
}

FtpReply FtpSession::MakeFolder(std::string_view parent, std::string_view name) {
    if (curl_ == nullptr) return Refused(CURLE_FAILED_INIT, setupError_);
    if (!CommandSafe(name)) return Refused(CURLE_URL_MALFORMAT, "bad folder name");
    // Post-quote commands run after the change to the parent folder, so the bare name is enough,
    // and MKD is not sent if the parent cannot be entered. The name is converted but not
    // percent-encoded, because it goes into a command and not a URL. Reset frees the list.
    postQuote_ = curl_slist_append(nullptr, ("MKD " + ToCp1251(name)).c_str());
    curl_easy_setopt(curl_, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(curl_, CURLOPT_POSTQUOTE, postQuote_);
    return Run(FolderUrl(parent));
}

FtpReply FtpSession::Delete(std::string_view folder, std::string_view name) {
    if (curl_ == nullptr) return Refused(CURLE_FAILED_INIT, setupError_);
    if (!CommandSafe(name)) return Refused(CURLE_URL_MALFORMAT, "bad file name");
    // Works like MakeFolder: libcurl enters the folder first, then sends "DELE name" relative to
    // it.
    postQuote_ = curl_slist_append(nullptr, ("DELE " + ToCp1251(name)).c_str());
    curl_easy_setopt(curl_, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(curl_, CURLOPT_POSTQUOTE, postQuote_);
    return Run(FolderUrl(folder));
}

FtpReply FtpSession::Put(std::string_view folder, std::string_view name, const std::filesystem::path& local) {
    if (curl_ == nullptr) return Refused(CURLE_FAILED_INIT, setupError_);
    if (!CommandSafe(name)) return Refused(CURLE_URL_MALFORMAT, "bad file name");
    std::error_code ec;
    // The error_code form does not throw, so a missing local file becomes an ordinary refusal
    // before the server is contacted.
    const auto size = std::filesystem::file_size(local, ec);
    if (ec) return Refused(CURLE_FILE_COULDNT_READ_FILE, ec.message());
    // file must stay open until Run returns, since libcurl reads from it during the transfer.
    const InputStream file = OpenForReading(local);
    if (!file) return Refused(CURLE_FILE_COULDNT_READ_FILE, "cannot open " + local.string());
    curl_easy_setopt(curl_, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl_, CURLOPT_READDATA, file.get());
    // A null read function selects libcurl's default, which reads READDATA with fread.
    curl_easy_setopt(curl_, CURLOPT_READFUNCTION, nullptr);
    curl_easy_setopt(curl_, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    // No slash follows the last part, so libcurl takes it as the name of the file to store.
    return Run(FolderUrl(folder) + EncodePart(name));
}

FtpReply FtpSession::List(std::string_view folder, std::vector<FtpEntry>& entries) {
    entries.clear();
    if (curl_ == nullptr) return Refused(CURLE_FAILED_INIT, setupError_);
    // Replaces the LIST that libcurl sends for a folder URL; the answer still arrives through
    // OnListing.
    curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, "MLSD");
    FtpReply r = Run(FolderUrl(folder));
    if (!r.ok) return r;
    for (const std::string_view line : ListingLines(listing_)) {
        FtpEntry entry;
        // A line that does not parse is skipped and the rest of the listing is still used.
        if (!ParseMlsdLine(line, entry)) continue;
        if (entry.name == "." || entry.name == "..") continue;
        entries.push_back(std::move(entry));
    }
    listing_.clear();
    return r;
}

FtpReply FtpSession::Names(std::string_view folder, std::vector<std::string>& names) {
    names.clear();
    if (curl_ == nullptr) return Refused(CURLE_FAILED_INIT, setupError_);
    curl_easy_setopt(curl_, CURLOPT_DIRLISTONLY, 1L);
    FtpReply r = Run(FolderUrl(folder));
    if (!r.ok) return r;
    for (std::string_view line : ListingLines(listing_)) {
        // Some servers answer with the folder in front of each name.
        const std::size_t slash = line.rfind('/');
        // "UserFiles/Files/a.sql" is cut to "a.sql". A line that ends in "/" becomes empty and is
        // dropped below.
        if (slash != std::string_view::npos) line.remove_prefix(slash + 1);
        if (line.empty() || line == "." || line == "..") continue;
        names.push_back(FromCp1251(line));
    }
    listing_.clear();
    return r;
}

// Asks for the file's time without fetching its content. seconds is written only on success.
FtpReply FtpSession::ModifiedTime(std::string_view folder, std::string_view name, std::int64_t& seconds) {
    if (curl_ == nullptr) return Refused(CURLE_FAILED_INIT, setupError_);
    if (!CommandSafe(name)) return Refused(CURLE_URL_MALFORMAT, "bad file name");
    curl_easy_setopt(curl_, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(curl_, CURLOPT_FILETIME, 1L);
    FtpReply r = Run(FolderUrl(folder) + EncodePart(name));
    if (!r.ok) return r;
    curl_off_t time = -1;
    // libcurl gives -1 when the time is unknown, so a command that succeeded can still lack a
    // time.
    if (curl_easy_getinfo(curl_, CURLINFO_FILETIME_T, &time) != CURLE_OK || time < 0) {
        r.ok = false;
        // This code is among those ConnectionLost does not count as lost, so the caller can go on
        // using the session.
        r.code = CURLE_FTP_COULDNT_RETR_FILE;
        r.error = "the server gave no time";
        return r;
    }
    seconds = static_cast<std::int64_t>(time);
    return r;
}

}  // namespace platform
