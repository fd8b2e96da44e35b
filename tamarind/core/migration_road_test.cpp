/*
 * Runs the conversion road end to end on temporary folders and checks what it tells the user, in
 * which order, and which bytes it leaves on disk. RecordingUi plays the window: it collects boxes,
 * questions and layout events, and its stop hook can change files or end the road at a chosen
 * point. RoadTest pairs a tiny template with a nearly empty program folder to test checks,
 * refusals, overlay, stopping and failures; the later tests run the shipped "lib" on whole
 * templates. The stop test depends on the exact number of hook calls, so a change in how often the
 * road asks shifts its figures.
 */
#include "tamarind/core/migration_road.h"

#include "platform/text/cp1251.h"
#include "platform/text/text.h"
#include "tamarind/core/file_ops.h"
#include "tests/support/golden.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>

namespace tamarind {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// A window that records what the road shows and answers questions as told.
class RecordingUi : public RoadUi {
public:
    struct Box {
        std::string caption, text;
        BoxIcon icon;
    };
    void ShowMessage(std::string_view caption, std::string_view text, BoxIcon icon) override {
        // The views are turned into owned strings because the text behind them need not outlive
        // the call, while the tests read the boxes after the road has ended.
        boxes.push_back({std::string(caption), std::string(text), icon});
        events.push_back("box " + std::string(caption));
    }
    bool AskYesNo(std::string_view caption, std::string_view text) override {
        // Caption and text are joined by "|" so that one comparison covers both.
        questions.push_back(std::string(caption) + "|" + std::string(text));
        return answer;
    }
    void SetBusy(bool busy) override { events.push_back(busy ? "busy" : "idle"); }
    void StartBusyBar() override { events.push_back("bar on"); }
    void StopBusyBar() override { events.push_back("bar off"); }
    // Counts first, then runs onNextFile, then decides, so with stopAt 1 the very first call
    // answers true. It records no event, which lets a hook read events.back() to learn the road's
    // current phase. Workers may call it too, but RoadUi promises one call at a time, so the
    // counter needs no lock.
    bool StopRequested() override {
        ++pumped;
        if (onNextFile) onNextFile();
        return stopAt > 0 && pumped >= stopAt;
    }

    std::vector<Box> boxes;
    std::vector<std::string> questions;
    std::vector<std::string> events;
    bool answer = true;
    int pumped = 0;
    std::function<void()> onNextFile;
    int stopAt = 0;  // asked to stop before this file (counted from 1); 0: never
};

// Maps each path below root to its bytes, and a folder to the marker "<folder>". Because folders
// are entries too, comparing two maps also finds a missing or surplus empty folder.
std::map<std::string, std::string> TreeFiles(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string relative = it->path().lexically_relative(root).string();
        files[relative] = it->is_directory() ? std::string("<folder>") : ReadFile(it->path());
    }
    return files;
}

// RoadInput wants the folder that holds "lib", hence one step up. The macro must not end in a
// slash, because parent_path() of "a/lib/" is "a/lib", not "a".
const fs::path kShippedLibParent = fs::path(TAMARIND_LIB_DIR).parent_path();
const fs::path kTestData = fs::path(TAMARIND_LIB_DIR).parent_path().parent_path() / "core" / "testdata";

class RoadTest : public testing::Test {
protected:
    // Writes the least the road accepts: a source with "main" in it, an existing target, and a
    // "lib" whose Cobalt overlay is empty. There is no rules file and no style sheet; a test that
    // needs them adds them.
    void SetUp() override {
        fs::create_directories(source_ / "main");
        WriteFile(source_ / "main" / "index.tpl", "index\r\n");
        fs::create_directories(target_);
        fs::create_directories(lib_ / "lib" / "Cobalt" / "files");
    }

    RoadInput Input() const { return RoadInput{source_.string(), target_.string(), "Cobalt", lib_}; }

    // Must stay the first member: the paths below are initialised from it in declaration order.
    TempDir dir_;
    fs::path source_ = dir_ / "my shop";
    fs::path target_ = dir_ / "out";
    fs::path lib_ = dir_ / "program";
    RecordingUi ui_;
};

TEST_F(RoadTest, AllInputChecksAreGatheredInOrder) {
    // Fields of blanks only count as empty, so all four checks fail at once and their lines share
    // a single box in the order of the fields.
    RunConversionRoad(RoadInput{" ", "  ", "", dir_ / "no program"}, ui_);
    ASSERT_EQ(ui_.boxes.size(), 1u);
    EXPECT_EQ(ui_.boxes[0].caption, "Ошибка");
    EXPECT_EQ(ui_.boxes[0].icon, BoxIcon::Error);
    EXPECT_EQ(ui_.boxes[0].text,
              "Каталог c шаблонами не существует!\nНе указан каталог записи обновленных шаблонов!\n"
              "Отсутствует каталог \"lib\" в папке программы!\nНе выбрана версия обновления шаблонов!");

    RecordingUi two;
    RunConversionRoad(RoadInput{(dir_ / "none").string(), "", "Cobalt", lib_}, two);
    ASSERT_EQ(two.boxes.size(), 1u);
    EXPECT_EQ(two.boxes[0].text, "Каталог c шаблонами не существует!\nНе указан каталог записи обновленных шаблонов!");
    // The box is the only event, so a failed input check ends the road before the busy layout is
    // ever set.
    EXPECT_TRUE(two.events == std::vector<std::string>{"box Ошибка"});
}

TEST_F(RoadTest, OutputFolderName) {
    // Paths compare element by element and a trailing separator adds an empty element, so these
    // values also require a result that does not end in a slash.
    EXPECT_EQ(OutputFolderFor("/t/my shop", "/out", "Cobalt"), fs::path("/out/my shop_Cobalt"));
    EXPECT_EQ(OutputFolderFor(" /t/my shop// ", "/out/", " Fennel "), fs::path("/out/my shop_Fennel"));
    // Backslashes separate folders here even on a system where they are ordinary characters in a
    // file name.
    EXPECT_EQ(OutputFolderFor("D:\\tpl\\my shop\\", "D:\\out", "Cobalt"), fs::path("D:/out/my shop_Cobalt"));
}

// Each case passes the plain input checks and is refused afterwards, with one error box and no
// overwrite question.
TEST_F(RoadTest, RefusalsBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        RoadInput input;
        const char* text;  // the start of the one box
    };
    fs::create_directories(dir_ / "nomain");
    const Case cases[] = {
        {"no main", RoadInput{(dir_ / "nomain").string(), target_.string(), "Cobalt", lib_},
         "Неверная структура каталогов для конвертации!"},
        {"target missing", RoadInput{source_.string(), (dir_ / "none").string(), "Cobalt", lib_},
         "Не удалось создать папку для обновленных шаблонов!!"},
        {"output inside the source", RoadInput{source_.string(), (source_ / "main").string(), "Cobalt", lib_},
         "Каталог для обновленных шаблонов «"},
        {"source inside the output",
         RoadInput{(target_ / "shop_Cobalt" / "inner" / "shop").string(), target_.string(), "Cobalt", lib_},
         "Каталог с шаблонами находится внутри"},
    };
    // The nested source gets its own "main" so that it passes the structure check and is refused
    // for its place alone. It also makes shop_Cobalt exist, so the missing question shows that the
    // refusal comes first.
    const fs::path inner = target_ / "shop_Cobalt" / "inner" / "shop" / "main";
    fs::create_directories(inner);
    WriteFile(inner / "keep.tpl", "keep");
    for (const Case& c : cases) {
        RecordingUi ui;
        RunConversionRoad(c.input, ui);
        ASSERT_EQ(ui.boxes.size(), 1u) << c.what;
        EXPECT_EQ(ui.boxes[0].caption, "Ошибка") << c.what;
        // rfind with position 0 can match at the start only, so this is a prefix test; the rest of
        // the text may hold paths.
        EXPECT_EQ(ui.boxes[0].text.rfind(c.text, 0), 0u) << c.what << ": " << ui.boxes[0].text;
        EXPECT_TRUE(ui.questions.empty()) << c.what;
    }
    EXPECT_FALSE(fs::exists(source_ / "main" / "my shop_Cobalt"));
    EXPECT_FALSE(fs::exists(dir_ / "none"));
    EXPECT_EQ(ReadFile(inner / "keep.tpl"), "keep");
}

TEST_F(RoadTest, ExistingOutputAskedNoLeavesItAndYesEmptiesIt) {
    const fs::path output = target_ / "my shop_Cobalt";
    fs::create_directories(output / "old");
    WriteFile(output / "old" / "file.tpl", "old");

    ui_.answer = false;
    RunConversionRoad(Input(), ui_);
    EXPECT_EQ(ui_.questions, std::vector<std::string>{"Orvalis|Каталог для обновленных шаблонов существует?\nПерезаписать?"});
    ASSERT_EQ(ui_.boxes.size(), 1u);
    EXPECT_EQ(ui_.boxes[0].caption, "Stop");
    EXPECT_EQ(ui_.boxes[0].text, "Выполнение прервано!");
    EXPECT_EQ(ReadFile(output / "old" / "file.tpl"), "old");

    RecordingUi yes;
    RunConversionRoad(Input(), yes);
    // An agreed overwrite empties the folder and does not merge into it: the old entry has no
    // counterpart in the source and must still be gone.
    EXPECT_FALSE(fs::exists(output / "old"));
    EXPECT_EQ(ReadFile(output / "main" / "index.tpl"), "index\r\n");
    ASSERT_EQ(yes.boxes.size(), 1u);
    EXPECT_EQ(yes.boxes[0].caption, "Информация");
    EXPECT_EQ(yes.boxes[0].text, "Обновление закончено!\nШаблоны записаны в каталог " + output.string() + "/");
    // Without rules file and style sheets the road still ends with its message.
    EXPECT_EQ(yes.events, (std::vector<std::string>{"busy", "bar on", "bar off", "box Информация", "idle"}));
}

TEST_F(RoadTest, OverlayLandsAtTheSameRelativePlace) {
    const fs::path files = lib_ / "lib" / "Cobalt" / "files";
    fs::create_directories(files / "banner");
    fs::create_directories(files / "main");
    WriteFile(files / "banner" / "banner", "banner");
    WriteFile(files / "main" / "index.tpl", "edition index\r\n");
    WriteFile(files / "main" / "same.tpl", "same\r\n");
    WriteFile(source_ / "main" / "same.tpl", "same\r\n");
    fs::create_directories(lib_ / "lib" / "Cobalt" / "css");
    WriteFile(lib_ / "lib" / "Cobalt" / "css" / "style.css", ".x{}\n");
    // Once the overlay begins, the copied files get an old time: a file the
    // overlay writes gets a new one.
    const fs::path output = target_ / "my shop_Cobalt";
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
    // Ages both copied files at the first hook call of the overlay. The output is new here, so the
    // bar starts only after the copy; testing for "bar on" first keeps the hook from asking the
    // time of a file not yet copied. The second test makes later calls return, since ageing
    // index.tpl again after the overlay wrote it would hide the new time checked below.
    ui_.onNextFile = [&] {
        if (ui_.events.back() != "bar on" || fs::last_write_time(output / "main" / "same.tpl") == old) return;
        fs::last_write_time(output / "main" / "same.tpl", old);
        fs::last_write_time(output / "main" / "index.tpl", old);
    };
    RunConversionRoad(Input(), ui_);
    EXPECT_EQ(fs::last_write_time(output / "main" / "same.tpl"), old);  // equal content: not copied again
    EXPECT_NE(fs::last_write_time(output / "main" / "index.tpl"), old);
    EXPECT_EQ(ReadFile(output / "banner" / "banner"), "banner");
    EXPECT_EQ(ReadFile(output / "main" / "index.tpl"), "edition index\r\n");
    EXPECT_FALSE(fs::exists(output / "css"));  // no style sheet in the output: nothing appended
    ASSERT_EQ(ui_.boxes.size(), 1u);
    EXPECT_EQ(ui_.boxes[0].caption, "Информация");
    EXPECT_GT(ui_.pumped, 2);
}

TEST_F(RoadTest, FailedOverlayAndBadRulesFileAreReportedBeforeTheEnd) {
    fs::create_directories(lib_ / "lib" / "Cobalt" / "files" / "main");
    WriteFile(lib_ / "lib" / "Cobalt" / "files" / "main" / "cart.tpl", "cart");
    // The copy recreates this folder in the output, so the overlay's file of the same name cannot
    // be written there.
    fs::create_directories(source_ / "main" / "cart.tpl");  // a folder where the file should go
    WriteFile(lib_ / "lib" / "vars_update.xml", "<rules>\n<cobalt>\n</rules>\n");
    RunConversionRoad(Input(), ui_);
    ASSERT_EQ(ui_.boxes.size(), 2u);
    EXPECT_EQ(ui_.boxes[0].caption, "Ошибка");
    EXPECT_NE(ui_.boxes[0].text.find("Ошибка при загрузке документа"), std::string::npos) << ui_.boxes[0].text;
    EXPECT_NE(ui_.boxes[0].text.find("строка 3"), std::string::npos) << ui_.boxes[0].text;
    EXPECT_NE(ui_.boxes[0].text.find("cart.tpl"), std::string::npos) << ui_.boxes[0].text;
    EXPECT_NE(ui_.boxes[0].text.find(": является папкой ("), std::string::npos) << ui_.boxes[0].text;
    EXPECT_EQ(ui_.boxes[1].icon, BoxIcon::Warning);
    EXPECT_EQ(ui_.boxes[1].text.rfind("Обновление закончено с ошибками!", 0), 0u);
}

// A road asked to stop (the window closing) ends before its next file without
// a message and takes away what it wrote: the folder it made, or the content
// of the one the user agreed to overwrite.
TEST_F(RoadTest, StoppedRoadLeavesNoHalfConvertedTemplate) {
    // With the folder "main", index.tpl and style.css, these 30 pages make 33 entries for the copy
    // to ask about.
    for (int i = 0; i < 30; ++i) WriteFile(source_ / "main" / ("page" + std::to_string(i) + ".tpl"), "page\r\n");
    fs::create_directories(lib_ / "lib" / "Cobalt" / "files" / "main");
    WriteFile(lib_ / "lib" / "Cobalt" / "files" / "main" / "cart.tpl", "cart");
    WriteFile(source_ / "main" / "style.css", "body{}\r\n");
    fs::create_directories(lib_ / "lib" / "Cobalt" / "css");
    WriteFile(lib_ / "lib" / "Cobalt" / "css" / "style.css", ".x{}\n");
    // One template with a single plain text rule, so the rules step asks the hook once. "over"
    // puts the code before the match, which turns "index" into "xindex".
    WriteFile(lib_ / "lib" / "vars_update.xml",
              "<r><cobalt><template><path>main/index.tpl</path>"
              "<var><name>n</name><finde>index</finde><insert>over</insert><code>x</code></var></template></cobalt></r>");
    const fs::path output = target_ / "my shop_Cobalt";
    struct Case {
        const char* what;
        int stopAt;
        bool existed;
        std::map<std::string, std::string> left;  // what the output holds after the stop
    };
    // An earlier output's four entries (when it existed and the user said
    // Yes), the copy's entries, then the overlay file, the style sheet's line
    // and the rules file's template come one after another.
    const std::map<std::string, std::string> none;
    // A new output takes calls 1 to 33 for the copy, 34 for the overlay file, 35 for the style
    // sheet and 36 for the rules. An earlier output adds its four entries in front: call 14 is the
    // tenth copied entry and call 39 the style sheet (4 + 35). In the last case call 1 lets Aa.tpl
    // go and call 2 stops, so the other three entries remain.
    for (const Case& c :
         {Case{"first entry", 1, false, none}, Case{"in the copy", 10, false, none}, Case{"in the copy", 14, true, none},
          Case{"at the overlay", 34, false, none}, Case{"at the style sheet", 39, true, none},
          Case{"at the rules", 36, false, none},
          Case{"removing the earlier output", 2, true, {{"old", "<folder>"}, {"old/page.tpl", "old page"}, {"old.tpl", "old"}}}}) {
        std::error_code ec;
        // An empty folder left by the case before would turn a case meant for a new output into an
        // overwrite, and the stopped road would then keep the folder.
        fs::remove_all(output, ec);
        if (c.existed) {
            fs::create_directories(output / "old");
            WriteFile(output / "Aa.tpl", "first");
            WriteFile(output / "old.tpl", "old");
            WriteFile(output / "old" / "page.tpl", "old page");
        }
        RecordingUi ui;
        ui.stopAt = c.stopAt;
        RunConversionRoad(Input(), ui);
        // The streamed part is evaluated only when the check fails, that is when there is a box to
        // read.
        EXPECT_TRUE(ui.boxes.empty()) << c.what << ": " << ui.boxes[0].text;
        // Equality shows two things: the road got as far as the chosen call, and it did not ask
        // again after the answer was true.
        EXPECT_EQ(ui.pumped, c.stopAt) << c.what;
        EXPECT_EQ(ui.events.back(), "idle") << c.what;
        if (c.existed) {
            // A folder the user already had survives the stop, while one the road made itself must
            // be gone.
            ASSERT_TRUE(fs::is_directory(output)) << c.what;
            EXPECT_EQ(TreeFiles(output), c.left) << c.what;
        } else {
            EXPECT_FALSE(fs::exists(output)) << c.what;
        }
    }
    // Not asked to stop, the same road has 36 files and ends with its message.
    RecordingUi whole;
    fs::remove_all(output);
    RunConversionRoad(Input(), whole);
    EXPECT_EQ(whole.pumped, 36);
    ASSERT_EQ(whole.boxes.size(), 1u);
    EXPECT_EQ(whole.boxes[0].caption, "Информация");
    EXPECT_EQ(ReadFile(output / "main" / "index.tpl"), "xindex\r\n");  // the rule came to it
}

TEST_F(RoadTest, ErrorInsideAStepEndsTheRoadWithoutTheEndMessage) {
    // The search text ends in a lone backslash, which is no valid pattern. PlainTextRules
    // therefore declines the template and ApplyTemplate runs it in its turn on the road's own
    // thread, where the error ends the road.
    WriteFile(lib_ / "lib" / "vars_update.xml",
              "<r><cobalt><template><path>main/index.tpl</path>"
              "<var><name>n</name><finde>index\\</finde><insert>over</insert></var></template></cobalt></r>");
    RunConversionRoad(Input(), ui_);
    EXPECT_EQ(ui_.events, (std::vector<std::string>{"busy", "bar on", "bar off", "idle", "box Ошибка"}));
    EXPECT_NE(ui_.boxes[0].text.find("«index\\»"), std::string::npos) << ui_.boxes[0].text;
    // Unlike a stop, an error leaves the output in place, with the file the rule could not change
    // as it was copied.
    EXPECT_EQ(ReadFile(target_ / "my shop_Cobalt" / "main" / "index.tpl"), "index\r\n");
}

// The shipped "lib" converts the sample Lumen template into what the edition expects.
TEST(RoadWithShippedLib, ConvertsTheSampleTemplate) {
    for (const char* edition : kEditions) {
        // Folder and recorder are new for each edition, so the box count and the output tree
        // belong to one run.
        TempDir dir;
        RecordingUi ui;
        RunConversionRoad(RoadInput{(kTestData / "lumen" / "shop").string(), dir.path().string(), edition,
                                    kShippedLibParent},
                          ui);
        ASSERT_EQ(ui.boxes.size(), 1u) << ui.boxes[0].text;
        EXPECT_EQ(ui.boxes[0].caption, "Информация") << edition;
        const std::string name = std::string("shop_") + edition;
        testsupport::RegenerateGoldenFolder(kTestData / "expected" / name, dir / name);
        EXPECT_EQ(TreeFiles(dir / name), TreeFiles(kTestData / "expected" / name)) << edition;
        // The UTF-8 page no rule touches keeps every byte.
        EXPECT_EQ(ReadFile(dir / name / "main" / "about.tpl"), ReadFile(kTestData / "lumen" / "shop" / "main" / "about.tpl"));
    }
}

// The shipped "lib" on templates of other shapes than the sample: the rules
// name files an ordinary template may lack.
class ShippedLibTest : public testing::TestWithParam<const char*> {
protected:
    std::string Edition() const { return GetParam(); }
    std::string Lower() const { return platform::AsciiLower(Edition()); }
    // The edition's folder keeps its capital letter, while script names and CSS classes use
    // Lower().
    fs::path EditionFile(const std::string& relative) const {
        return kShippedLibParent / "lib" / Edition() / "files" / relative;
    }
    // Takes UTF-8 and stores CP1251. Pages meant to be UTF-8 on disk, and binary files, go through
    // WriteFile directly.
    void Write(const std::string& relative, const std::string& utf8) {
        fs::create_directories((source_ / relative).parent_path());
        WriteFile(source_ / relative, platform::ToCp1251(utf8));
    }
    // Builds the complete end message. The skipped lines are compared in order, which is the order
    // the rules reach the files; with nothing skipped, the heading is absent too.
    std::string EndMessage(const std::vector<std::string>& skipped) const {
        std::string text = "Обновление закончено!\nШаблоны записаны в каталог " + Output().string() + "/";
        if (!skipped.empty()) text += "\n\nПропущены правила для файлов, которых нет в шаблоне:";
        for (const auto& line : skipped) text += "\n" + line;
        return text;
    }
    fs::path Output() const { return dir_ / "out" / ("Магазин_" + Edition()); }
    std::string Script() const { return "<script src=\"/js/" + Lower() + ".js\"></script>"; }
    void Convert() {
        // The target has to exist beforehand, as the road refuses a missing one.
        fs::create_directories(dir_ / "out");
        RunConversionRoad(RoadInput{source_.string(), (dir_ / "out").string(), Edition(), kShippedLibParent}, ui_);
    }

    TempDir dir_;
    fs::path source_ = dir_ / "Магазин";
    RecordingUi ui_;
};

TEST_P(ShippedLibTest, TemplateWithoutTheOptionalFilesConvertsAndSaysWhatItLeftOut) {
    Write("main/index.tpl",
          "<html>\r\n<head>\r\n<title>Магазин</title>\r\n</head>\r\n<body>\r\n<div class=\"top\">@topMenu@</div>\r\n"
          "<div class=\"basket\">@basket@</div>\r\n</body>\r\n</html>\r\n");
    Convert();
    ASSERT_EQ(ui_.boxes.size(), 1u) << (ui_.boxes.empty() ? std::string() : ui_.boxes[0].text);
    EXPECT_EQ(ui_.boxes[0].caption, "Информация");
    EXPECT_EQ(ui_.boxes[0].icon, BoxIcon::Information);
    // The first line names one rule, because menu.tpl only feeds a chain for index.tpl; the other
    // two name templates that are absent themselves, so all their rules drop out.
    EXPECT_EQ(ui_.boxes[0].text, EndMessage({"«main/menu.tpl»: правило «menu» для «main/index.tpl»",
                                             "«main/footer.tpl»: все правила этого файла",
                                             "«main/basket.tpl»: все правила этого файла"}));
    const std::map<std::string, std::string> expected = {
        {"js", "<folder>"},
        {"js/" + Lower() + ".js", ReadFile(EditionFile("js/" + Lower() + ".js"))},
        {"main", "<folder>"},
        {"main/cart.tpl", ReadFile(EditionFile("main/cart.tpl"))},
        {"main/index.tpl",
         platform::ToCp1251("<html>\r\n<head>\r\n<title>Магазин</title>\r\n" + Script() +
                            "</head>\r\n<body>\r\n<div class=\"top\">@topMenu@</div>\r\n"
                            "<div class=\"basket\">@cart@</div>\r\n</body>\r\n</html>\r\n")},
    };
    EXPECT_EQ(TreeFiles(Output()), expected);
}

TEST_P(ShippedLibTest, TemplateWithOtherPagesFoldersAndLineEndsConverts) {
    Write("main/index.tpl",
          "<html><HEAD><title>Зимний магазин</title></HEAD>\n<body>\n<nav>@topMenu@</nav><aside>@topMenu@</aside>\n"
          "@basket@ @basket@\n</body></html>\n");
    Write("main/menu.tpl", "<ul>\n<li>Главная</li>\n</ul>\n");
    Write("main/footer.tpl", "<p>Работает на Lumen</p>\n<p>@copyright@</p>\n");
    Write("main/korzina.tpl", "<div>@basket@</div>\n");  // the basket under another name: no rule names it
    Write("main/catalog/list.tpl", "@list@\r\n");
    Write("css/print.css", "@media print {}\n");
    Write("theme/style.css", "body {}\n");
    fs::create_directories(source_ / "images" / "empty");
    // The length is given because the bytes contain zeros, at which a plain C string would end: 8
    // + 4 + 4 = 16.
    WriteFile(source_ / "images" / "banner.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    WriteFile(source_ / "main" / "about.tpl", "<p>О нас — в UTF-8</p>\n");
    // Taken before the conversion, so the expected tree starts from the template as it was
    // written.
    const auto before = TreeFiles(source_);
    Convert();
    ASSERT_EQ(ui_.boxes.size(), 1u) << (ui_.boxes.empty() ? std::string() : ui_.boxes[0].text);
    EXPECT_EQ(ui_.boxes[0].caption, "Информация");
    EXPECT_EQ(ui_.boxes[0].text, EndMessage({"«main/basket.tpl»: все правила этого файла"}));

    const auto after = TreeFiles(Output());
    // The inserted menu has lone "\r" line ends, while the page's own "\n" become "\r\n".
    // main/menu.tpl is not among the changed files: the chain works on its text and never writes
    // it back.
    const std::string menu = "<ul class=\"" + Lower() + "-menu\">\r<li>Главная</li>\r</ul>\r";
    std::map<std::string, std::string> changed = {
        {"main/index.tpl", "<html><HEAD><title>Зимний магазин</title>" + Script() + "</HEAD>\r\n<body>\r\n<nav>" +
                               menu + "</nav><aside>" + menu + "</aside>\r\n@cart@ @cart@\r\n</body></html>\r\n"},
        {"main/footer.tpl", "<p>Работает на " + Edition() + "</p>\r\n<p>@copyright@ · " + Edition() + "</p>\r\n"},
    };
    // Must come before the entries added below: these two are UTF-8 literals, whereas the later
    // ones are bytes read from disk that must not be converted again.
    for (auto& [name, text] : changed) text = platform::ToCp1251(text);
    std::string style = ReadFile(source_ / "theme" / "style.css");
    // The sheet's own "\n" line stays as it is and each appended line ends in "\r\n". The style
    // sheet is found in "theme", and css/print.css stays untouched.
    for (const auto& line : SplitLines(ReadFile(kShippedLibParent / "lib" / Edition() / "css" / "style.css")))
        style += line + "\r\n";
    changed["theme/style.css"] = style;
    changed["js"] = "<folder>";
    changed["js/" + Lower() + ".js"] = ReadFile(EditionFile("js/" + Lower() + ".js"));
    changed["main/cart.tpl"] = ReadFile(EditionFile("main/cart.tpl"));
    // Every other file and folder is the template's own, byte for byte.
    std::map<std::string, std::string> expected = before;
    // Replaces the template's entry where the name exists and adds it where the file comes from
    // the edition.
    for (const auto& [name, text] : changed) expected[name] = text;
    EXPECT_EQ(after, expected);
}

// Runs both tests above once for each name in kEditions, so an edition added there is tested here
// without further changes.
INSTANTIATE_TEST_SUITE_P(Editions, ShippedLibTest, testing::ValuesIn(kEditions));

}  // namespace
}  // namespace tamarind
