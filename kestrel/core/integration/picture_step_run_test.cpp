// Whole import runs with the picture step: the SQL names the copies made, an
// error of the step ends the run, a picture goes to its own product, every
// pass moves the bar, a run of pictures only, copies that cannot be written.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kestrel/core/pictures/product_pictures.h"
#include "kestrel/core/run/import_run.h"
#include "kestrel/core/run/run_checks.h"
#include "platform/imaging/imaging.h"
#include "platform/text/cp1251.h"
#include "tests/support/kestrel/fake_steps.h"
#include "tests/support/kestrel/picture_step_fixture.h"
#include "tests/support/kestrel/recording_reporter.h"
#include "tests/support/kestrel/run_fixtures.h"
#include "tests/support/test_support.h"

namespace {

using kestrel::PictureStep;
using kestrel::PreparedRun;
using kestrel::testing::PictureStepTest;
using kestrel::testing::Plain;
using kestrel::testing::RecordingReporter;
using platform::PixelImage;
using testsupport::ReadFile;
using testsupport::WriteFile;
namespace fs = std::filesystem;

TEST_F(PictureStepTest, PicturesOnlyRunMakesTheCopiesAgainFromTheFullSizeOnes) {
    // A folder of earlier results: one product under its three names.
    platform::SaveJpeg(Plain(900, 300, 9, 9, 9), pics / "1234_big.jpg", 90);
    platform::SaveJpeg(Plain(300, 100, 9, 9, 9), pics / "1234.jpg", 90);
    platform::SaveJpeg(Plain(150, 50, 9, 9, 9), pics / "1234s.jpg", 90);
    run.picturesOnly = true;
    run.settings.InputFile = "";
    run.settings.ImportOrder = true;
    run.settings.WidthBigPict = "600";
    PictureStep step(2);
    kestrel::testing::Steps hooks;
    hooks.pictures = &step;
    const kestrel::RunOutcome outcome = kestrel::testing::DoProcess(run, reporter, hooks);
    EXPECT_EQ(outcome.end, kestrel::RunEnd::Completed);
    EXPECT_EQ(outcome.fileCounter, 3);
    EXPECT_EQ(Info("1234.jpg").width, 600);
    EXPECT_EQ(Info("1234s.jpg").width, 150);
    EXPECT_EQ(Info("1234_big.jpg").width, 900);
    ASSERT_FALSE(reporter.events.empty());
    EXPECT_EQ(reporter.events.back(), "info|Kestrel|Обработка изображений завершена!");
}

// A whole import run with the real step: the SQL names the copies written.
TEST_F(PictureStepTest, ImportRunNamesTheCopiesInItsSql) {
    const fs::path input = dir / "price.csv";
    WriteFile(input, platform::ToCp1251(kestrel::testing::CsvPriceListUtf8()));
    platform::SaveJpeg(Plain(1200, 800, 250, 250, 250), pics / "A-1.jpg", 90);
    PixelImage png(500, 500, 4);  // transparent all over but a square
    for (int y = 100; y < 200; ++y)
        for (int x = 100; x < 200; ++x) png.Pixel(x, y)[3] = 255;
    platform::SavePicture(png, pics / "B-2.png");
    kestrel::KestrelSettings s = kestrel::testing::CsvVariant(input, out);
    s.PictureFolder = pics.string();
    s.ConvertPicture = true;
    s.UseWaterMark = true;
    s.TextLogo = "Orvalis";
    s.TextFontColor = "clRed";
    s.Transparent = "100";
    kestrel::PreparationInput in;
    in.settings = s;
    const kestrel::PreparationResult prepared = kestrel::PrepareRun(in);
    ASSERT_TRUE(prepared.Ok()) << prepared.report;
    PictureStep step;
    kestrel::testing::Steps hooks;
    hooks.pictures = &step;
    const kestrel::RunOutcome o = kestrel::testing::DoProcess(prepared.run, reporter, hooks);
    ASSERT_EQ(o.end, kestrel::RunEnd::Completed) << (reporter.events.empty() ? "" : reporter.events.back());
    EXPECT_EQ(o.fileCounter, 3 + 6);
    const std::string sql = platform::FromCp1251(ReadFile(out / "upload_0.sql"));
    EXPECT_NE(sql.find("/Image01/A-1s.jpg"), std::string::npos);
    EXPECT_NE(sql.find("/Image01/B-2.jpg"), std::string::npos);
    EXPECT_EQ(Info("A-1.jpg").width, 300);
    EXPECT_EQ(Info("A-1.jpg").height, 200);
    EXPECT_EQ(Info("A-1_big.jpg").width, 1200);
    EXPECT_EQ(Info("B-2s.jpg").width, 150);
    // Red text at the bottom right of the full-size copy, 40 % strong.
    const PixelImage full = platform::DecodePicture(out / "Image01" / "A-1_big.jpg");
    int greenest = 255;
    for (int y = 760; y < 800; ++y)
        for (int x = 1050; x < 1200; ++x) greenest = std::min<int>(greenest, full.Pixel(x, y)[1]);
    EXPECT_LT(greenest, 180);
    EXPECT_GT(full.Pixel(600, 400)[1], 240);
    // The PNG's transparency became white.
    const PixelImage b = platform::DecodePicture(out / "Image01" / "B-2_big.jpg");
    EXPECT_GT(b.Pixel(20, 20)[0], 240);
    EXPECT_LT(b.Pixel(150, 150)[0], 15);
}

TEST_F(PictureStepTest, AnErrorOfTheStepEndsTheImportRunWithItsMessage) {
    const fs::path input = dir / "price.csv";
    WriteFile(input, platform::ToCp1251(kestrel::testing::CsvPriceListUtf8()));
    platform::SaveJpeg(Plain(100, 50, 1, 2, 3), pics / "C-3.jpg", 90);
    WriteFile(out / "upload_0.sql", "previous");
    kestrel::KestrelSettings s = kestrel::testing::CsvVariant(input, out);
    s.PictureFolder = pics.string();
    s.ConvertPicture = true;
    s.UseWaterMark = true;
    s.TextFontColor = "clNoSuchColour";
    kestrel::PreparationInput in;
    in.settings = s;
    const kestrel::PreparationResult prepared = kestrel::PrepareRun(in);
    ASSERT_TRUE(prepared.Ok()) << prepared.report;
    PictureStep step;
    kestrel::testing::Steps hooks;
    hooks.pictures = &step;
    EXPECT_EQ(kestrel::testing::DoProcess(prepared.run, reporter, hooks).end, kestrel::RunEnd::Failed);
    ASSERT_FALSE(reporter.events.empty());
    EXPECT_NE(reporter.events.back().find("Цвет шрифта водяного знака"), std::string::npos);
    EXPECT_EQ(ReadFile(out / "upload_0.sql"), "previous");
}

// Article "12" beside "123" with the template "articul*.*": each product gets
// its own pictures and no other's, in a run straight to the files, through
// the preview, and in a run of pictures only.
TEST_F(PictureStepTest, APictureGoesToTheProductItBelongsTo) {
    const fs::path input = dir / "price.csv";
    WriteFile(input, platform::ToCp1251("Артикул;Наименование;Цена\r\n"
                                        "12;Чайник малый со свистком;100\r\n"
                                        "123;Чайник большой со свистком;200\r\n"));
    for (const char* name : {"12.jpg", "12_2.jpg", "123.jpg", "123_1.jpg"}) WriteFile(pics / name, name);
    kestrel::KestrelSettings s = kestrel::testing::CsvVariant(input, out);
    s.PictureFolder = pics.string();
    s.ConvertPicture = false;
    s.NumTov = "100";
    s.IDCategory = "";
    const char* columns[] = {"1", "2", "", "", "", "3", "", "", "", "", ""};
    for (int r = 1; r <= kestrel::ColumnMapSettings::kRows; ++r) s.ColumnMapSettings.SetCell(1, r, columns[r - 1]);

    struct Case {
        const char* name;
        bool preview;
        kestrel::RunMode mode;
    };
    const Case cases[] = {{"straight", false, kestrel::RunMode::Interactive},
                          {"preview", true, kestrel::RunMode::Interactive},
                          {"scheduled", false, kestrel::RunMode::Scheduled}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(out / "Image01");
        s.ReadBefore = c.preview;
        kestrel::PreparationInput in;
        in.mode = c.mode;
        in.settings = s;
        const kestrel::PreparationResult prepared = kestrel::PrepareRun(in);
        ASSERT_TRUE(prepared.Ok()) << prepared.report;
        PictureStep step;
        kestrel::testing::Steps hooks;
        hooks.pictures = &step;
        RecordingReporter r;
        ASSERT_EQ(kestrel::testing::DoProcess(prepared.run, r, hooks).end, kestrel::RunEnd::Completed);
        EXPECT_EQ(ReadFile(out / "Image01" / "12_1.jpg"), "12.jpg");
        EXPECT_EQ(ReadFile(out / "Image01" / "12_2.jpg"), "12_2.jpg");
        EXPECT_EQ(ReadFile(out / "Image01" / "123_1.jpg"), "123.jpg");
        EXPECT_EQ(ReadFile(out / "Image01" / "123_2.jpg"), "123_1.jpg");
        EXPECT_FALSE(fs::exists(out / "Image01" / "12_3.jpg"));
        const std::string sql = platform::FromCp1251(ReadFile(out / "upload_0.sql"));
        const std::size_t second = sql.find("INSERT INTO `orvalis_products`", sql.find("uid=\"12\""));
        ASSERT_NE(second, std::string::npos);
        const std::string first = sql.substr(0, second);
        EXPECT_NE(first.find("name=\"/UserFiles/Image/Image01/12_2.jpg\""), std::string::npos) << first;
        EXPECT_EQ(first.find("12_3.jpg"), std::string::npos) << first;
        EXPECT_EQ(first.find("Image01/123"), std::string::npos) << first;
    }

    // Pictures only: the base names of the folder are the products.
    fs::remove_all(out / "Image01");
    for (const char* name : {"12.jpg", "12_2.jpg", "123.jpg", "123_1.jpg"}) fs::remove(pics / name);
    WriteFile(pics / "12.jpg", "12");
    WriteFile(pics / "123.jpg", "123");
    PreparedRun only;
    only.picturesOnly = true;
    only.settings.PictureFolder = pics.string();
    only.settings.OutFolder = out.string();
    only.settings.ImportOrder = true;
    PictureStep step;
    kestrel::testing::Steps hooks;
    hooks.pictures = &step;
    RecordingReporter r;
    ASSERT_EQ(kestrel::testing::DoProcess(only, r, hooks).end, kestrel::RunEnd::Completed);
    EXPECT_EQ(ReadFile(out / "Image01" / "12_big.jpg"), "12");
    EXPECT_EQ(ReadFile(out / "Image01" / "123_big.jpg"), "123");
}

// Every pass of a run moves the bar: the articles, then the SQL files, whose
// rows go on while the pictures wait (the picture workers are held until the
// pass over the pictures shows its first step: the rows make no copy
// themselves), then the pictures, from none to all of them.
TEST_F(PictureStepTest, EveryPassOfARunMovesTheBar) {
    std::string list = "Артикул;Наименование;Цена\r\n";
    for (int i = 1; i <= 30; ++i) list += "A-" + std::to_string(i) + ";Товар;" + std::to_string(i) + "\r\n";
    WriteFile(dir / "price.csv", platform::ToCp1251(list));
    for (int i = 1; i <= 6; ++i) platform::SaveJpeg(Plain(400, 200, 10, 10, 200), pics / ("A-" + std::to_string(i) + ".jpg"), 90);
    kestrel::KestrelSettings s = kestrel::testing::CsvVariant(dir / "price.csv", out);
    s.PictureFolder = pics.string();
    s.ConvertPicture = true;
    s.NumTov = "10";
    const char* columns[] = {"1", "2", "", "", "", "3", "", "", "", "", ""};
    for (int r = 1; r <= kestrel::ColumnMapSettings::kRows; ++r) s.ColumnMapSettings.SetCell(1, r, columns[r - 1]);
    kestrel::PreparationInput in;
    in.settings = s;
    const kestrel::PreparationResult prepared = kestrel::PrepareRun(in);
    ASSERT_TRUE(prepared.Ok()) << prepared.report;

    PictureStep step(2);
    step.HoldWorkers(true);
    struct Passes : RecordingReporter {
        PictureStep& step;
        fs::path out;
        std::string stage;
        std::map<std::string, std::vector<std::pair<int, int>>> bars;  // by stage, in order
        int copiesWhenWritten = -1;  // the copies there were when the rows were written
        bool held = true;
        Passes(PictureStep& s, fs::path o) : step(s), out(std::move(o)) {}
        void StageBegan(kestrel::RunStage st) override {
            if (st == kestrel::RunStage::Pictures) {
                copiesWhenWritten = 0;
                for (const auto& e : fs::recursive_directory_iterator(out))
                    if (e.path().extension() == ".jpg") ++copiesWhenWritten;
            }
            stage = std::string(kestrel::RunStageText(st));
            RecordingReporter::StageBegan(st);
        }
        void Progress(int position, int maximum) override {
            bars[stage].push_back({position, maximum});
            RecordingReporter::Progress(position, maximum);
            if (copiesWhenWritten >= 0 && held) {
                held = false;
                step.HoldWorkers(false);
            }
        }
    } reporter(step, out);
    reporter.answer = false;
    kestrel::testing::Steps hooks;
    hooks.pictures = &step;
    ASSERT_EQ(kestrel::testing::DoProcess(prepared.run, reporter, hooks).end, kestrel::RunEnd::Completed);

    EXPECT_EQ(reporter.copiesWhenWritten, 0);
    const auto rises = [](const std::vector<std::pair<int, int>>& bar, int maximum) {
        if (bar.empty() || bar.back() != std::make_pair(maximum, maximum)) return false;
        for (std::size_t i = 0; i < bar.size(); ++i)
            if (bar[i].second != maximum || (i > 0 && bar[i].first < bar[i - 1].first)) return false;
        return true;
    };
    EXPECT_TRUE(rises(reporter.bars["Чтение прайс-листа..."], 30));
    EXPECT_TRUE(rises(reporter.bars["Запись sql-файлов..."], 30));
    EXPECT_TRUE(rises(reporter.bars["Обработка изображений..."], 6));
    EXPECT_EQ(reporter.bars["Обработка изображений..."].front().first, 0);
    EXPECT_EQ(reporter.statuses.end()[-2], "Обработка изображений: 6 из 6");
    EXPECT_EQ(Info("A-6.jpg").width, 300);
}

// ---- Copies that cannot be written ---------------------------------------------
//
// Files are limited to 32 KiB in a process of their own (a full disk, for
// root as for anyone). A.jpg fits; B.jpg does not, so its copies are cut
// short; C.png fits, but its full-size copy converted to JPEG does not.

constexpr std::uintmax_t kFileLimit = 32 * 1024;

// A picture whose rows are alike: a small PNG, a large JPEG.
PixelImage Gradient(int w, int h) {
    PixelImage p(w, h, 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* px = p.Pixel(x, y);
            px[0] = static_cast<std::uint8_t>(x * 255 / w);
            px[1] = static_cast<std::uint8_t>(255 - x * 255 / w);
            px[2] = static_cast<std::uint8_t>((x / 7) % 2 * 200);
        }
    return p;
}

// args: the work folder (price.csv, pics, out), "convert" or "plain",
// "interactive" or "scheduled", the file for what the run showed. Answers 0
// when the run completed.
int RunWithFilesOf32KiB(const std::vector<std::string>& args) {
    if (args.size() != 4) return 2;
    const fs::path work = args[0];
    kestrel::KestrelSettings s = kestrel::testing::CsvVariant(work / "price.csv", work / "out");
    s.PictureFolder = (work / "pics").string();
    s.ConvertPicture = args[1] == "convert";
    s.NumTov = "100";
    const char* columns[] = {"1", "2", "", "", "", "3", "", "", "", "", ""};
    for (int r = 1; r <= kestrel::ColumnMapSettings::kRows; ++r) s.ColumnMapSettings.SetCell(1, r, columns[r - 1]);
    kestrel::PreparationInput in;
    in.settings = s;
    in.mode = args[2] == "scheduled" ? kestrel::RunMode::Scheduled : kestrel::RunMode::Interactive;
    in.tempFolder = work / "temp";
    const kestrel::PreparationResult prepared = kestrel::PrepareRun(in);
    if (!prepared.Ok()) return 3;
    ::signal(SIGXFSZ, SIG_IGN);  // the write fails instead
    rlimit limited{};
    ::getrlimit(RLIMIT_FSIZE, &limited);
    limited.rlim_cur = kFileLimit;
    if (::setrlimit(RLIMIT_FSIZE, &limited) != 0) return 4;
    PictureStep step(2);
    kestrel::testing::Steps hooks;
    hooks.pictures = &step;
    RecordingReporter reporter;
    reporter.answer = false;
    const kestrel::RunOutcome outcome = kestrel::testing::DoProcess(prepared.run, reporter, hooks);
    std::string shown;
    for (const std::string& e : reporter.events) shown += e + "\n";
    for (const std::string& l : reporter.logLines) shown += l + "\n";
    WriteFile(args[3], shown);  // less than the limit
    return outcome.end == kestrel::RunEnd::Completed ? 0 : 1;
}

const bool kLimitedRunRegistered = testsupport::RegisterUnprivilegedAction("RunWithFilesOf32KiB", RunWithFilesOf32KiB);

// A copy or a conversion that a file-size limit cuts short leaves no file;
// the run completes and its end counts the copies not written and gives the
// reason once, in Russian: in the window and in the log.
TEST_F(PictureStepTest, ACopyThatCannotBeWrittenLeavesNoFileAndIsTold) {
    ASSERT_TRUE(kLimitedRunRegistered);
    WriteFile(dir / "price.csv", platform::ToCp1251("Артикул;Наименование;Цена\r\nA;Стол;100\r\nB;Стул;200\r\n"
                                                    "C;Полка;300\r\n"));
    platform::SaveJpeg(Plain(80, 40, 10, 200, 10), pics / "A.jpg", 90);
    PixelImage noise(400, 400, 3);
    std::uint32_t seed = 1;
    for (std::uint8_t& b : noise.pixels) b = static_cast<std::uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
    platform::SaveJpeg(noise, pics / "B.jpg", 90);
    const PixelImage gradient = Gradient(1000, 600);
    platform::SavePicture(gradient, pics / "C.png");
    ASSERT_GT(fs::file_size(pics / "B.jpg"), kFileLimit);
    ASSERT_LT(fs::file_size(pics / "C.png"), kFileLimit);
    ASSERT_GT(platform::EncodePicture(gradient, platform::SaveFormat::Jpeg, 90).size(), kFileLimit);

    struct Case {
        const char* convert;
        const char* mode;
        std::string note;
        std::vector<std::string> pictures;  // what the picture folder holds afterwards
        std::string copied;                 // the log's count of files
    };
    const std::string reason = "файл слишком велик (" + std::generic_category().message(EFBIG) + ")";
    const std::vector<Case> cases = {
        {"plain", "interactive", "Не записано копий изображений: 3 (первая из них \"Bs.jpg\": " + reason + ").",
         {"A.jpg", "A_big.jpg", "As.jpg", "C.jpg", "C_big.jpg", "Cs.jpg"}, ""},
        {"convert", "scheduled", "Не записано копий изображений: 4 (первая из них \"Bs.jpg\": " + reason + ").",
         {"A.jpg", "A_big.jpg", "As.jpg", "C.jpg", "Cs.jpg"}, "В локальную папку скопировано 6 файлов!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.convert);
        fs::remove_all(out);
        fs::create_directories(out / "Image01");
        testsupport::ChildProcess child = testsupport::ChildProcess::Action(
            "RunWithFilesOf32KiB", {dir.path().string(), c.convert, c.mode, (dir / "shown").string()});
        ASSERT_EQ(child.Wait(), 0) << ReadFile(dir / "shown");
        const std::string shown = ReadFile(dir / "shown");
        std::vector<std::string> pictures;
        for (const auto& e : fs::directory_iterator(out / "Image01")) {
            pictures.push_back(e.path().filename().string());
            EXPECT_LT(fs::file_size(e.path()), kFileLimit) << e.path();
        }
        std::sort(pictures.begin(), pictures.end());
        EXPECT_EQ(pictures, c.pictures);
        if (std::string(c.convert) == "plain") {
            EXPECT_EQ(ReadFile(out / "Image01" / "C_big.jpg"), ReadFile(pics / "C.png"));
        }
        // Told once, with its reason in Russian and the count.
        const std::size_t at = shown.find(c.note);
        ASSERT_NE(at, std::string::npos) << shown;
        EXPECT_EQ(shown.find("Не записано копий", at + 1), std::string::npos) << shown;
        EXPECT_EQ(shown.find("Cannot write"), std::string::npos) << shown;
        if (std::string(c.mode) == "interactive") {
            EXPECT_TRUE(shown.starts_with("ask|Confirm|Формирование sql-файлов завершено.\r\n" + c.note)) << shown;
            EXPECT_NE(shown.find("info|Orvalis|Импорт данных завершен!"), std::string::npos) << shown;
        } else {
            EXPECT_NE(shown.find(c.copied), std::string::npos) << shown;
        }
    }
}

}  // namespace
