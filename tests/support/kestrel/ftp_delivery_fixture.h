// The FTP delivery's tests: a private FTP server over a folder like the
// store's, a staging folder of a run ready to go up, the run that names them,
// and the key and name of the run's loader script.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kestrel/core/stage/prepared_run.h"
#include "platform/text/date_time.h"
#include "tests/support/kestrel/recording_reporter.h"
#include "tests/support/private_ftp_server.h"
#include "tests/support/test_support.h"

namespace kestrel::testing {

inline const std::string kKey(32, 'a');
inline const std::string kName = "kestrel_" + std::string(32, 'b') + ".php";

class FtpDeliveryFixture : public ::testing::Test {
protected:
    FtpDeliveryFixture() {
        std::filesystem::create_directories(root_ / "UserFiles" / "Files");
        std::filesystem::create_directories(root_ / "UserFiles" / "Image");
        server_ = std::make_unique<testsupport::PrivateFtpServer>(root_);
        run_.stagingFolder = dir_ / "UserFiles";
        run_.clock = &clock_;
        std::filesystem::create_directories(run_.stagingFolder / "Images");
        testsupport::WriteFile(run_.stagingFolder / "kestrel.php", "<?php echo 'Done';");
        files_ = root_ / "UserFiles" / "Files";
        testsupport::WriteFile(run_.stagingFolder / "tree.sql", "tree");
        for (int i = 0; i < 12; ++i)
            testsupport::WriteFile(run_.stagingFolder / ("upload_" + std::to_string(i) + ".sql"),
                                   "upload " + std::to_string(i));
        testsupport::WriteFile(run_.stagingFolder / "Images" / "a.jpg", "big picture\r\n\xff");
        testsupport::WriteFile(run_.stagingFolder / "Images" / "as.jpg", "small");
        KestrelSettings& s = run_.settings;
        s.FtpAdress = " " + server_->address() + " ";
        s.FtpLogin = server_->user();
        s.FtpPassword = server_->password();
        s.FtpFolder = "UserFiles";
        s.PassMode = true;
        s.NamePictFolder = "Images";
    }

    // A server of other options in place of the first; the run uses it.
    void RestartServer(const testsupport::PrivateFtpServer::Options& options) {
        server_.reset();
        server_ = std::make_unique<testsupport::PrivateFtpServer>(root_, options);
        run_.settings.FtpAdress = server_->address();
        run_.settings.FtpPassword = server_->password();
    }

    std::vector<std::string> ServerFiles(const std::string& folder) const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(root_ / folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Every message and log line, for the password check.
    static void ExpectNoPassword(const RecordingReporter& r, const std::string& password) {
        for (const auto& e : r.events) EXPECT_EQ(e.find(password), std::string::npos) << e;
        for (const auto& e : r.logLines) EXPECT_EQ(e.find(password), std::string::npos) << e;
    }

    testsupport::TempDir dir_;
    std::filesystem::path root_ = dir_ / "root";
    std::filesystem::path files_;
    std::unique_ptr<testsupport::PrivateFtpServer> server_;
    platform::FixedClock clock_{platform::DateTime{2024, 3, 5, 7, 5, 9}};
    PreparedRun run_;
};

}  // namespace kestrel::testing
