/*
 * Turns a template folder into an updated copy for one edition. RunConversionRoad checks the
 * inputs and the position of the folders, gets the output folder ready, has UpdateTemplateFiles
 * fill it, and then applies the rules to the result. Later steps work on what earlier ones wrote,
 * so their order matters. Single failures are gathered as problem lines and shown together at the
 * end. A stop request is noticed between files and travels as a RoadStopped exception to the one
 * place that removes the written output.
 */
#include "tamarind/core/migration_road.h"

#include "common/clear_folder.h"
#include "platform/text/text.h"
#include "common/error_text.h"
#include "tamarind/core/dir_scanner.h"
#include "tamarind/core/file_ops.h"
#include "tamarind/core/road_error.h"
#include "tamarind/core/rules_engine.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

namespace tamarind {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kError = "Ошибка";
// Limits the problem list and the list of left-out rules separately, to keep the message boxes
// readable.
constexpr std::size_t kProblemLinesShown = 20;

// Unlike IsFolder this accepts a link to a folder, so the folders the user names may be links.
bool IsFolderFollowing(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

fs::path Resolved(const fs::path& path) {
    std::error_code ec;
    // weakly_canonical resolves links in the part of the path that exists, so it also works for an
    // output folder not made yet. If it fails, the path is only tidied as text.
    fs::path resolved = fs::weakly_canonical(fs::absolute(path, ec), ec);
    return ec ? fs::absolute(path).lexically_normal() : resolved;
}

// True when inner is outer or lies below it.
bool Within(const fs::path& inner, const fs::path& outer) {
    // Compares whole components and not characters: "/t/a_5" does not lie within "/t/a", while
    // "/t/a/x" does. Equal paths count as within.
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (o->empty()) continue;  // a trailing separator
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

// Ends the road at the next file once the window asks it to stop.
BeforeEachFile StopCheck(RoadUi& ui) {
    // Holds ui by reference, so the check must not outlive it.
    return [&ui] {
        if (ui.StopRequested()) throw RoadStopped();
    };
}

// The busy bar runs while this lives.
class BusyBar {
public:
    explicit BusyBar(RoadUi& ui) : ui_(ui) { ui_.StartBusyBar(); }
    // Also runs when an exception leaves the scope, so a stop or an error cannot leave the bar
    // running.
    ~BusyBar() { ui_.StopBusyBar(); }
    BusyBar(const BusyBar&) = delete;
    BusyBar& operator=(const BusyBar&) = delete;

private:
    RoadUi& ui_;
};

std::string Folder(const fs::path& folder) {
    std::string text = folder.string();
    if (text.empty() || text.back() != '/') text += '/';
    return text;
}

std::string ProblemsText(const std::string& loadError, const std::vector<std::string>& problems) {
    std::string text;
    if (!loadError.empty()) text = "Файл правил не применён.\n" + loadError;
    if (!problems.empty()) {
        if (!text.empty()) text += "\n\n";
        text += "Не всё удалось сделать:";
        for (std::size_t i = 0; i < problems.size() && i < kProblemLinesShown; ++i) text += "\n" + problems[i];
        // With 23 problems, 20 are listed and the last line speaks of 3 more.
        if (problems.size() > kProblemLinesShown)
            text += "\n... и ещё " + std::to_string(problems.size() - kProblemLinesShown);
    }
    return text;
}

// The files the template lacks, after the end message: the rules for them
// were left out, which is no error.
std::string SkippedText(const std::vector<std::string>& skipped) {
    if (skipped.empty()) return {};
    std::string text = "\n\nПропущены правила для файлов, которых нет в шаблоне:";
    for (std::size_t i = 0; i < skipped.size() && i < kProblemLinesShown; ++i) text += "\n" + skipped[i];
    if (skipped.size() > kProblemLinesShown)
        text += "\n... и ещё " + std::to_string(skipped.size() - kProblemLinesShown);
    return text;
}

}  // namespace

// Backslashes become slashes, so a path typed as "dir\sub" works; a folder with a backslash in its
// name cannot be reached this way.
fs::path TypedPath(std::string_view text) {
    std::string path = platform::Trim(text);
    std::replace(path.begin(), path.end(), '\\', '/');
    return fs::path(path);
}

std::string CheckRoadInputs(const RoadInput& input) {
    // Gathers every complaint instead of ending at the first, so the user sees them all at once.
    // An empty result means the inputs are usable.
    std::vector<std::string> lines;
    if (platform::TrimView(input.templateFolder).empty() || !IsFolderFollowing(TypedPath(input.templateFolder)))
        lines.emplace_back("Каталог c шаблонами не существует!");
    if (platform::TrimView(input.targetFolder).empty())
        lines.emplace_back("Не указан каталог записи обновленных шаблонов!");
    if (!IsFolderFollowing(input.libParent / "lib")) lines.emplace_back("Отсутствует каталог \"lib\" в папке программы!");
    if (platform::TrimView(input.edition).empty()) lines.emplace_back("Не выбрана версия обновления шаблонов!");
    std::string text;
    for (const auto& line : lines) {
        if (!text.empty()) text += '\n';
        text += line;
    }
    return text;
}

fs::path OutputFolderFor(std::string_view templateFolder, std::string_view targetFolder, std::string_view edition) {
    // The last non-empty component of the source path, blanks inside kept.
    std::string source = TypedPath(templateFolder).string();
    while (!source.empty() && source.back() == '/') source.pop_back();
    const std::size_t slash = source.rfind('/');
    const std::string name = slash == std::string::npos ? source : source.substr(slash + 1);
    return TypedPath(targetFolder) / (name + "_" + platform::Trim(edition));
}

fs::path LibParentFor(const fs::path& programFolder) {
    // A "lib" beside the program wins; otherwise a program in "/usr/bin" looks in
    // "/usr/share/tamarind". When neither has one, the program's folder is returned and
    // CheckRoadInputs reports the missing "lib".
    if (IsFolderFollowing(programFolder / "lib")) return programFolder;
    const fs::path installed = programFolder.parent_path() / "share" / "tamarind";
    if (IsFolderFollowing(installed / "lib")) return installed;
    return programFolder;
}

// Copies the source, lays the edition's files over it and extends the style sheet. False means
// only that the first copy failed, which the user has then been told; later failures are added to
// problems. barRunning says that the caller has already started the busy bar.
bool UpdateTemplateFiles(const fs::path& source, const fs::path& editionFolder, const fs::path& output, RoadUi& ui,
                         std::vector<std::string>& problems, bool barRunning) {
    const BeforeEachFile beforeEachFile = StopCheck(ui);
    std::vector<std::string> skipped;
    if (!CopyFolder(source, output, false, true, beforeEachFile, &skipped)) {
        // The bar stops before the message box waits for the user. The caller's own BusyBar calls
        // StopBusyBar once more when it is reset.
        if (barRunning) ui.StopBusyBar();
        ui.ShowMessage(kError, "Ошибка копирования каталога источника!", BoxIcon::Error);
        return false;
    }
    for (const auto& entry : skipped)
        problems.push_back("Не скопирована символьная ссылка или особый файл " + Quoted(entry));

    std::optional<BusyBar> bar;
    // Without a bar from the caller, one runs from here to the end of the function.
    if (!barRunning) bar.emplace(ui);
    TDirectoryScanner scanner;
    scanner.Recursive = true;
    const std::string files = (editionFolder / "files").string();
    // An edition without a "files" folder yields no items, and the loop below does nothing.
    scanner.ScanFolderTree(files);
    for (int i = 0; i < scanner.FoundCount && i < static_cast<int>(scanner.Items.size()); ++i) {
        beforeEachFile();
        // Every found path is files + the relative folder + "/" + the name.
        const std::string& path = scanner.GetItem(i).Path;
        const std::size_t slash = path.rfind('/');
        // For files "/lib/5/files" and the path "/lib/5/files/css/a.css" this gives "/css"; for a
        // file directly in "files" it is empty.
        const std::string relative = path.substr(files.size(), slash - files.size());
        fs::path folder = output;
        bool made = true;
        for (const auto& level : fs::path(relative)) {
            // The relative part begins with a slash, and appending that root would replace the
            // whole output path instead of extending it.
            if (level.empty() || level == "/") continue;
            folder /= level;
            // Levels are made one by one. One that already exists is accepted only if it is a real
            // folder: a link in its place is refused, so nothing is written through it.
            if (::mkdir(folder.c_str(), 0777) != 0 && !(errno == EEXIST && IsFolder(folder))) {
                made = false;
                break;
            }
        }
        const fs::path target = folder / path.substr(slash + 1);
        // Prepared for the case that a folder could not be made, where folder names the level that
        // failed. If the copy fails instead, CopyRegularFile replaces this text.
        std::string reason = "не удалось создать папку " + Quoted(folder);
        // A file that already has the same content is not written again.
        if (made && IsRegularFile(target) && SameFileContent(path, target)) continue;
        if (!made || !CopyRegularFile(path, target, &reason))
            problems.push_back("Не удалось положить файл редакции " + Quoted(path) + " в " + Quoted(target) + ": " +
                               reason);
    }

    // Comes after the edition's files, because one of them may itself replace style.css and would
    // wipe out the appended text.
    const fs::path sourceStyle = editionFolder / "css" / "style.css";
    if (IsRegularFile(sourceStyle)) {
        const fs::path targetStyle = FindFileInTree(output, "style.css");
        // An output without a style.css is left without one, and no problem is noted.
        if (!targetStyle.empty()) AppendTextFile(sourceStyle, targetStyle, beforeEachFile);
    }
    return true;
}

// Up to SetBusy(true) each refusal can simply return, as nothing has been written. From there on
// each way out has to call SetBusy(false).
void RunConversionRoad(const RoadInput& input, RoadUi& ui) {
    if (const std::string errors = CheckRoadInputs(input); !errors.empty()) {
        ui.ShowMessage(kError, errors, BoxIcon::Error);
        return;
    }
    const fs::path source = TypedPath(input.templateFolder);
    if (!IsFolderFollowing(source / "main")) {
        ui.ShowMessage(kError, "Неверная структура каталогов для конвертации!", BoxIcon::Error);
        return;
    }
    const std::string edition = platform::Trim(input.edition);
    const fs::path editionFolder = input.libParent / "lib" / edition;
    const fs::path output = OutputFolderFor(input.templateFolder, input.targetFolder, edition);

    // Nothing is copied or cleared when one folder lies inside the other.
    const fs::path resolvedSource = Resolved(source), resolvedOutput = Resolved(output);
    // Holds, for example, when the target typed is the template folder itself: "/t/a" would get
    // its output in "/t/a/a_5", and the copy would run into its own source.
    if (Within(resolvedOutput, resolvedSource)) {
        ui.ShowMessage(kError,
                       "Каталог для обновленных шаблонов " + Quoted(output) +
                           " находится внутри каталога с шаблонами. Укажите другой каталог записи.",
                       BoxIcon::Error);
        return;
    }
    // With templates in "/w/a_5/a", target "/w" and edition 5, the output is "/w/a_5"; clearing it
    // would delete the templates.
    if (Within(resolvedSource, resolvedOutput)) {
        ui.ShowMessage(kError,
                       "Каталог с шаблонами находится внутри каталога для обновленных шаблонов " + Quoted(output) +
                           ". Укажите другой каталог записи.",
                       BoxIcon::Error);
        return;
    }

    struct stat info {};
    bool made = false;
    bool overwrite = false;
    // lstat does not take a link for a folder, so a link at this place goes on to mkdir, which
    // fails because the name exists, and the road ends with a message. mkdir makes just the last
    // level, so the target folder itself must exist.
    if (::lstat(output.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        if (!ui.AskYesNo("Orvalis", "Каталог для обновленных шаблонов существует?\nПерезаписать?")) {
            ui.ShowMessage("Stop", "Выполнение прервано!", BoxIcon::Error);
            return;
        }
        overwrite = true;
    } else if (::mkdir(output.c_str(), 0777) != 0) {
        ui.ShowMessage(kError, "Не удалось создать папку для обновленных шаблонов!!", BoxIcon::Error);
        return;
    } else {
        made = true;
    }

    ui.SetBusy(true);
    // The busy bar runs from the overwrite's Yes through the style sheet.
    std::optional<BusyBar> bar;
    bool writing = made;  // what the output holds is the road's own
    try {
        if (overwrite) {
            // Removing the earlier output is the road's first step, and a stop
            // (the window closing) ends it before its next entry: what it had
            // not reached stays as it was, nothing new has been written.
            bar.emplace(ui);
            common::ClearFolder(output, true, false, false, StopCheck(ui));
            // Set only after the clearing is complete: a stop during it leaves the remaining
            // earlier files alone.
            writing = true;
        }
        std::vector<std::string> problems;
        // Passing the state of the bar keeps it from being started twice.
        const bool copied = UpdateTemplateFiles(source, editionFolder, output, ui, problems, bar.has_value());
        // The bar ends before the rules are applied and before a message box can open.
        bar.reset();
        if (copied) {
            RulesRun rules;
            const fs::path rulesFile = input.libParent / "lib" / "vars_update.xml";
            // A missing rules file is no error: rules stays empty and the road can still end with
            // success.
            if (IsRegularFile(rulesFile)) rules = ApplyVarsUpdate(rulesFile, output, edition, StopCheck(ui));
            problems.insert(problems.end(), rules.problems.begin(), rules.problems.end());
            // Added to either end message; left-out rules alone do not turn success into an error.
            const std::string skipped = SkippedText(rules.skipped);
            if (rules.loadError.empty() && problems.empty()) {
                ui.ShowMessage("Информация",
                               "Обновление закончено!\nШаблоны записаны в каталог " + Folder(output) + skipped,
                               BoxIcon::Information);
            } else {
                ui.ShowMessage(kError, ProblemsText(rules.loadError, problems), BoxIcon::Error);
                ui.ShowMessage("Информация",
                               "Обновление закончено с ошибками!\nШаблоны записаны в каталог " + Folder(output) +
                                   skipped,
                               BoxIcon::Warning);
            }
        }
    } catch (const RoadStopped&) {
        // What was written goes: the folder made for it, or the content of the
        // one the user agreed to overwrite (stopped while the earlier content
        // was being removed, the road has written nothing there).
        bar.reset();
        // No stop check is passed: the request still stands and would end the removal at its first
        // entry. The last argument is true only for a folder this run has made, so one that was
        // there before remains, emptied.
        if (writing) common::ClearFolder(output, true, false, made);
        ui.SetBusy(false);
        return;
    } catch (const std::exception& e) {
        // Unlike a stop, an error leaves the files written so far in the output folder.
        bar.reset();
        ui.SetBusy(false);
        // Our own errors say what failed in Russian; the system's get our words.
        ui.ShowMessage(kError, common::ErrorText(e), BoxIcon::Error);
        return;
    }
    ui.SetBusy(false);
}

}  // namespace tamarind
