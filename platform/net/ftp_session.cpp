#include "platform/net/ftp_session.h"

#include <cstdio>
#include <system_error>
#include <utility>

#include "platform/text/cp1251.h"
#include "platform/net/http_client.h"
#include "platform/text/text.h"
#include "platform/files/atomic_file.h"

namespace platform {

namespace {

bool HostChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

bool Ipv6Char(char c) {
    return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9') || c == ':' || c == '.';
}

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
std::string EncodePart(std::string_view utf8) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    for (const char ch : ToCp1251(utf8)) {
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// A name that can stand in one FTP command: no control characters, no "/".
bool CommandSafe(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == '/' || c == 0x7f) return false;
    return true;
}

void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
    if (what.empty()) return;
    for (std::size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + with.size()))
        text.replace(pos, what.size(), with);
}

FtpReply Refused(CURLcode code, std::string error) {
    FtpReply r;
    r.code = code;
    r.error = std::move(error);
    return r;
}

}  // namespace

bool ParseFtpAddress(std::string_view text, std::string& host, int& port) {
    std::string_view t = TrimView(text);
    int p = 21;
    std::string_view h;
    if (!t.empty() && t.front() == '[') {
        const std::size_t close = t.find(']');
        if (close == std::string_view::npos || close < 2) return false;
        h = t.substr(0, close + 1);
        for (const char c : h.substr(1, h.size() - 2))
            if (!Ipv6Char(c)) return false;
        const std::string_view rest = t.substr(close + 1);
        if (!rest.empty() && (rest.front() != ':' || !ParsePort(rest.substr(1), p))) return false;
    } else {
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

bool FtpReply::ConnectionLost() const {
    if (ok) return false;
    switch (code) {
        case CURLE_REMOTE_ACCESS_DENIED:   // a folder that cannot be entered
        case CURLE_UPLOAD_FAILED:          // a put refused
        case CURLE_QUOTE_ERROR:            // a delete or folder creation refused
        case CURLE_REMOTE_FILE_NOT_FOUND:
        case CURLE_REMOTE_DISK_FULL:
        case CURLE_READ_ERROR:             // the local file
        case CURLE_FILE_COULDNT_READ_FILE:
        case CURLE_URL_MALFORMAT:
            return false;
        default:
            return true;
    }
}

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
    set(curl_easy_setopt(curl_, CURLOPT_DEBUGFUNCTION, &FtpSession::OnDebug));
    set(curl_easy_setopt(curl_, CURLOPT_DEBUGDATA, this));
    if (stop_.stop_possible()) {
        set(curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, &FtpSession::OnProgress));
        set(curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, this));
        set(curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L));
    }
    if (!ok) setupError_ = "the network session could not be set up";
}

int FtpSession::OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<FtpSession*>(self)->stop_.stop_requested() ? 1 : 0;
}

FtpSession::~FtpSession() {
    if (curl_ != nullptr) curl_easy_cleanup(curl_);
    curl_slist_free_all(postQuote_);
}

void FtpSession::RecordCommands(bool on) {
    record_ = on;
    if (curl_ != nullptr) curl_easy_setopt(curl_, CURLOPT_VERBOSE, on ? 1L : 0L);
}

int FtpSession::OnDebug(CURL*, curl_infotype type, char* data, std::size_t size, void* self) {
    auto* session = static_cast<FtpSession*>(self);
    if (type != CURLINFO_HEADER_OUT || !session->record_) return 0;
    std::string line = Trim(std::string_view(data, size));
    if (line.starts_with("PASS")) line = "PASS ***";
    session->commands_.push_back(std::move(line));
    return 0;
}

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

void FtpSession::Reset() {
    curl_easy_setopt(curl_, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(curl_, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(curl_, CURLOPT_READDATA, nullptr);
    curl_easy_setopt(curl_, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(-1));
    curl_easy_setopt(curl_, CURLOPT_POSTQUOTE, nullptr);
    curl_slist_free_all(postQuote_);
    postQuote_ = nullptr;
}

FtpReply FtpSession::Run(const std::string& url) {
    FtpReply r;
    if (!setupError_.empty()) return Refused(CURLE_FAILED_INIT, setupError_);
    if (stop_.stop_requested()) {
        Reset();
        r = Refused(CURLE_ABORTED_BY_CALLBACK, "stopped");
        r.stopped = true;
        return r;
    }
    curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
    errorBuffer_[0] = '\0';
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
    curl_easy_setopt(curl_, CURLOPT_NOBODY, 1L);
    return Run(base_);
}

FtpReply FtpSession::EnterFolder(std::string_view folder) {
    if (curl_ == nullptr) return Refused(CURLE_FAILED_INIT, setupError_);
    curl_easy_setopt(curl_, CURLOPT_NOBODY, 1L);
    return Run(FolderUrl(folder));
}

FtpReply FtpSession::MakeFolder(std::string_view parent, std::string_view name) {
    if (curl_ == nullptr) return Refused(CURLE_FAILED_INIT, setupError_);
    if (!CommandSafe(name)) return Refused(CURLE_URL_MALFORMAT, "bad folder name");
    postQuote_ = curl_slist_append(nullptr, ("MKD " + ToCp1251(name)).c_str());
    curl_easy_setopt(curl_, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(curl_, CURLOPT_POSTQUOTE, postQuote_);
    return Run(FolderUrl(parent));
}

FtpReply FtpSession::Delete(std::string_view folder, std::string_view name) {
    if (curl_ == nullptr) return Refused(CURLE_FAILED_INIT, setupError_);
    if (!CommandSafe(name)) return Refused(CURLE_URL_MALFORMAT, "bad file name");
    postQuote_ = curl_slist_append(nullptr, ("DELE " + ToCp1251(name)).c_str());
    curl_easy_setopt(curl_, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(curl_, CURLOPT_POSTQUOTE, postQuote_);
    return Run(FolderUrl(folder));
}

FtpReply FtpSession::Put(std::string_view folder, std::string_view name, const std::filesystem::path& local) {
    if (curl_ == nullptr) return Refused(CURLE_FAILED_INIT, setupError_);
    if (!CommandSafe(name)) return Refused(CURLE_URL_MALFORMAT, "bad file name");
    std::error_code ec;
    const auto size = std::filesystem::file_size(local, ec);
    if (ec) return Refused(CURLE_FILE_COULDNT_READ_FILE, ec.message());
    const InputStream file = OpenForReading(local);
    if (!file) return Refused(CURLE_FILE_COULDNT_READ_FILE, "cannot open " + local.string());
    curl_easy_setopt(curl_, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl_, CURLOPT_READDATA, file.get());
    curl_easy_setopt(curl_, CURLOPT_READFUNCTION, nullptr);
    curl_easy_setopt(curl_, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    return Run(FolderUrl(folder) + EncodePart(name));
}

}  // namespace platform
