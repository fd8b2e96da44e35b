/*
 * Checks the two presenters against fakes that record each call as a string, so that whole
 * sequences can be compared at once. The first test is a table: one event function is run on a
 * fresh BoxPresenter and on a fresh LinePresenter, and what each recorded is compared with the
 * case's two lists. The others follow state over several calls: the saved times of written files,
 * the answer No to both questions, and the progress bar's restart. The log tests run on a fixed
 * clock, since the expected lines contain its time.
 */
#include "kestrel/core/stage/run_presenters.h"

#include <gtest/gtest.h>

#include <functional>

#include "kestrel/core/stage/run_messages.h"

namespace kestrel {
namespace {

// What a window would show, one entry a call.
struct Boxes : RunBoxes {
    // Entries have the form kind|caption|text, all in one list, so a test also checks the order
    // between boxes of different kinds.
    std::vector<std::string> shown;
    // The answer given to every question; Yes by default, which is why the table expects the
    // folder to be opened.
    bool answer = true;
    void Error(const std::string& text, const std::string& caption) override {
        // The caption goes before the text here, the reverse of the parameters.
        shown.push_back("error|" + caption + "|" + text);
    }
    void Info(const std::string& text, const std::string& caption) override {
        shown.push_back("info|" + caption + "|" + text);
    }
    bool Ask(const std::string& question, const std::string& caption) override {
        shown.push_back("ask|" + caption + "|" + question);
        return answer;
    }
    // Has no caption part, because the interface passes none; this tells a failed run from a
    // refused one, which is recorded as an error box.
    void Failure(const std::string& text) override { shown.push_back("failure|" + text); }
    void OpenFolder(const std::filesystem::path& folder) override { shown.push_back("open|" + folder.string()); }
    void Status(const std::string& text) override { shown.push_back("status|" + text); }
    void Progress(int position, int maximum) override {
        shown.push_back("progress|" + std::to_string(position) + "/" + std::to_string(maximum));
    }
    void TrayHint(const std::string& text) override { shown.push_back("tray|" + text); }
};

struct Lines : RunLines {
    std::vector<std::string> lines;
    void Line(const std::string& line) override { lines.push_back(line); }
};

// The fixed clock's time as the log writes it: day, month, minutes and seconds have two digits,
// but the hour 7 has no leading zero. It must stay above the next two constants, which are built
// from it when the program starts.
const std::string kT = "05.03.2024 7:05:09";
const std::string kSep = kT + "  =================================================";
// Begins with a carriage return, as the end line of a run does. The preparation case spells out
// its own end line because that one has none.
const std::string kEnd = "\r" + kT + "  Окончание формирования sql-файлов [Опт]";

// Each event once: the boxes and status texts of the window's run, and the
// lines of a scheduled run, in their order and form.
TEST(RunPresenters, EachEventAsBoxesAndAsLines) {
    // One event and what it must give in both forms. An empty list is a check too: that presenter
    // must stay silent.
    struct Case {
        const char* name;
        std::function<void(RunReporter&)> event;
        std::vector<std::string> boxes;
        std::vector<std::string> lines;
    };
    // Captured by the delivery events and used again in the expected "open" entry, so the two
    // cannot drift apart.
    const std::string folder = "/data/out";
    const std::vector<Case> cases = {
        {"began", [](RunReporter& r) { r.Began("Опт"); }, {},
         {kSep, kT + "  Начало формирования sql-файлов [Опт]"}},
        {"refused", [](RunReporter& r) { r.Refused("Неверный формат входного файла!"); },
         {"error|Error|Неверный формат входного файла!"},
         {kT + "  Неверный формат входного файла!", kEnd, kSep}},
        {"failed", [](RunReporter& r) { r.Failed("Ошибка записи в файл x"); }, {"failure|Ошибка записи в файл x"},
         {kT + "  Ошибка записи в файл x", kEnd, kSep}},
        // Before its files are kept a stopped run says that it kept none,
        // and names no file it wrote.
        {"stopped", [](RunReporter& r) { r.Stopped(); }, {},
         {kT + "  Выполнение остановлено, новые файлы не сохранены!", kEnd, kSep}},
        {"file written", [](RunReporter& r) { r.FileWritten(3); }, {}, {}},
        {"files written and kept",
         [](RunReporter& r) {
             r.FileWritten(3);
             r.FileWritten(4);
             // Without this call both lines would go on waiting and the list would be empty, as in
             // the case before.
             r.FilesKept();
         },
         {}, {kT + "  Записан файл upload_3.sql!", kT + "  Записан файл upload_4.sql!"}},
        {"file written, then stopped",
         [](RunReporter& r) {
             r.FileWritten(3);
             // The waiting line of file 3 is dropped here, so upload_3.sql must not appear in the
             // log.
             r.Stopped();
         },
         {}, {kT + "  Выполнение остановлено, новые файлы не сохранены!", kEnd, kSep}},
        {"file written, then failed",
         [](RunReporter& r) {
             r.FileWritten(3);
             // Unlike a stop, a failure adds no line about files not kept: its own text is the
             // only one before the end lines.
             r.Failed("Ошибка записи в файл x");
         },
         {"failure|Ошибка записи в файл x"}, {kT + "  Ошибка записи в файл x", kEnd, kSep}},
        {"completed", [](RunReporter& r) { r.Completed({}, false); }, {"info|Orvalis|Импорт данных завершен!"},
         {kEnd, kSep}},
        {"completed with notes",
         [](RunReporter& r) { r.Completed({"Пропущено строк без артикула: 2.", "второе"}, false); },
         {"info|Orvalis|Импорт данных завершен!\r\nПропущено строк без артикула: 2.\r\nвторое"},
         {kT + "  Пропущено строк без артикула: 2.", kT + "  второе", kEnd, kSep}},
        {"completed, delivery failed", [](RunReporter& r) { r.Completed({"заметка"}, true); }, {},
         {kT + "  заметка", kEnd, kSep}},
        {"pictures done", [](RunReporter& r) { r.PicturesDone({}); },
         {"info|Kestrel|Обработка изображений завершена!"},
         {kT + "  Обработка изображений завершена!", kEnd, kSep}},
        {"pictures done with a note", [](RunReporter& r) { r.PicturesDone({"заметка"}); },
         {"info|Kestrel|Обработка изображений завершена!\r\nзаметка"},
         {kT + "  заметка", kT + "  Обработка изображений завершена!", kEnd, kSep}},
        {"preparation failed",
         [](RunReporter& r) { r.PreparationFailed("Опт", "Не указан адрес ftp!\r\nНе указан логин ftp!"); },
         {"error|Error|Не указан адрес ftp!\r\nНе указан логин ftp!"},
         {kSep, kT + "  Начало формирования sql-файлов [Опт]", kT + "  Не указан адрес ftp!\r\nНе указан логин ftp!",
          kT + "  Окончание формирования sql-файлов [Опт]", kSep}},
        // Yes in the window (the boxes answer Yes), No in a scheduled run.
        {"catalogue allowed",
         [](RunReporter& r) { EXPECT_EQ(r.CatalogueAllowed(), dynamic_cast<BoxPresenter*>(&r) != nullptr); },
         {"ask|Kestrel|" + std::string(kYmlPermissionQuestion)}, {}},
        {"catalogue problems", [](RunReporter& r) { r.CatalogueProblems("Неверный пароль"); },
         {"error|Error|Неверный пароль"}, {kT + "  Неверный пароль"}},
        // The window asks whether to open the folder at the run's end, with
        // what the run left out in the question.
        {"delivered locally", [folder](RunReporter& r) { r.DeliveredLocally(folder, 7); }, {},
         {"\r" + kT + "  В локальную папку скопировано 7 файлов!"}},
        {"delivered locally and completed",
         [folder](RunReporter& r) {
             r.DeliveredLocally(folder, 7);
             // The note goes into the question and must not come again in the closing box; the log
             // has it as a line of its own.
             r.Completed({"Пропущено строк без артикула: 2."}, false);
         },
         {"ask|Confirm|Формирование sql-файлов завершено.\r\nПропущено строк без артикула: 2.\r\nОткрыть каталог "
          "с файлами?",
          "open|" + folder, "info|Orvalis|Импорт данных завершен!"},
         {"\r" + kT + "  В локальную папку скопировано 7 файлов!", kT + "  Пропущено строк без артикула: 2.", kEnd,
          kSep}},
        {"delivered locally and stopped",
         [folder](RunReporter& r) {
             // No file was written, so this gives no line, but it marks the files as kept: the
             // stop below then leaves out the text that they were not saved.
             r.FilesKept();
             r.DeliveredLocally(folder, 7);
             // The remembered folder is not asked about, since only Completed does that; the
             // window's list stays empty.
             r.Stopped();
         },
         {}, {"\r" + kT + "  В локальную папку скопировано 7 файлов!", kEnd, kSep}},
        {"cancelled", [](RunReporter& r) { r.Cancelled(); },
         {"info|Orvalis|Импорт отменён: sql-файлы не записаны."},
         {kT + "  Импорт отменён: sql-файлы не записаны.", kEnd, kSep}},
        {"stage", [](RunReporter& r) { r.StageBegan(RunStage::Pictures); }, {"status|Обработка изображений..."}, {}},
        {"uploaded", [](RunReporter& r) { r.FtpUploaded(true, true, 9); }, {},
         {"\r" + kT + "  На ftp скопировано 9 файлов!"}},
        {"sql upload failed", [](RunReporter& r) { r.FtpUploaded(false, false, 9); },
         {"error|Error|Неудачная попытка копирования файлов на ftp!"},
         {"\r" + kT + "  Неудачная попытка копирования sql-файлов на ftp!"}},
        {"picture upload failed", [](RunReporter& r) { r.FtpUploaded(true, false, 9); }, {},
         {"\r" + kT + "  Неудачная попытка копирования файлов изображений на ftp!"}},
        {"delivery message", [](RunReporter& r) { r.DeliveryMessage("Ftp-сервер \"x\" не доступен"); },
         {"info|Kestrel Orvalis|Ftp-сервер \"x\" не доступен"}, {"\r" + kT + "Ftp-сервер \"x\" не доступен"}},
        {"network unavailable", [](RunReporter& r) { r.NetworkUnavailable(); },
         {"info|Kestrel Orvalis|Unable to get access to WinInet.Dll"},
         {"\r" + kT + "  Unable to get access to WinInet.Dll"}},
        {"loader failed", [](RunReporter& r) { r.LoaderFailed("Ошибка загрузки файла №2: Error"); },
         {"error|Error|Ошибка загрузки файла №2: Error"}, {"\r" + kT + "Ошибка загрузки файла №2: Error"}},
        {"status", [](RunReporter& r) { r.Status("Чтение ID=7"); }, {"status|Чтение ID=7"}, {}},
        {"progress", [](RunReporter& r) { r.Progress(2, 5); }, {"progress|2/5"}, {}},
        {"status step", [](RunReporter& r) { r.UpFormInfo("Чтение"); }, {"status|Чтение", "progress|1/100"}, {}},
        {"tray hint", [](RunReporter& r) { r.TrayHint("Kestrel Orvalis"); }, {"tray|Kestrel Orvalis"}, {}},
    };
    // Gives the time spelled out in kT; the two must be changed together.
    const platform::FixedClock clock(platform::DateTime{2024, 3, 5, 7, 5, 9});
    for (const Case& c : cases) {
        // Adds the case's name to a failure message, as all cases share the same two checks.
        SCOPED_TRACE(c.name);
        Boxes boxes;
        // New for each case, so that a folder or a bar position left by one case cannot change the
        // next.
        BoxPresenter shown(boxes);
        c.event(shown);
        EXPECT_EQ(boxes.shown, c.boxes);

        Lines lines;
        LinePresenter logged(lines, clock);
        // The end lines name the variant the run began with.
        if (std::string(c.name) != "began" && std::string(c.name) != "preparation failed") {
            logged.Began("Опт");
            // Removes the separator and start line just written, so that the expected lists hold
            // only what the event itself gives.
            lines.lines.clear();
        }
        c.event(logged);
        EXPECT_EQ(lines.lines, c.lines);
    }
}

// The lines of files written wait for the files to be kept, each with the
// time it was written at, as a run that went through always wrote them.
TEST(RunPresenters, LinesOfFilesWrittenKeepTheirTimes) {
    platform::FixedClock clock(platform::DateTime{2024, 3, 5, 7, 5, 9});
    Lines lines;
    LinePresenter logged(lines, clock);
    logged.Began("Опт");
    logged.FileWritten(0);
    // The clock moves between the events, so each line's time shows which moment it was taken
    // from.
    clock.Set({2024, 3, 5, 7, 6, 0});
    logged.FileWritten(1);
    // This time must appear only on the delivery line: the file lines written out by the next call
    // keep 7:05:09 and 7:06:00.
    clock.Set({2024, 3, 5, 7, 8, 30});
    logged.FilesKept();
    logged.DeliveredLocally("/data/out", 2);
    EXPECT_EQ(lines.lines, (std::vector<std::string>{kSep, kT + "  Начало формирования sql-файлов [Опт]",
                                                     kT + "  Записан файл upload_0.sql!",
                                                     "05.03.2024 7:06:00  Записан файл upload_1.sql!",
                                                     "\r05.03.2024 7:08:30  В локальную папку скопировано 2 файлов!"}));
}

// Answers: the window asks; a scheduled run answers No and opens nothing.
TEST(RunPresenters, QuestionsAnsweredNoOpenNothing) {
    Boxes boxes;
    // Covers both questions, the one about the catalogue and the one about the folder.
    boxes.answer = false;
    BoxPresenter shown(boxes);
    EXPECT_FALSE(shown.CatalogueAllowed());
    shown.DeliveredLocally("/data/out", 1);
    // With no notes the question is the plain constant compared below. After No there is no "open"
    // entry, yet the closing box still comes.
    shown.Completed({}, false);
    EXPECT_EQ(boxes.shown, (std::vector<std::string>{"ask|Kestrel|" + std::string(kYmlPermissionQuestion),
                                                     "ask|Confirm|" + std::string(kOpenFolderQuestion),
                                                     "info|Orvalis|" + std::string(kImportDoneMessage)}));
}

// A status step starts the bar again from 0 of 100 when it is full, as the
// window's status texts always did.
TEST(RunPresenters, StatusStepsStartAgainWhenTheBarIsFull) {
    Boxes boxes;
    BoxPresenter shown(boxes);
    // Fills the bar, 3 of 3, which is the condition for the restart.
    shown.Progress(3, 3);
    // Gives two entries, the text first and then the bar, which goes to 1 of 100 and not to 4 of
    // 3.
    shown.UpFormInfo("Чтение категорий");
    // An empty text still counts as a step: the status is cleared and the bar goes on from 1 to 2,
    // with no second restart.
    shown.UpFormInfo("");
    EXPECT_EQ(boxes.shown, (std::vector<std::string>{"progress|3/3", "status|Чтение категорий", "progress|1/100",
                                                     "status|", "progress|2/100"}));
    // Reads the position back from the reporter itself, which must agree with what the boxes were
    // last shown.
    EXPECT_EQ(shown.CurrentProgress().position, 2);
    EXPECT_EQ(shown.CurrentProgress().maximum, 100);
}

}  // namespace
}  // namespace kestrel
