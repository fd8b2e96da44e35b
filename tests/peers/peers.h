// The running test peers (MariaDB, the PHP server, the FTP server) as the tests
// see them. CTest starts them once for the suite (fixture "peers") and writes
// their addresses to <build>/peers/peers.env; a test that uses them is declared
// with kit_test(... PEERS).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct st_mysql MYSQL;

namespace peers {

struct Peers {
    // MariaDB. The store's database and its user (the user has every right on
    // that database only, over TCP or the socket).
    std::string mariadbSocket;
    std::string mariadbHost;  // 127.0.0.1
    int mariadbPort = 0;
    std::string mariadbUser;
    std::string mariadbPassword;
    std::string mariadbDatabase;  // "orvalis", character set cp1251
    // The administrator (over the socket only), for tests that make databases.
    std::string mariadbRootUser;
    std::string mariadbRootPassword;

    // PHP's built-in server over the web root: "http://127.0.0.1:<port>/".
    std::string phpUrl;
    // The store engine lives in webRoot/"orvalis" (with inc/config.ini); the
    // folders "UserFiles/Files" and "UserFiles/Image" exist.
    std::filesystem::path webRoot;

    // FTP rooted at the web root, with full rights for this login.
    std::string ftpHost;
    int ftpPort = 0;
    std::string ftpUser;
    std::string ftpPassword;

    // "ftp://user:password@host:port/" (user and password percent-encoded).
    std::string FtpUrl() const;
};

// Reads the addresses once; throws std::runtime_error when the peers are not
// running (the test was started without the "peers" fixture).
const Peers& Get();

// A name no other test (process or thread) gets: prefix, then letters and
// digits; at most 64 characters, so it serves as a database or table name and
// as a file name. The prefix should be [a-z0-9_].
std::string UniqueName(std::string_view prefix);

using Row = std::vector<std::optional<std::string>>;  // nullopt is NULL
using Rows = std::vector<Row>;

// One connection to MariaDB as the administrator over the private socket, with
// character set cp1251 (the store's own). Text crosses it as follows:
//   Query / Execute       take UTF-8 SQL (a character Windows-1251 lacks is an
//                         error) and give UTF-8 values;
//   QueryBytes /          take and give raw Windows-1251 bytes, untouched.
//   ExecuteBytes
// Several statements separated by ";" may go in one call; Query gives the rows
// of the first result set. Errors throw std::runtime_error with the server's
// message. User variables and LAST_INSERT_ID() live as long as the connection.
class Connection {
public:
    // database "" selects none; the default is the store's database.
    explicit Connection(const std::string& database);
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Rows Query(std::string_view sqlUtf8);
    Rows QueryBytes(std::string_view sqlCp1251);
    void Execute(std::string_view sqlUtf8);
    void ExecuteBytes(std::string_view sqlCp1251);

    // Rows changed by the last statement.
    std::uint64_t AffectedRows() const;
    // Single value of a one-row, one-column query (UTF-8); nullopt for NULL.
    std::optional<std::string> Scalar(std::string_view sqlUtf8);

private:
    Rows Run(std::string_view bytes, bool utf8);
    MYSQL* mysql_ = nullptr;
    std::uint64_t affected_ = 0;
};

// Shortcuts, each on a fresh connection to `database` (the store's by default).
Rows Query(std::string_view sqlUtf8, const std::string& database = {});
void Execute(std::string_view sqlUtf8, const std::string& database = {});
void ExecuteBytes(std::string_view sqlCp1251, const std::string& database = {});

// A database of its own for one test, character set cp1251, dropped when the
// object goes. withStore loads the test store's tables (tests/peers/store/*.sql,
// in name order) into it, as the suite does for the store's database.
class ScratchDatabase {
public:
    explicit ScratchDatabase(bool withStore = false, std::string_view prefix = "t");
    ~ScratchDatabase();
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;
    const std::string& name() const { return name_; }

private:
    std::string name_;
};

// Runs the test store's table files (tests/peers/store/*.sql, in name order) on
// a connection; a missing folder loads nothing.
void LoadStore(Connection& connection);

}  // namespace peers
