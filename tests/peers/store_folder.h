// A store folder of its own for one test in the test peers' web root: its
// "UserFiles/" (reached over the suite's FTP server) and a copy of the store
// engine whose config.ini names the test's own database.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <system_error>

#include "platform/net/http_client.h"
#include "tests/peers/peers.h"
#include "tests/support/test_support.h"

namespace kestrel::testing {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

// The products of a test's store database: uid -> "name|price|items|category|enabled".
inline std::map<std::string, std::string> Products(const std::string& database) {
    std::map<std::string, std::string> out;
    for (const peers::Row& r :
         peers::Query("SELECT uid, name, price, items, category, enabled FROM orvalis_products", database))
        out[*r[0]] = *r[1] + "|" + *r[2] + "|" + *r[3] + "|" + *r[4] + "|" + *r[5];
    return out;
}

class StoreFolder {
public:
    // How the engine's database layer reports a failed statement.
    enum class Errors { ReturnFalse, Throw };

    // engineNote: PHP put at the top of the engine's base class (a server whose
    // own settings differ).
    explicit StoreFolder(const std::string& database, const std::string& engineNote = {},
                         Errors errors = Errors::ReturnFalse) {
        const peers::Peers& p = peers::Get();
        name_ = peers::UniqueName("ftp");
        const fs::path root = p.webRoot / name_;
        fs::create_directories(root / "UserFiles" / "Files");
        fs::create_directories(root / "UserFiles" / "Image");
        fs::create_directories(root / "orvalis" / "class");
        fs::create_directories(root / "orvalis" / "inc");
        fs::copy_file(p.webRoot / "orvalis/class/obj.class.php", root / "orvalis/class/obj.class.php");
        std::string base = ReadFile(p.webRoot / "orvalis/class/base.class.php");
        if (!engineNote.empty()) base.insert(base.find("<?php") + 5, "\n" + engineNote + "\n");
        WriteFile(root / "orvalis/class/base.class.php", base);
        std::string config = ReadFile(p.webRoot / "orvalis/inc/config.ini");
        const std::size_t at = config.find("dbase=");
        config.replace(at, config.find('\n', at) - at, "dbase=" + database);
        if (errors == Errors::Throw) config += "\n[engine]\nerrors=throw\n";
        WriteFile(root / "orvalis/inc/config.ini", config);
        // The store's user may work on the test's database.
        peers::Connection admin("");
        for (const char* host : {"127.0.0.1", "localhost"})
            admin.Execute("GRANT ALL PRIVILEGES ON `" + database + "`.* TO '" + p.mariadbUser + "'@'" + host + "'");
    }
    ~StoreFolder() {
        std::error_code ec;
        fs::remove_all(peers::Get().webRoot / name_, ec);
    }
    fs::path Root() const { return peers::Get().webRoot / name_; }
    fs::path Files() const { return Root() / "UserFiles" / "Files"; }
    std::string Site() const { return peers::Get().phpUrl + name_; }
    std::string FtpFolder() const { return name_ + "/UserFiles"; }

    // The answer of the script `script` in "UserFiles/Files/" to a POST of
    // the form body `form` ("files=...&key=...", encoded as it is to go).
    std::string Call(const std::string& script, const std::string& form) const {
        platform::NetOptions o;
        o.agent = "OrvalisSQLFiles";
        std::string body;
        const platform::NetResult r = platform::HttpPost(Site() + "/UserFiles/Files/" + script, o, form,
                                                         "application/x-www-form-urlencoded", body);
        EXPECT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.status, 200) << form;
        return body;
    }

private:
    std::string name_;
};

}  // namespace kestrel::testing
