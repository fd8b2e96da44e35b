// One FTP control connection over libcurl, kept for a series of commands: the
// login once, then folder changes, folder creation, binary uploads and deletes.
// libcurl sends a change of folder only when a command needs another folder
// than the one the connection is in. The password travels in libcurl's login
// options, never in a URL, and never reaches an error text.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Where to connect. The host is a name, an IPv4 address or an IPv6 address in
// brackets.
struct FtpEndpoint {
    std::string host;
    int port = 21;
    std::string user;
    std::string password;
    bool passive = false;
    std::string agent;
    long connectTimeoutSeconds = 30;
    long stallTimeoutSeconds = 60;  // less than one byte a second for this long ends a command
};

// "host" or "host:port" as a user types it (blanks around it trimmed; an IPv6
// address in brackets). False when the text is no such address or the port
// is not 1..65535. The port is 21 when none is given.
bool ParseFtpAddress(std::string_view text, std::string& host, int& port);

struct FtpReply {
    bool ok = false;
    CURLcode code = CURLE_OK;
    long reply = 0;     // the server's last reply code, 0 when none
    std::string error;  // what went wrong, never holding the password
    bool stopped = false;  // ended by a stop request
    // The connection itself failed (not reached, login refused, dropped), as
    // opposed to the server refusing one command.
    bool ConnectionLost() const;
    // The server refused the login or the password (reply 530), as opposed to
    // a server that cannot be reached.
    bool LoginRefused() const;
};

// One entry of a folder listing.
struct FtpEntry {
    enum class Kind { File, Folder, Other };
    std::string name;  // UTF-8
    Kind kind = Kind::Other;
    // The server's time of the last change, in seconds since 1970 as the
    // server counts them; none when the server gives none.
    std::optional<std::int64_t> modified;
};

class FtpSession {
public:
    // A stop requested through `stop` ends the command under way (within about
    // a second) and refuses the later ones.
    explicit FtpSession(FtpEndpoint endpoint, std::stop_token stop = {});
    ~FtpSession();
    FtpSession(const FtpSession&) = delete;
    FtpSession& operator=(const FtpSession&) = delete;

    // Folders are given relative to the login's home folder, "/" between
    // their parts ("UserFiles/Files/"); names are UTF-8 and go to the server
    // in Windows-1251.

    // Logs in.
    FtpReply Connect();
    // Makes folder the current one (fails when it does not exist).
    FtpReply EnterFolder(std::string_view folder);
    // Creates the folder `name` inside `parent`.
    FtpReply MakeFolder(std::string_view parent, std::string_view name);
    // Puts a local file into folder under name, in binary mode.
    FtpReply Put(std::string_view folder, std::string_view name, const std::filesystem::path& local);
    // Deletes folder/name.
    FtpReply Delete(std::string_view folder, std::string_view name);
    // The entries of folder with their kinds and times, from one machine
    // listing (MLSD). A server that does not know the command refuses it:
    // the reply is then not ok and not ConnectionLost().
    FtpReply List(std::string_view folder, std::vector<FtpEntry>& entries);
    // The names in folder (NLST), which every server knows.
    FtpReply Names(std::string_view folder, std::vector<std::string>& names);
    // The time of the last change of folder/name (MDTM), in seconds since
    // 1970 as the server counts them.
    FtpReply ModifiedTime(std::string_view folder, std::string_view name, std::int64_t& seconds);

    // A listing longer than this is refused (a listing is outside input).
    static constexpr std::size_t kListingLimit = 16 << 20;

    // Commands sent so far (tests; the control connection's reuse shows in
    // them). Collected only when asked for.
    void RecordCommands(bool on);
    const std::vector<std::string>& Commands() const { return commands_; }

private:
    FtpReply Run(const std::string& url);
    std::string FolderUrl(std::string_view folder) const;
    void Reset();
    static int OnDebug(CURL* handle, curl_infotype type, char* data, std::size_t size, void* self);
    static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    static std::size_t OnListing(char* data, std::size_t size, std::size_t count, void* self);

    FtpEndpoint endpoint_;
    std::stop_token stop_;
    CURL* curl_ = nullptr;
    curl_slist* postQuote_ = nullptr;
    std::string setupError_;
    std::string base_;  // "ftp://host:port/"
    bool record_ = false;
    std::vector<std::string> commands_;
    std::string listing_;  // the body of the last listing
    char errorBuffer_[CURL_ERROR_SIZE] = {};
};

}  // namespace platform
