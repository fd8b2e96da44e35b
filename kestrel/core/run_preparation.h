// Run preparation: the settings of the variant to run are checked, every failed
// check goes into one report, and the output or FTP staging folders are made
// ready. The same routine serves the interactive run ("Выполнить") and a
// scheduled run; what differs comes in through RunMode and the reporter.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrel/core/run_hooks.h"
#include "kestrel/core/run_mode.h"
#include "kestrel/core/settings.h"
#include "platform/date_time.h"

namespace kestrel {

class RunReporter;

// Messages of the report, in the order of the checks.
inline constexpr std::string_view kNoInputFileMessage = "Не указан входной файл данных!";
inline constexpr std::string_view kInputFileMissingMessage = "Входной файл данных не существует!";
inline constexpr std::string_view kBadInputFormatMessage = "Неверный формат входного файла!";
inline constexpr std::string_view kPictureFolderMissingMessage = "Каталог с картинками не существует!";
inline constexpr std::string_view kPictureOutFolderMissingMessage =
    "Каталог для записи обработанных файлов изображений не существует!";
inline constexpr std::string_view kSqlOutFolderMissingMessage = "Каталог для записи SQL-файлов не существует!";
inline constexpr std::string_view kSameFoldersMessage =
    "Каталоги исходных и обработанных изображений не должны совпадать!";
inline constexpr std::string_view kPicturesOnlyNeedsLocalMessage =
    "Для обработки только изображений установите на странице \"Основные\" порядок загрузки данных в "
    "локальный каталог!";
inline constexpr std::string_view kNoFtpAddressMessage = "Не указан адрес ftp!";
inline constexpr std::string_view kNoFtpLoginMessage = "Не указан логин ftp!";
inline constexpr std::string_view kNoFtpPasswordMessage = "Не указан пароль ftp!";
inline constexpr std::string_view kLogoMissingMessage = "Файл-логотип не найден!";
inline constexpr std::string_view kInputInClearedFolderMessage =
    "Входной файл данных не должен находиться в очищаемом каталоге для записи SQL-файлов!";
inline constexpr std::string_view kLogoInClearedFolderMessage =
    "Файл-логотип не должен находиться в очищаемом каталоге для записи SQL-файлов!";
inline constexpr std::string_view kStagingNotClearedMessage =
    "Не удалось очистить временный каталог для копирования файлов на ftp: ";

// Steps of a run that are not built yet: a run whose settings ask for one gets
// this one message instead of a run.
inline constexpr std::string_view kPicturesNotReadyMessage =
    "Обработка изображений пока не поддерживается этой версией программы.\r\n"
    "Очистите поле \"Каталог с изображениями\" на странице \"Пути к данным\".";
inline constexpr std::string_view kFtpNotReadyMessage =
    "Копирование sql-файлов на ftp пока не поддерживается этой версией программы.\r\n"
    "Выберите на странице \"Основные\" запись sql-файлов в локальный каталог.";
inline constexpr std::string_view kYmlNotReadyMessage =
    "Загрузка YML-файлов пока не поддерживается этой версией программы.";

inline constexpr std::string_view kErrorCaption = "Error";
inline constexpr std::string_view kDefaultPictureFolderName = "Images";
inline constexpr std::string_view kStagingFolderName = "UserFiles";
inline constexpr std::string_view kLoaderScriptName = "kestrel.php";
inline constexpr std::string_view kLogFileName = "SQLFiles.log";
// A scheduled run deletes a log file above this size (3000 KB) before it
// writes to it.
inline constexpr std::uintmax_t kLogFileLimitKb = 3000;

// A run that passed its preparation.
struct PreparedRun {
    RunMode mode = RunMode::Interactive;
    // The variant's settings, NamePictFolder normalised.
    KestrelSettings settings;
    // "xls", "txt", "csv" or "xml"; empty in the pictures-only run.
    std::string inputKind;
    // An interactive run with an empty input file handles pictures only.
    bool picturesOnly = false;
    // The FTP staging folder; empty for a local delivery.
    std::filesystem::path stagingFolder;
    // Position of the variant in the variant list.
    int variantPosition = 0;
    // The run's clock (log lines).
    const platform::Clock* clock = &platform::SystemClock::Instance();
    // Written into the FTP staging folder when the folders are made ready.
    std::optional<std::string> loaderScript;
};

struct PreparationInput {
    RunMode mode = RunMode::Interactive;
    // The variant's settings as read back from the settings file; the
    // preparation works on this copy only.
    KestrelSettings settings;
    // Position of the variant in the variant list (0 for the first).
    int variantPosition = 0;
    // Where the FTP staging folders live; empty: the private temporary folder.
    std::filesystem::path tempFolder;
    // A scheduled run's log file; empty: none.
    std::filesystem::path logFile;
    // The loader script written into the FTP staging folder; none: not written.
    std::optional<std::string> loaderScript;
    const platform::Clock* clock = &platform::SystemClock::Instance();
};

struct PreparationResult {
    // The failed checks, one message a line (CR LF between them); empty when
    // the run may start.
    std::string report;
    PreparedRun run;
    bool Ok() const { return report.empty(); }
};

// The input kind of a trimmed input text: "" when empty, "xml" for an address,
// else the extension lower-cased and cut to three characters.
std::string RunInputKind(std::string_view inputFile);

// The name of the picture folder: trimmed, every "/" and "\" removed; "Images"
// when nothing is left or only dots are.
std::string NormalisePictFolderName(std::string_view name);

// The FTP staging folder of the variant at `position`: tempFolder /
// "UserFiles" (first variant) or "UserFiles" + position.
std::filesystem::path StagingFolder(const std::filesystem::path& tempFolder, int position);

// The checks. Nothing on disk changes here: the run makes its folders ready
// (ReadyRunFolders) once it has opened and checked its input.
PreparationResult PrepareRun(const PreparationInput& input);

// The folders of a run that passed its checks: the output folder cleared when
// asked and its picture folder made, or the FTP staging folder emptied (or
// made) with its picture folder and the loader script. A folder that cannot be
// made throws std::filesystem::filesystem_error; a staging folder that could
// not be emptied throws platform::FolderError (a stale SQL file left there
// would be uploaded and run).
void ReadyRunFolders(const PreparedRun& run);

// The message for a run whose settings ask for a step the run was not given
// (pictures, FTP delivery, a YML catalogue); empty when every step it needs is
// there. The preview is not one of them: a run goes without it.
std::string UnbuiltStepMessage(const KestrelSettings& settings, RunMode mode, const RunHooks& hooks);

// Writes the loader script into the staging folder, replacing one that is
// there; does nothing without a script.
void WriteLoaderScript(const std::filesystem::path& stagingFolder, const std::optional<std::string>& script);

// A scheduled run: deletes the log file when it is larger than 3000 KB.
// Returns true when it deleted it.
bool TrimLogFile(const std::filesystem::path& logFile);

// A log line: date, a blank, time, then text; a lone CR in front when asked.
std::string LogLine(const platform::Clock& clock, std::string_view text, bool crFirst = false);
inline constexpr std::string_view kLogSeparator = "  =================================================";
std::string RunStartText(std::string_view variant);
std::string RunEndText(std::string_view variant);

// Shows a failed preparation: the report in one box captioned "Error"
// (interactive), or five log lines (scheduled).
void ReportPreparationFailure(const PreparationResult& result, RunReporter& reporter);

// The variant's settings for an interactive run: the values the window shows
// are written to the variant's "Common_" and "Resample_" sections and read
// back. Throws std::runtime_error when the settings file cannot be written.
KestrelSettings ReloadVariantForRun(const std::filesystem::path& settingsFile, std::string_view variantName,
                                    const KestrelSettings& values,
                                    const platform::Clock& clock = platform::SystemClock::Instance());
// For a scheduled run: the sections of the given suffix read into a copy of
// the defaults, leaving the settings the window shows alone.
KestrelSettings ReadVariantForRun(const std::filesystem::path& settingsFile, std::string_view sectionSuffix,
                                  const platform::Clock& clock = platform::SystemClock::Instance());

// Prepares the run and, when every check passed, runs it (DoProcess); a
// failed preparation is reported. A run whose settings ask for a step it was
// not given (UnbuiltStepMessage) gets that one message instead (a box
// captioned "Kestrel", or the five log lines) and its report holds it.
// Returns the preparation's result.
PreparationResult PrepareVarsAndStart(const PreparationInput& input, RunReporter& reporter,
                                      const RunHooks& hooks = {});

}  // namespace kestrel
