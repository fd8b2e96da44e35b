#include "kestrel/core/run/run_checks.h"

#include <algorithm>
#include <system_error>
#include <vector>
#include <utility>

#include "kestrel/core/readers/input_kind.h"
#include "kestrel/core/settings/startup.h"
#include "kestrel/core/stage/run_folders.h"
#include "kestrel/core/stage/run_log.h"
#include "kestrel/core/stage/run_messages.h"
#include "kestrel/core/sql/sql_writer.h"
#include "platform/files/folders.h"
#include "platform/imaging/imaging.h"
#include "platform/text/text.h"

namespace kestrel {

namespace fs = std::filesystem;

namespace {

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
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(path), ec);
    return ec ? fs::absolute(path).lexically_normal() : p;
}

// True when a and b are the same folder or one lies inside the other.
bool Overlap(const fs::path& a, const fs::path& b) {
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
    return i != f.end();
}

// True when the path is the folder or lies inside it.
bool WithinOrSame(const fs::path& path, const fs::path& folder) {
    auto i = path.begin();
    for (auto o = folder.begin(); o != folder.end(); ++o, ++i) {
        if (o->empty()) continue;
        if (i == path.end() || *i != *o) return false;
    }
    return true;
}

// What a clearing of the output folder must never reach: the program's data
// folder and settings file (those given and those of the default place) and
// the user's home folder.
std::vector<fs::path> ProtectedPaths(const PreparationInput& input) {
    std::vector<fs::path> paths;
    auto add = [&paths](const fs::path& p) {
        if (!p.empty()) paths.push_back(Canonical(p.string()));
    };
    add(input.dataFolder);
    add(input.settingsFile);
    try {
        const fs::path data = platform::LocalAppDataFolder() / kDataFolderName;
        add(data);
        add(data / kSettingsFileName);
        add(platform::UserHomeFolder());
    } catch (const std::exception&) {
        // No home folder known: nothing of it to protect.
    }
    return paths;
}

bool LogoDecodes(const std::string& file) {
    try {
        platform::DecodePicture(file);
        return true;
    } catch (const platform::PictureError&) {
        return false;
    }
}

// Where the run's work folders live.
fs::path TempFolderOf(const PreparationInput& input) {
    return input.tempFolder.empty() ? platform::PrivateTempFolder() : input.tempFolder;
}

bool UsesLogo(const KestrelSettings& s) { return s.ConvertPicture && s.UseWaterMark && s.UseLogo; }

// The input file: there, of a kind the run reads; or none, for a run of
// pictures only.
void CheckInputFile(PreparedRun& run, std::string& report) {
    KestrelSettings& s = run.settings;
    const std::string inputText = platform::Trim(s.InputFile);
    if (inputText.empty()) {
        // Without a picture folder either, a pictures-only run would have
        // nothing to do but clear the output folder.
        if (run.mode == RunMode::Interactive && !platform::Trim(s.PictureFolder).empty())
            run.picturesOnly = true;
        else
            Append(report, kNoInputFileMessage);
    } else if (!BeginsWithHttp(inputText) && !IsFile(UserPath(inputText))) {
        Append(report, kInputFileMissingMessage);
    } else {
        run.inputKind = InputKindOf(inputText);
        if (run.inputKind == InputKind::Empty || run.inputKind == InputKind::Other)
            Append(report, kBadInputFormatMessage);
        if (!BeginsWithHttp(inputText)) s.InputFile = UserPath(inputText);
    }
}

// The picture folder is there (a YML run takes its pictures from the
// catalogue).
void CheckPictureFolder(PreparedRun& run, std::string& report) {
    KestrelSettings& s = run.settings;
    const std::string pictureFolder = UserPath(s.PictureFolder);
    if (!pictureFolder.empty() && !IsFolder(pictureFolder) && run.inputKind != InputKind::Yml)
        Append(report, kPictureFolderMissingMessage);
    s.PictureFolder = pictureFolder;
}

// A local delivery needs its output folder, apart from the picture folder
// when it is cleared or gets the pictures; an FTP delivery its address and
// account; a run of pictures only is local.
void CheckDelivery(PreparedRun& run, std::string& report) {
    KestrelSettings& s = run.settings;
    const std::string outFolder = UserPath(s.OutFolder);
    s.OutFolder = outFolder;
    if (s.ImportOrder) {
        if (!IsFolder(outFolder)) {
            Append(report, run.picturesOnly ? kPictureOutFolderMissingMessage : kSqlOutFolderMissingMessage);
        } else if (!s.PictureFolder.empty() && IsFolder(s.PictureFolder)) {
            // Clearing (or writing into) a folder that holds the sources would
            // lose them.
            const bool overlap = Overlap(Canonical(s.PictureFolder), Canonical(outFolder));
            if (overlap && (run.picturesOnly || s.ClearOutFolder)) Append(report, kSameFoldersMessage);
        }
    } else if (run.picturesOnly) {
        Append(report, kPicturesOnlyNeedsLocalMessage);
    } else {
        if (platform::Trim(s.FtpAdress).empty()) Append(report, kNoFtpAddressMessage);
        if (platform::Trim(s.FtpLogin).empty()) Append(report, kNoFtpLoginMessage);
        if (platform::Trim(s.FtpPassword).empty()) Append(report, kNoFtpPasswordMessage);
    }
}

// The logo must be a picture the run can draw, not only a file.
void CheckLogo(KestrelSettings& s, std::string& report) {
    const std::string logo = UserPath(s.FileLogo);
    if (!IsFile(logo) || !LogoDecodes(logo)) Append(report, kLogoMissingMessage);
    s.FileLogo = logo;
}

// Clearing the output folder must not delete what the run is to read, nor
// the program's data or the user's home.
void CheckClearing(const PreparedRun& run, const PreparationInput& input, std::string& report) {
    const KestrelSettings& s = run.settings;
    if (!run.picturesOnly && !BeginsWithHttp(s.InputFile) && FileWithin(s.InputFile, s.OutFolder))
        Append(report, kInputInClearedFolderMessage);
    if (UsesLogo(s) && FileWithin(s.FileLogo, s.OutFolder)) Append(report, kLogoInClearedFolderMessage);
    const fs::path cleared = Canonical(s.OutFolder);
    for (const fs::path& p : ProtectedPaths(input)) {
        if (!WithinOrSame(p, cleared)) continue;
        Append(report, kClearingProtectedFolderMessage);
        break;
    }
}

// The copies must not land among their sources: a picture folder that is
// the output picture folder, or lies inside it (or inside the FTP staging
// folder, which each run empties).
void CheckCopiesApartFromSources(const PreparedRun& run, const PreparationInput& input, std::string& report) {
    const KestrelSettings& s = run.settings;
    const fs::path sources = Canonical(s.PictureFolder);
    const fs::path copies = s.ImportOrder
                                ? Canonical((fs::path(s.OutFolder) / s.NamePictFolder).string())
                                : Canonical(StagingFolder(TempFolderOf(input), input.variantPosition).string());
    if (WithinOrSame(sources, copies)) Append(report, kSameFoldersMessage);
}

// The YML reading empties its work folder first.
void CheckYmlWorkFolder(const PreparedRun& run, const PreparationInput& input, std::string& report) {
    const fs::path work = TempFolderOf(input) / kYmlWorkFolderName;
    if (FileWithin(run.settings.InputFile, work.string())) Append(report, kInputInWorkFolderMessage);
}

}  // namespace

PreparationResult PrepareRun(PreparationInput input) {
    PreparationResult result;
    std::string& report = result.report;
    PreparedRun& run = result.run;
    run.mode = input.mode;
    run.settings = std::move(input.settings);
    run.variantPosition = input.variantPosition;
    run.clock = input.clock ? input.clock : &platform::SystemClock::Instance();
    run.loaderScript = std::move(input.loaderScript);
    KestrelSettings& s = run.settings;

    if (input.mode == RunMode::Scheduled) TrimLogFile(input.logFile);
    CheckInputFile(run, report);
    CheckPictureFolder(run, report);
    CheckDelivery(run, report);
    // An update needs the article to address the products by.
    if (!run.picturesOnly && s.UpdateTov && run.inputKind != InputKind::Yml) {
        const std::string message = CheckUpdateMapping(s.ColumnMapSettings.Rows());
        if (!message.empty()) Append(report, message);
    }
    s.NamePictFolder = NormalisePictFolderName(s.NamePictFolder);
    // The checks below compare paths that the checks above found sound.
    if (report.empty() && UsesLogo(s)) CheckLogo(s, report);
    if (report.empty() && s.ImportOrder && s.ClearOutFolder) CheckClearing(run, input, report);
    if (report.empty() && !s.PictureFolder.empty() && run.inputKind != InputKind::Yml)
        CheckCopiesApartFromSources(run, input, report);
    if (report.empty() && run.inputKind == InputKind::Yml && !BeginsWithHttp(s.InputFile))
        CheckYmlWorkFolder(run, input, report);

    if (report.empty() && !s.ImportOrder) run.stagingFolder = StagingFolder(TempFolderOf(input), input.variantPosition);
    return result;
}

fs::path PlannedStagingFolder(const PreparationInput& input) {
    if (input.settings.ImportOrder) return {};
    return StagingFolder(TempFolderOf(input), input.variantPosition);
}

}  // namespace kestrel
