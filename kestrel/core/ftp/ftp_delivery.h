// FTP delivery of a run's staging folder to the store: the SQL files and the
// loader script go into the FTP folder's "Files/", the pictures into
// "Image/<picture folder>/", then the loader script is called over HTTP for
// each SQL file and everything uploaded is deleted again. One routine serves
// the interactive and the scheduled run: it tells the reporter what went wrong
// (shown in boxes or logged as lines), its progress by file, and stops between
// files, or within a command or call, when the run is asked to stop.
//
// Nothing usable stays on the server: the run's loader has a name and a key of
// its own, the key travels in the body of a POST and never in an address, the
// loader removes each file once it has read it and refuses every call after a
// day, and each delivery first removes the files of deliveries that were cut
// off more than a day ago.
#pragma once

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kestrel/core/stage/run_hooks.h"
#include "kestrel/core/stage/run_messages.h"

namespace platform {
class FtpSession;
}

namespace kestrel {

// What the user sees. "%s" stands for a server name or a folder.
inline constexpr std::string_view kFtpUnreachableMessage = "Ftp-сервер \"%s\" не доступен";
inline constexpr std::string_view kFtpLoginRefusedMessage = "Ftp-сервер \"%s\" не принял логин или пароль!";
inline constexpr std::string_view kFtpFolderMissingMessage = "Не найден каталог %s на сервере!";
inline constexpr std::string_view kFtpFolderNotCreatedMessage = "Не удачная попытка создания каталога %s на сервере!";
inline constexpr std::string_view kFtpPutFailedMessage = "Не удачная попытка копирования файлов на сервер: %s!";
inline constexpr std::string_view kFtpConnectionLostMessage =
    "Связь с ftp-сервером \"%s\" прервана, файлы не скопированы: %s!";
inline constexpr std::string_view kFtpDeleteFailedMessage = "Не удачная попытка удаления файлов с сервера: %s!";
inline constexpr std::string_view kLoaderFailureLine = "Ошибка загрузки файла №";
inline constexpr std::string_view kLoaderNoAnswer = "сайт не ответил";
inline constexpr std::string_view kLoaderEmptyAnswer = "пустой ответ сайта";
inline constexpr std::string_view kLoaderStatusAnswer = "сайт ответил кодом ";
inline constexpr std::string_view kLoaderRedirectedAnswer =
    "сайт перенаправил вызов на другой сервер (%s), загрузка остановлена";
inline constexpr std::string_view kStaleFilesNote =
    "Удалено файлов, оставшихся на сервере от прерванных загрузок: %s.";
// Files of the two upload forms older than this (by the server's clock) are
// what a cut-off delivery left behind.
inline constexpr std::int64_t kStaleSeconds = 24 * 60 * 60;
// The agent string of the wizard's HTTP calls.
inline constexpr std::string_view kWizardAgent = "OrvalisSQLFiles";

// The FTP folder or the site address as the delivery uses it: trimmed, every
// "\" turned into "/", a "/" added at the end when there is none.
std::string NormaliseRemoteFolder(std::string_view text);

// The order in which the SQL pass uploads the staging folder's files: the
// loader script, "tree.sql", "upload_0.sql", "upload_1.sql", ... by number,
// then any other file by name.
std::vector<std::string> SqlUploadOrder(std::vector<std::string> names);

// The order of the loader calls: the record as it is, or (random) with the
// first `keepFirst` names in their places (the loader, "tree.sql" and
// "upload_0.sql", which creates the picture table), the last SQL file (the
// stock statements) last, and the names between them shuffled.
std::vector<std::string> LoaderCallOrder(const std::vector<std::string>& record, std::size_t keepFirst, bool random,
                                         std::mt19937& rng);

// The address of a run's loader; the key and the file's name go in the body.
std::string LoaderAddress(std::string_view site, std::string_view loaderName);

// A fresh name for an uploaded SQL file: 16 lower-case hexadecimal digits and
// ".sql", from the system's random source; and whether a name has that form.
std::string NewUploadName();
bool IsUploadName(std::string_view name);

// A server address for messages: what the user typed, without any
// "user:password@" in front of the host.
std::string ShownServer(std::string_view ftpAdress);

class SiteFtpDelivery : public FtpDelivery {
public:
    // loaderKey: the key written into this run's copy of the loader script;
    // loaderName: the name it is uploaded under (NewLoaderName).
    SiteFtpDelivery(std::string loaderKey, std::string loaderName);

    bool UploadFiles(const PreparedRun& run, Kind kind, std::vector<std::string>& uploadedFiles,
                     RunReporter& reporter) override;
    void RunSiteLoader(const PreparedRun& run, const std::vector<std::string>& uploadedFiles,
                       RunReporter& reporter) override;
    // Deletes every file this delivery began to put in the SQL pass (also
    // one whose put was cut off); a file already gone counts as deleted.
    void DeleteUploadedFiles(const PreparedRun& run, const std::vector<std::string>& uploadedFiles,
                             RunReporter& reporter) override;
    bool Failed() const override { return failed_; }
    Count Copied() const override { return {copied_, total_}; }
    std::vector<std::string> Notes() const override;

    const std::string& LoaderName() const { return loaderName_; }

    // Limits of one loader call; a long file may keep the server busy. A stop
    // request ends a call at once.
    long loaderConnectSeconds = 30;
    long loaderStallSeconds = 900;

private:
    bool UploadSql(const PreparedRun& run, std::vector<std::string>& uploadedFiles, RunReporter& reporter);
    bool UploadPictures(const PreparedRun& run, RunReporter& reporter);
    // Removes from folder the files of the two upload forms that are older
    // than a day by the server's time of `reference` (a file just put).
    void RemoveStale(platform::FtpSession& session, const std::string& folder, const std::string& reference);
    void Step(RunReporter& reporter);

    std::string key_;
    std::string loaderName_;
    bool failed_ = false;  // since the SQL pass began
    std::vector<std::string> begun_;  // SQL-pass names this delivery began to put, in order
    std::unordered_map<std::string, std::string> localOf_;  // remote name -> staging name
    std::set<std::string> usedNames_;
    int position_ = 0;  // progress: files handled in both passes
    int total_ = 0;
    int copied_ = 0;
    int staleRemoved_ = 0;
};

// What a run with FTP delivery needs: a fresh loader key and name, the loader script
// that carries it (PreparationInput::loaderScript) and the delivery that
// sends it (RunHooks::ftp). One per run.
struct KeyedDelivery {
    KeyedDelivery();
    std::string key;
    std::string name;  // the script's name on the server
    std::string script;
    SiteFtpDelivery ftp;
};

}  // namespace kestrel
