/*
 * Gives tests the settings of the running test servers and a small MariaDB client built on them.
 * The settings are read from peers.env on the first call of Get() and kept for the life of the
 * process. Connections log in with the root account over the local socket and speak Windows-1251,
 * so UTF-8 SQL is converted on the way out and results on the way back, while the Bytes variants
 * skip both conversions. The free functions open a connection per call, so session variables and
 * temporary tables do not carry over between them.
 */
#include "tests/peers/peers.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>

#include <mysql.h>
#include <unistd.h>

#include "platform/text/cp1251.h"
#include "tests/support/test_support.h"

namespace peers {

namespace {

std::filesystem::path EnvFile() { return testsupport::BinaryDir() / "peers" / "peers.env"; }

// Reads KEY=value lines and throws unless each setting copied below is present and not empty.
Peers Load() {
    const auto file = EnvFile();
    std::ifstream in(file);
    if (!in)
        throw std::runtime_error("the test peers are not running (no " + file.string() +
                                 "); declare the test with kit_test(... PEERS) and run it through ctest");
    std::map<std::string, std::string> values;
    std::string line;
    while (std::getline(in, line)) {
        // With CRLF line ends the '\r' would stay in the value, and a port would then fail its
        // whole-text check.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto eq = line.find('=');
        // An empty line has no '=', so the first test ends the condition before line[0] is read.
        if (eq == std::string::npos || line[0] == '#') continue;
        // The split is at the first '=', so A=b=c gives key A and value b=c. A repeated key keeps
        // its last value.
        values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    auto need = [&](const char* key) -> const std::string& {
        const auto it = values.find(key);
        if (it == values.end() || it->second.empty())
            throw std::runtime_error(std::string("peers.env lacks ") + key);
        return it->second;
    };
    // Accepts 1 to 65535 and only when the number takes up the whole text: for "3306x" stoi gives
    // 3306 but used is 4 of 5, so it is refused.
    auto port = [&](const char* key) {
        const std::string& text = need(key);
        std::size_t used = 0;
        int value = 0;
        try {
            value = std::stoi(text, &used);
        } catch (const std::exception&) {
            // need() never returns an empty text, so a used of 0 cannot match its size and the
            // check below throws.
            used = 0;
        }
        if (used != text.size() || value <= 0 || value > 65535)
            throw std::runtime_error(std::string("peers.env: bad ") + key + " " + text);
        return value;
    };
    Peers p;
    p.mariadbSocket = need("MARIADB_SOCKET");
    p.mariadbHost = need("MARIADB_HOST");
    p.mariadbPort = port("MARIADB_PORT");
    p.mariadbUser = need("MARIADB_USER");
    p.mariadbPassword = need("MARIADB_PASSWORD");
    p.mariadbDatabase = need("MARIADB_DATABASE");
    p.mariadbRootUser = need("MARIADB_ROOT_USER");
    p.mariadbRootPassword = need("MARIADB_ROOT_PASSWORD");
    p.phpUrl = need("PHP_URL");
    p.webRoot = need("WEB_ROOT");
    p.ftpHost = need("FTP_HOST");
    p.ftpPort = port("FTP_PORT");
    p.ftpUser = need("FTP_USER");
    p.ftpPassword = need("FTP_PASSWORD");
    return p;
}

// The loop variable is unsigned because isalnum is undefined for negative values and the shifts
// need 0 to 255. A '@' (0x40) becomes "%40".
std::string PercentEncode(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// UTF-8 to Windows-1251, refusing what the code page cannot hold: a test's SQL
// must not change silently on its way to the server.
std::string StrictCp1251(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        // Kept for the message, since NextCodePoint moves pos on. It counts bytes of the UTF-8
        // text, not characters.
        const std::size_t start = pos;
        const char32_t cp = platform::NextCodePoint(utf8, pos);
        const int byte = platform::Cp1251Byte(cp);
        if (byte < 0)
            throw std::runtime_error("SQL text has a character that Windows-1251 lacks at byte " +
                                     std::to_string(start) + "; use ExecuteBytes for raw bytes");
        out += static_cast<char>(byte);
    }
    return out;
}

// The library's initialisation is not thread-safe, hence the once_flag. If it throws, the flag
// stays unset and the next connection tries again.
void InitLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (mysql_library_init(0, nullptr, nullptr) != 0)
            throw std::runtime_error("cannot initialise the MariaDB client library");
    });
}

}  // namespace

// User and password are encoded because a ':', '@' or '/' in them would otherwise be read as a
// part of the URL's own structure.
std::string Peers::FtpUrl() const {
    return "ftp://" + PercentEncode(ftpUser) + ":" + PercentEncode(ftpPassword) + "@" + ftpHost + ":" +
           std::to_string(ftpPort) + "/";
}

// Initialisation of the static is thread-safe. If Load() throws, nothing is kept and the next call
// reads the file again.
const Peers& Get() {
    static const Peers peers = Load();
    return peers;
}

// The process id and the random seed keep processes apart, the counter keeps calls within one
// process apart. The result is held to 64 bytes, MariaDB's limit for a database name, by cutting
// the prefix and never the suffix: "_1234_ab12cd_0" has 14, which leaves 50 for the prefix.
std::string UniqueName(std::string_view prefix) {
    static std::atomic<unsigned> counter{0};
    static const unsigned long seed = [] {
        std::random_device rd;
        return static_cast<unsigned long>(rd()) & 0xFFFFFFul;
    }();
    std::ostringstream tail;
    tail << '_' << getpid() << '_' << std::hex << seed << '_' << std::dec << counter.fetch_add(1);
    const std::string suffix = tail.str();
    std::string head(prefix.substr(0, 64 - std::min<std::size_t>(64, suffix.size())));
    return head + suffix;
}

Connection::Connection() : Connection(Get().mariadbDatabase) {}

// An empty name connects without a default database, which is how ScratchDatabase creates and
// drops its own.
Connection::Connection(const std::string& database) {
    const Peers& p = Get();
    InitLibrary();
    mysql_ = mysql_init(nullptr);
    if (!mysql_) throw std::runtime_error("mysql_init failed");
    // Both timeouts are in seconds. Options have to be set between mysql_init and
    // mysql_real_connect to apply to this connection.
    const unsigned int connectTimeout = 10;
    const unsigned int ioTimeout = 300;
    mysql_optionsv(mysql_, MYSQL_OPT_CONNECT_TIMEOUT, &connectTimeout);
    mysql_optionsv(mysql_, MYSQL_OPT_READ_TIMEOUT, &ioTimeout);
    mysql_optionsv(mysql_, MYSQL_OPT_WRITE_TIMEOUT, &ioTimeout);
    // Must agree with StrictCp1251 and FromCp1251, or text would be misread in one direction.
    mysql_optionsv(mysql_, MYSQL_SET_CHARSET_NAME, "cp1251");
    // "localhost" with a socket path connects through the Unix socket, so the port stays 0.
    // CLIENT_MULTI_STATEMENTS lets one string hold several statements, as Run and LoadStore
    // expect.
    if (!mysql_real_connect(mysql_, "localhost", p.mariadbRootUser.c_str(), p.mariadbRootPassword.c_str(),
                            database.empty() ? nullptr : database.c_str(), 0, p.mariadbSocket.c_str(),
                            CLIENT_MULTI_STATEMENTS)) {
        // The text belongs to the handle, so it is copied before the close. The close is needed
        // here because the destructor does not run for a constructor that throws.
        const std::string error = mysql_error(mysql_);
        mysql_close(mysql_);
        mysql_ = nullptr;
        throw std::runtime_error("cannot connect to the test MariaDB: " + error);
    }
}

Connection::~Connection() {
    if (mysql_) mysql_close(mysql_);
}

// Sends the text and walks through the results of all its statements. Only the first result set is
// returned, and affected_ ends as the count of the last statement without one: "INSERT ...; SELECT
// 1; SELECT 2" returns the row of SELECT 1 and the INSERT's count. When a later statement fails
// this throws, though the earlier ones have already run.
Rows Connection::Run(std::string_view bytes, bool utf8) {
    if (mysql_real_query(mysql_, bytes.data(), static_cast<unsigned long>(bytes.size())) != 0)
        throw std::runtime_error(std::string("MariaDB: ") + mysql_error(mysql_));
    Rows rows;
    bool first = true;
    affected_ = 0;
    while (true) {
        if (MYSQL_RES* result = mysql_store_result(mysql_)) {
            if (first) {
                const unsigned int columns = mysql_num_fields(result);
                while (MYSQL_ROW row = mysql_fetch_row(result)) {
                    const unsigned long* lengths = mysql_fetch_lengths(result);
                    Row out;
                    out.reserve(columns);
                    for (unsigned int i = 0; i < columns; ++i) {
                        // SQL NULL becomes nullopt, which keeps it distinct from an empty string.
                        if (!row[i]) {
                            out.emplace_back(std::nullopt);
                        } else {
                            // The length comes from the server because a value may contain zero
                            // bytes.
                            std::string_view value(row[i], lengths[i]);
                            out.emplace_back(utf8 ? platform::FromCp1251(value) : std::string(value));
                        }
                    }
                    rows.push_back(std::move(out));
                }
            }
            first = false;
            mysql_free_result(result);
        } else if (mysql_field_count(mysql_) == 0) {
            // No result and no columns means a statement that returns no rows, such as INSERT. No
            // result although there are columns, the next branch, means that fetching them failed.
            affected_ = mysql_affected_rows(mysql_);
        } else {
            throw std::runtime_error(std::string("MariaDB: ") + mysql_error(mysql_));
        }
        const int next = mysql_next_result(mysql_);
        // Below zero there are no more results, zero means another is ready, above zero the next
        // statement failed. Results left unread would make the next command on this connection
        // fail as out of sync.
        if (next < 0) break;
        if (next > 0) throw std::runtime_error(std::string("MariaDB: ") + mysql_error(mysql_));
    }
    return rows;
}

Rows Connection::Query(std::string_view sqlUtf8) { return Run(StrictCp1251(sqlUtf8), true); }
Rows Connection::QueryBytes(std::string_view sqlCp1251) { return Run(sqlCp1251, false); }
void Connection::Execute(std::string_view sqlUtf8) { Run(StrictCp1251(sqlUtf8), true); }
void Connection::ExecuteBytes(std::string_view sqlCp1251) { Run(sqlCp1251, false); }
std::uint64_t Connection::AffectedRows() const { return affected_; }

// Throws unless the result is exactly one row of one column, so nullopt means the value was SQL
// NULL and not that no row was found.
std::optional<std::string> Connection::Scalar(std::string_view sqlUtf8) {
    const Rows rows = Query(sqlUtf8);
    if (rows.size() != 1 || rows[0].size() != 1)
        throw std::runtime_error("expected one value from: " + std::string(sqlUtf8));
    return rows[0][0];
}

namespace {
const std::string& Pick(const std::string& database) {
    return database.empty() ? Get().mariadbDatabase : database;
}
}  // namespace

Rows Query(std::string_view sqlUtf8, const std::string& database) {
    Connection c(Pick(database));
    return c.Query(sqlUtf8);
}

void Execute(std::string_view sqlUtf8, const std::string& database) {
    Connection c(Pick(database));
    c.Execute(sqlUtf8);
}

void ExecuteBytes(std::string_view sqlCp1251, const std::string& database) {
    Connection c(Pick(database));
    c.ExecuteBytes(sqlCp1251);
}

void LoadStore(Connection& connection) {
    const auto folder = testsupport::SourceDir() / "tests" / "peers" / "store";
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.is_regular_file() && entry.path().extension() == ".sql") files.push_back(entry.path());
    // Directory order is unspecified, so sorting makes the names decide the load order. The
    // comparison is textual: "10.sql" comes before "2.sql".
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        try {
            connection.ExecuteBytes(testsupport::ReadFile(file));
        } catch (const std::exception& e) {
            throw std::runtime_error("loading " + file.filename().string() + ": " + e.what());
        }
    }
}

ScratchDatabase::ScratchDatabase(bool withStore, std::string_view prefix) : name_(UniqueName(prefix)) {
    Connection admin("");
    admin.Execute("CREATE DATABASE `" + name_ + "` CHARACTER SET cp1251 COLLATE cp1251_general_ci");
    if (withStore) {
        try {
            Connection c(name_);
            LoadStore(c);
        } catch (...) {
            // The destructor will not run when this constructor throws, so the database is dropped
            // here. By then the loading connection has been closed by leaving the try block.
            admin.Execute("DROP DATABASE IF EXISTS `" + name_ + "`");
            throw;
        }
    }
}

// Opens a new connection because the constructor's is gone. An exception leaving a destructor
// would end the program, so failures to connect or drop are swallowed.
ScratchDatabase::~ScratchDatabase() {
    try {
        Connection admin("");
        admin.Execute("DROP DATABASE IF EXISTS `" + name_ + "`");
    } catch (...) {
        // The suite's server goes away at the end anyway.
    }
}

}  // namespace peers
