// The picture step's tests: a picture folder, an output folder with the
// step's picture folder, the run that names them, and plain pictures.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "kestrel/core/pictures/product_pictures.h"
#include "kestrel/core/stage/prepared_run.h"
#include "platform/imaging/imaging.h"
#include "tests/support/kestrel/recording_reporter.h"
#include "tests/support/test_support.h"

namespace kestrel::testing {

// A picture of one colour.
inline platform::PixelImage Plain(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    platform::PixelImage p(w, h, 3);
    for (std::size_t i = 0; i < p.pixels.size(); i += 3) {
        p.pixels[i] = r;
        p.pixels[i + 1] = g;
        p.pixels[i + 2] = b;
    }
    return p;
}

class PictureStepTest : public ::testing::Test {
protected:
    PictureStepTest() {
        std::filesystem::create_directories(pics);
        std::filesystem::create_directories(out / "Image01");
        run.settings.PictureFolder = pics.string();
        run.settings.OutFolder = out.string();
        run.settings.ConvertPicture = true;
    }
    platform::PictureInfo Info(const std::string& name) { return platform::ReadPictureInfo(out / "Image01" / name); }
    std::vector<std::string> Process(PictureStep& step, const std::string& article) {
        return step.Process(article, {}, {}, copies);
    }
    // Another run's step making the pictures of articles 0 to 5 on a thread
    // of its own; finished says whether its run completed.
    static std::jthread OtherRunBeside(PictureStep& other, const PreparedRun& otherRun, bool& finished) {
        return std::jthread([&other, &otherRun, &finished] {
            RecordingReporter quiet;
            int made = 0;
            other.BeginRun(otherRun);
            for (int i = 0; i < 6; ++i) other.Process(std::to_string(i), {}, {}, made);
            finished = other.FinishRun(quiet);
        });
    }

    testsupport::TempDir dir;
    std::filesystem::path pics = dir / "pics";
    std::filesystem::path out = dir / "out";
    PreparedRun run;
    RecordingReporter reporter;
    int copies = 0;
};

}  // namespace kestrel::testing
