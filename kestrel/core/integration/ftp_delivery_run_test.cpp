// Whole import runs delivered by FTP: a stop while the files go up, a stop
// while a loader call or an FTP command gets no answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <thread>

#include "kestrel/core/ftp/ftp_delivery.h"
#include "kestrel/core/run/import_run.h"
#include "kestrel/core/run/run_checks.h"
#include "kestrel/core/run/run_control.h"
#include "platform/text/cp1251.h"
#include "tests/support/http_test_server.h"
#include "tests/support/kestrel/fake_steps.h"
#include "tests/support/kestrel/ftp_delivery_fixture.h"
#include "tests/support/kestrel/recording_reporter.h"
#include "tests/support/kestrel/run_fixtures.h"
#include "tests/support/test_support.h"

namespace kestrel {
namespace {

namespace fs = std::filesystem;
using testing::DoProcess;
using testing::kKey;
using testing::kName;
using testing::RecordingReporter;
using testsupport::ReadFile;
using testsupport::WriteFile;

class FtpDeliveryTest : public testing::FtpDeliveryFixture {
protected:
    // A whole run of the reference price list, delivered to the test's
    // server; the local output folder holds an earlier run's file.
    PreparationResult PrepareWholeRun(RunMode mode) {
        WriteFile(dir_ / "price.csv", platform::ToCp1251(testing::CsvPriceListUtf8()));
        fs::create_directories(dir_ / "out");
        WriteFile(dir_ / "out" / "upload_0.sql", "-- the last run\r\n");
        KestrelSettings s = testing::CsvVariant(dir_ / "price.csv", dir_ / "out");
        s.ImportOrder = false;
        s.FtpAdress = server_->address();
        s.FtpLogin = server_->user();
        s.FtpPassword = server_->password();
        s.FtpFolder = "UserFiles/";
        s.Site = "http://127.0.0.1:" + std::to_string(testsupport::ClosedPort()) + "/";
        PreparationInput in;
        in.mode = mode;
        in.clock = &clock_;
        in.settings = s;
        in.tempFolder = dir_ / "temp";
        in.loaderScript = "<?php";
        return PrepareRun(in);
    }
};

// The whole run: the window closes (or the scheduler stops) while the SQL
// files go up. A scheduled run logs how many files went up.
TEST_F(FtpDeliveryTest, AStopDuringTheUploadEndsTheRunWithoutItsLastMessage) {
    for (const RunMode mode : {RunMode::Interactive, RunMode::Scheduled}) {
        SCOPED_TRACE(mode == RunMode::Interactive ? "interactive" : "scheduled");
        const PreparationResult prepared = PrepareWholeRun(mode);
        ASSERT_TRUE(prepared.Ok()) << prepared.report;
        SiteFtpDelivery ftp(kKey, kName);
        testing::Steps hooks;
        hooks.ftp = &ftp;
        // The stop comes once two files lie on the server (the delivery's
        // progress comes before each file).
        class StopInDelivery : public RecordingReporter {
        public:
            fs::path files;
            void Progress(int position, int maximum) override {
                RecordingReporter::Progress(position, maximum);
                if (fs::is_directory(files) &&
                    std::distance(fs::directory_iterator(files), fs::directory_iterator()) >= 2)
                    RequestStop();
            }
        } stopping;
        stopping.files = files_;
        const RunOutcome outcome = DoProcess(prepared.run, stopping, hooks);
        EXPECT_EQ(outcome.end, RunEnd::Stopped);
        EXPECT_EQ(outcome.uploadedFiles.size(), 2u);  // the script and the first SQL file went up
        EXPECT_TRUE(stopping.events.empty()) << stopping.events.front();  // no failure, no "Импорт данных завершен!"
        EXPECT_TRUE(ServerFiles("UserFiles/Files").empty());  // what went up was deleted
        EXPECT_EQ(ReadFile(dir_ / "out" / "upload_0.sql"), "-- the last run\r\n");
        if (mode == RunMode::Scheduled) {
            int staged = 0;
            for (const auto& e : fs::recursive_directory_iterator(prepared.run.stagingFolder))
                if (e.is_regular_file()) ++staged;
            EXPECT_GE(staged, 4);
            const std::string line = "\r05.03.2024 7:05:09  Выполнение остановлено, на ftp скопировано 2 файлов из " +
                                     std::to_string(staged) + ".";
            EXPECT_NE(std::find(stopping.logLines.begin(), stopping.logLines.end(), line), stopping.logLines.end())
                << ::testing::PrintToString(stopping.logLines);
            for (const std::string& l : stopping.logLines)
                EXPECT_EQ(l.find("На ftp скопировано"), std::string::npos) << l;
        }
    }
}

// A stop reaches a loader call while the site keeps it waiting, and an FTP
// command while the server keeps silent: the run ends stopped at once (the
// delivery's own limits are far longer), with nothing to say, the server's
// folder cleaned and the last run's output as it was.
TEST_F(FtpDeliveryTest, AStopEndsALoaderCallOrAnFtpCommandThatGetsNoAnswer) {
    // The site takes the call and never answers it; the stop comes meanwhile.
    testing::RecordingReporter reporter;
    testsupport::HttpTestServer silentSite([&reporter](const testsupport::HttpRequest&) {
        reporter.RequestStop();
        testsupport::HttpReply reply;
        reply.holdOpenMs = 3600 * 1000;
        return reply;
    });
    PreparationResult prepared = PrepareWholeRun(RunMode::Interactive);
    ASSERT_TRUE(prepared.Ok()) << prepared.report;
    prepared.run.settings.Site = silentSite.Url("/");
    {
        SiteFtpDelivery ftp(kKey, kName);
        ASSERT_GE(ftp.loaderStallSeconds, 600);
        testing::Steps hooks;
        hooks.ftp = &ftp;
        const RunOutcome outcome = DoProcess(prepared.run, reporter, hooks);
        EXPECT_EQ(outcome.end, RunEnd::Stopped);
        EXPECT_EQ(silentSite.Requests().size(), 1u);
        EXPECT_TRUE(reporter.events.empty()) << reporter.events.front();
        EXPECT_TRUE(ServerFiles("UserFiles/Files").empty());
        EXPECT_EQ(ReadFile(dir_ / "out" / "upload_0.sql"), "-- the last run\r\n");
    }

    // An FTP server that takes the connection and never greets.
    const testsupport::SilentListener silentServer;
    prepared = PrepareWholeRun(RunMode::Interactive);
    ASSERT_TRUE(prepared.Ok()) << prepared.report;
    prepared.run.settings.FtpAdress = "127.0.0.1:" + std::to_string(silentServer.port());
    testing::RecordingReporter ftpReporter(prepared.run);
    // The handle binds the reporter's stop before the stopper starts, as a
    // window's handle does before its run's thread.
    RunControl control(prepared.run, RunControl::Borrowed(ftpReporter), RunControl::Borrowed(*prepared.run.clock));
    std::jthread stopper([&] {
        silentServer.WaitForConnection();  // no greeting comes
        control.RequestStop();
    });
    SiteFtpDelivery ftp(kKey, kName);
    testing::Steps hooks;
    hooks.ftp = &ftp;
    const RunOutcome outcome = kestrel::DoProcess(control, hooks);
    stopper.join();
    EXPECT_EQ(outcome.end, RunEnd::Stopped);
    EXPECT_TRUE(ftpReporter.events.empty()) << ftpReporter.events.front();
    EXPECT_EQ(ReadFile(dir_ / "out" / "upload_0.sql"), "-- the last run\r\n");
}

}  // namespace
}  // namespace kestrel
