/*
 * Decides whether a run may start and readies its folders. PrepareVarsAndStart first asks
 * UnbuiltStepMessage whether the hooks cover the settings, then has PrepareRun check them, and
 * hands an accepted run to DoProcess; a refusal goes to the reporter instead. The checks gather
 * their messages in one report, and an empty report is what lets the run go ahead. ReadyRunFolders
 * does the deleting and belongs after PrepareRun, whose overlap and containment checks keep
 * sources out of a folder to be cleared. The staging path carries the delivery choice between
 * them: empty for a local folder, set for FTP.
 */
#include "kestrel/core/run_preparation.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "common/clear_folder.h"
#include "kestrel/core/import_run.h"
#include "kestrel/core/input_kind.h"
#include "kestrel/core/reporter.h"
#include "kestrel/core/sql_writer.h"
#include "platform/cp1251.h"
#include "platform/folders.h"
#include "platform/imaging.h"
#include "platform/profile_ini.h"
#include "platform/text.h"

namespace kestrel {

namespace fs = std::filesystem;

namespace {

// Puts CR LF between messages but not before the first, so an empty report still means that no
// check failed.
void Append(std::string& report, std::string_view message) {
    if (!report.empty()) report += "\r\n";
    report += message;
}

// A path the user typed: trimmed, either slash accepted.
std::string UserPath(std::string_view text) {
    std::string path = platform::Trim(text);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// With the error_code overload, a path that can't be examined counts as no file instead of
// throwing.
bool IsFile(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

bool IsFolder(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

// The folder's full path with links resolved, for comparing folders.
fs::path Canonical(const std::string& path) {
    // weakly_canonical also accepts a path whose last parts don't exist. If resolving fails, the
    // comparison falls back to the absolute path with its dots removed, links unresolved.
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(path), ec);
    return ec ? fs::absolute(path).lexically_normal() : p;
}

// True when a and b are the same folder or one lies inside the other.
bool Overlap(const fs::path& a, const fs::path& b) {
    // Compares whole path components, not characters: /data/out2 isn't inside /data/out, because
    // "out2" differs from "out", while /data/out/src is, because the outer path runs out first.
    // Equal paths count as within.
    auto within = [](const fs::path& inner, const fs::path& outer) {
        auto i = inner.begin();
        for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
            if (o->empty()) continue;  // a trailing separator
            if (i == inner.end() || *i != *o) return false;
        }
        return true;
    };
    return within(a, b) || within(b, a);
}

void ClearContents(const fs::path& folder) {
    // Attributes reset, not stopping at the first failure, the folder kept.
    common::ClearFolder(folder, true, false, false);
}

// Makes the folder if it is missing; an existing one is emptied when `clear`.
void ReadyFolder(const fs::path& folder, bool clear) {
    // A path that isn't a folder goes to create_directories, which throws when it can't make one,
    // so the caller doesn't go on without its folder.
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        fs::create_directories(folder);
    else if (clear)
        ClearContents(folder);
}

// The same for a folder that must end up empty: what could not be deleted
// refuses the run.
void ReadyEmptyFolder(const fs::path& folder) {
    ReadyFolder(folder, true);
    // Clearing carries on past files it can't delete, so the folder is listed afterwards to find
    // out. The first name left goes into the message.
    const std::vector<std::string> left = platform::ListFolderSorted(folder);
    if (!left.empty())
        throw platform::FolderError(std::string(kStagingNotClearedMessage) + folder.string() + " (" + left.front() +
                                    ")");
}

// True when the file lies inside the folder (at any depth).
bool FileWithin(const std::string& file, const std::string& folder) {
    if (file.empty() || folder.empty()) return false;
    const fs::path f = Canonical(file);
    const fs::path d = Canonical(folder);
    auto i = f.begin();
    for (auto o = d.begin(); o != d.end(); ++o, ++i) {
        if (o->empty()) continue;
        if (i == f.end() || *i != *o) return false;
    }
    // Something of the file's path must remain after the folder's, so a path equal to the folder
    // isn't within it. For out/lists/price.csv in out, "lists" is next and the answer is true.
    return i != f.end();
}

// Only a PictureError means an unusable logo; another kind of exception passes on to the caller.
bool LogoDecodes(const std::string& file) {
    try {
        platform::DecodePicture(file);
        return true;
    } catch (const platform::PictureError&) {
        return false;
    }
}

}  // namespace

std::string RunInputKind(std::string_view inputFile) {
    return InputKind(platform::Trim(inputFile));
}

// Dropping both slashes leaves a single folder name, so "a/b" becomes "ab" and can't lead to
// another level.
std::string NormalisePictFolderName(std::string_view name) {
    std::string out;
    for (const char c : platform::Trim(name))
        if (c != '/' && c != '\\') out += c;
    // Catches ".", ".." and also the empty name, for which all_of is true. Joined to the output
    // folder, these would mean that folder itself or its parent, and ReadyRunFolders may empty the
    // result.
    if (std::all_of(out.begin(), out.end(), [](char c) { return c == '.'; }))
        return std::string(kDefaultPictureFolderName);
    return out;
}

// Position 0 gets the bare name and position 3 the name with "3" added, so variants at different
// positions don't share a staging folder.
fs::path StagingFolder(const fs::path& tempFolder, int position) {
    std::string name(kStagingFolderName);
    if (position != 0) name += std::to_string(position);
    return tempFolder / name;
}

// No script writes no file, while a script that is present but empty still makes an empty one.
void WriteLoaderScript(const fs::path& stagingFolder, const std::optional<std::string>& script) {
    if (!script) return;
    const fs::path file = stagingFolder / std::string(kLoaderScriptName);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(script->data(), static_cast<std::streamsize>(script->size()));
    // Closed before the check, because buffered bytes may fail to reach the disk only at this
    // point.
    out.close();
    if (!out)
        throw fs::filesystem_error("Не удалось записать файл", file,
                                   std::make_error_code(std::errc::io_error));
}

bool TrimLogFile(const fs::path& logFile) {
    std::error_code ec;
    if (logFile.empty() || !fs::is_regular_file(logFile, ec)) return false;
    const std::uintmax_t size = fs::file_size(logFile, ec);
    // The limit comes to 3072000 bytes, and a file of exactly that size is kept.
    if (ec || size <= kLogFileLimitKb * 1024) return false;  // more than 3000 KB, to the byte
    return fs::remove(logFile, ec);
}

// Nothing is put between the time and the text, so callers bring their own two leading spaces, as
// RunStartText does.
std::string LogLine(const platform::Clock& clock, std::string_view text, bool crFirst) {
    const platform::DateTime now = clock.Now();
    std::string line = crFirst ? "\r" : "";
    line += platform::FormatDate(now);
    line += ' ';
    line += platform::FormatTime(now);
    line += text;
    return line;
}

std::string RunStartText(std::string_view variant) {
    return "  Начало формирования sql-файлов [" + std::string(variant) + "]";
}

std::string RunEndText(std::string_view variant) {
    return "  Окончание формирования sql-файлов [" + std::string(variant) + "]";
}

// Runs through the checks without stopping at the first failure, so the user sees several problems
// at once. It empties and creates no output folder itself. The corrected paths go into the run's
// own copy of the settings; the input stays as it was.
PreparationResult PrepareRun(const PreparationInput& input) {
    PreparationResult result;
    std::string& report = result.report;
    PreparedRun& run = result.run;
    run.mode = input.mode;
    run.settings = input.settings;
    run.variantPosition = input.variantPosition;
    run.clock = input.clock ? input.clock : &platform::SystemClock::Instance();
    run.loaderScript = input.loaderScript;
    KestrelSettings& s = run.settings;
    const bool interactive = input.mode == RunMode::Interactive;

    // Done before anything is reported: trimming later would delete the lines this run has already
    // written.
    if (input.mode == RunMode::Scheduled) TrimLogFile(input.logFile);

    // The input file.
    const std::string inputText = platform::Trim(s.InputFile);
    if (inputText.empty()) {
        // A missing input file means a pictures-only run in the window, but a refusal for a
        // scheduled run.
        if (interactive)
            run.picturesOnly = true;
        else
            Append(report, kNoInputFileMessage);
    } else if (!BeginsWithHttp(inputText) && !IsFile(UserPath(inputText))) {
        Append(report, kInputFileMissingMessage);
    } else {
        // The kind stays empty when there is no usable input file, so the checks below that spare
        // xml still apply in that case.
        run.inputKind = RunInputKind(inputText);
        if (run.inputKind != "xls" && run.inputKind != "txt" && run.inputKind != "csv" && run.inputKind != "xml")
            Append(report, kBadInputFormatMessage);
        if (!BeginsWithHttp(inputText)) s.InputFile = UserPath(inputText);
    }

    // The picture folder.
    const std::string pictureFolder = UserPath(s.PictureFolder);
    // An empty picture folder is allowed; one that is named must exist, except for xml input.
    if (!pictureFolder.empty() && !IsFolder(pictureFolder) && run.inputKind != "xml")
        Append(report, kPictureFolderMissingMessage);
    s.PictureFolder = pictureFolder;

    // Delivery.
    const std::string outFolder = UserPath(s.OutFolder);
    s.OutFolder = outFolder;
    // ImportOrder set means delivery to a local folder; otherwise the files go by FTP and a
    // staging folder is used.
    if (s.ImportOrder) {
        if (!IsFolder(outFolder)) {
            Append(report, run.picturesOnly ? kPictureOutFolderMissingMessage : kSqlOutFolderMissingMessage);
        } else if (!pictureFolder.empty() && IsFolder(pictureFolder)) {
            // Clearing (or writing into) a folder that holds the sources would
            // lose them.
            const bool overlap = Overlap(Canonical(pictureFolder), Canonical(outFolder));
            // Overlap counts in both directions, so pictures in out/src are refused as well as an
            // output folder inside the pictures. With an input file and no clearing, the overlap
            // is accepted.
            if (overlap && (run.picturesOnly || s.ClearOutFolder)) Append(report, kSameFoldersMessage);
        }
    } else if (run.picturesOnly) {
        Append(report, kPicturesOnlyNeedsLocalMessage);
    } else {
        // Separate tests, so each missing FTP field gets its own message.
        if (platform::Trim(s.FtpAdress).empty()) Append(report, kNoFtpAddressMessage);
        if (platform::Trim(s.FtpLogin).empty()) Append(report, kNoFtpLoginMessage);
        if (platform::Trim(s.FtpPassword).empty()) Append(report, kNoFtpPasswordMessage);
    }

    // An update needs the article to address the products by.
    if (!run.picturesOnly && s.UpdateTov && run.inputKind != "xml") {
        const std::string message = CheckUpdateMapping(s.ColumnMapSettings.Rows());
        if (!message.empty()) Append(report, message);
    }

    s.NamePictFolder = NormalisePictFolderName(s.NamePictFolder);

    // The logo.
    const bool usesLogo = s.ConvertPicture && s.UseWaterMark && s.UseLogo;
    // Examined only when nothing has failed so far, so a logo problem may show up only after the
    // others are solved. The path stored here is the one the clearing check below compares.
    if (report.empty() && usesLogo) {
        const std::string logo = UserPath(s.FileLogo);
        // The logo must be a picture the run can draw, not only a file.
        if (!IsFile(logo) || !LogoDecodes(logo)) Append(report, kLogoMissingMessage);
        s.FileLogo = logo;
    }

    // Clearing the output folder must not delete what the run is to read.
    if (report.empty() && s.ImportOrder && s.ClearOutFolder) {
        // A pictures-only run has no input file and a web address lies in no folder, so neither is
        // compared. An input of out/lists/price.csv with out to be cleared is refused.
        if (!run.picturesOnly && !BeginsWithHttp(s.InputFile) && FileWithin(s.InputFile, outFolder))
            Append(report, kInputInClearedFolderMessage);
        if (usesLogo && FileWithin(s.FileLogo, outFolder)) Append(report, kLogoInClearedFolderMessage);
    }

    // A refused run leaves without a staging folder.
    if (!report.empty()) return result;
    if (!s.ImportOrder) {
        // A temp folder given by the caller takes precedence over the private one.
        const fs::path temp = input.tempFolder.empty() ? platform::PrivateTempFolder() : input.tempFolder;
        run.stagingFolder = StagingFolder(temp, input.variantPosition);
    }
    return result;
}

// Expects a run that PrepareRun accepted, since nothing is checked again before deleting. An empty
// staging path selects the local output folder.
void ReadyRunFolders(const PreparedRun& run) {
    const KestrelSettings& s = run.settings;
    if (run.stagingFolder.empty()) {
        const fs::path outFolder(s.OutFolder);
        if (s.ClearOutFolder) ClearContents(outFolder);
        // Comes after the clearing, which would otherwise remove the new picture folder. With
        // clearing on, a picture folder that survived it is emptied once more.
        ReadyFolder(outFolder / s.NamePictFolder, s.ClearOutFolder);
        return;
    }
    // Stricter than the local case: a leftover here throws, so old files can't be delivered with
    // the new ones.
    ReadyEmptyFolder(run.stagingFolder);
    ReadyFolder(run.stagingFolder / s.NamePictFolder, true);
    // Written last, because emptying the staging folder would delete it.
    WriteLoaderScript(run.stagingFolder, run.loaderScript);
}

// Works on settings that PrepareRun hasn't corrected yet, so it trims the input itself and derives
// pictures-only by the same rule.
std::string UnbuiltStepMessage(const KestrelSettings& s, RunMode mode, const RunHooks& hooks) {
    const std::string input = platform::Trim(s.InputFile);
    const bool picturesOnly = mode == RunMode::Interactive && input.empty();
    const bool yml = !input.empty() && RunInputKind(input) == "xml";
    std::string message;
    if (yml && mode == RunMode::Interactive && !hooks.yml) Append(message, kYmlNotReadyMessage);
    // Pictures are needed when they are the whole run or a picture folder is named; xml input
    // doesn't ask for this step.
    if (!yml && (picturesOnly || !platform::Trim(s.PictureFolder).empty()) && !hooks.pictures)
        Append(message, kPicturesNotReadyMessage);
    if (!s.ImportOrder && !hooks.ftp) Append(message, kFtpNotReadyMessage);
    return message;
}

void ReportPreparationFailure(const PreparationResult& result, RunReporter& reporter) {
    if (result.Ok()) return;
    if (result.run.mode == RunMode::Interactive) {
        reporter.Error(result.report, std::string(kErrorCaption));
        return;
    }
    // The clock is dereferenced without a test, so whoever builds a scheduled result must set it.
    const platform::Clock& clock = *result.run.clock;
    const std::string& variant = result.run.settings.Variant;
    reporter.Log(LogLine(clock, kLogSeparator));
    reporter.Log(LogLine(clock, RunStartText(variant)));
    // The whole report is one Log call: several messages share one time stamp, with CR LF between
    // them inside the entry.
    reporter.Log(LogLine(clock, "  " + result.report));
    reporter.Log(LogLine(clock, RunEndText(variant)));
    reporter.Log(LogLine(clock, kLogSeparator));
}

KestrelSettings ReloadVariantForRun(const fs::path& settingsFile, std::string_view variantName,
                                    const KestrelSettings& values, const platform::Clock& clock) {
    // Blanks around the name are dropped before the sections are chosen, so they don't lead to a
    // second pair.
    const VariantSections sections = SectionsOfVariant(platform::Trim(variantName));
    {
        // Saved and closed before the reading below opens the file, so the run gets what the file
        // really holds.
        platform::ProfileIni ini(settingsFile);
        WriteIniSection(ini, sections.Common, variantName, values);
        WriteIniSection(ini, sections.Resample, variantName, values);
        ini.Save();
    }
    KestrelSettings settings = values;
    const platform::ProfileIni ini(settingsFile);
    ReadIniSection(ini, sections.Common, settings, clock);
    ReadIniSection(ini, sections.Resample, settings, clock);
    return settings;
}

KestrelSettings ReadVariantForRun(const fs::path& settingsFile, std::string_view sectionSuffix,
                                  const platform::Clock& clock) {
    // Begins with the defaults, which remain for fields the two sections don't set.
    KestrelSettings settings = DefaultSettings(clock);
    const platform::ProfileIni ini(settingsFile);
    ReadIniSection(ini, "Common_" + std::string(sectionSuffix), settings, clock);
    ReadIniSection(ini, "Resample_" + std::string(sectionSuffix), settings, clock);
    return settings;
}

// Refuses before PrepareRun when a needed step has no hook, so not even the log is trimmed in that
// case.
PreparationResult PrepareVarsAndStart(const PreparationInput& input, RunReporter& reporter, const RunHooks& hooks) {
    const std::string unbuilt = UnbuiltStepMessage(input.settings, input.mode, hooks);
    if (!unbuilt.empty()) {
        PreparationResult refused;
        refused.report = unbuilt;
        refused.run.mode = input.mode;
        refused.run.settings = input.settings;
        // Filled in by hand because PrepareRun hasn't run, and the log lines need this clock and
        // the variant's name.
        refused.run.clock = input.clock ? input.clock : &platform::SystemClock::Instance();
        if (input.mode == RunMode::Interactive)
            reporter.Info(unbuilt, std::string(kKestrelCaption));
        else
            ReportPreparationFailure(refused, reporter);
        return refused;
    }
    PreparationResult result = PrepareRun(input);
    if (!result.Ok()) {
        ReportPreparationFailure(result, reporter);
        return result;
    }
    DoProcess(result.run, reporter, hooks);
    // The report is empty here whatever DoProcess did, as it was handed only the run; Ok() tells
    // that preparation passed, not that the import succeeded.
    return result;
}

}  // namespace kestrel
