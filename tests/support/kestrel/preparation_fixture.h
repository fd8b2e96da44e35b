// The run preparation's tests: a folder with the files and folders a variant
// can name, and a variant that passes every check.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include "kestrel/core/run/run_checks.h"
#include "platform/imaging/imaging.h"
#include "tests/support/test_support.h"

namespace kestrel::testing {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// A folder with the files and folders a variant can name.
class PreparationTest : public ::testing::Test {
protected:
    PreparationTest() {
        WriteFile(dir_ / "price.csv", "A-1;Чайник;10\r\n");
        WriteFile(dir_ / "price.XLSX", "");
        WriteFile(dir_ / "price.doc", "");
        WriteFile(dir_ / "price.sx", "");
        platform::SavePicture(platform::PixelImage(8, 4, 4), dir_ / "logo.png");
        WriteFile(dir_ / "notalogo.png", "just text");
        fs::create_directories(dir_ / "pics");
        fs::create_directories(dir_ / "out" / "inner");
        fs::create_directories(dir_ / "temp");
    }

    std::string P(std::string_view name) const { return (dir_.path() / name).string(); }

    // A local run of the CSV price list that passes every check.
    KestrelSettings Valid() const {
        KestrelSettings s;
        s.InputFile = P("price.csv");
        s.PictureFolder = P("pics");
        s.OutFolder = P("out");
        s.ImportOrder = true;
        s.ColumnMapSettings.SetCell(1, 1, "1");
        return s;
    }

    // Delivery by FTP, with everything it needs.
    static void DeliverByFtp(KestrelSettings& s) {
        s.ImportOrder = false;
        s.FtpAdress = "ftp.example.org";
        s.FtpLogin = "shop";
        s.FtpPassword = "secret";
    }

    PreparationInput Input(const KestrelSettings& s, RunMode mode = RunMode::Interactive) const {
        PreparationInput in;
        in.mode = mode;
        in.settings = s;
        in.tempFolder = dir_.path() / "temp";
        return in;
    }

    TempDir dir_;
};

inline std::string Lines(std::initializer_list<std::string_view> messages) {
    std::string out;
    for (std::string_view m : messages) {
        if (!out.empty()) out += "\r\n";
        out += m;
    }
    return out;
}

// A variant prepared as it stands (no work folder, loader script or clock of
// its own); a failed check is a test failure, and the run is still given.
inline PreparedRun PreparedVariant(const KestrelSettings& s) {
    PreparationInput in;
    in.settings = s;
    PreparationResult r = PrepareRun(in);
    EXPECT_TRUE(r.Ok()) << r.report;
    return r.run;
}

}  // namespace kestrel::testing
