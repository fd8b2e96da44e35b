// FTP delivery of a run's staging folder to the store: the SQL files and the
// loader script go into the FTP folder's "Files/", the pictures into
// "Image/<picture folder>/", then the loader script is called over HTTP for
// each SQL file and everything uploaded is deleted again. One routine serves
// the interactive and the scheduled run: it tells the reporter what went wrong
// (shown in boxes or logged as lines), its progress by file, and stops between
// files when the run is asked to stop.
#pragma once

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kestrel/core/stage/run_hooks.h"
#include "kestrel/core/stage/run_messages.h"

namespace kestrel {

// What the user sees. "%s" stands for a server name or a folder.
inline constexpr std::string_view kFtpUnreachableMessage = "Ftp-сервер \"%s\" не доступен";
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
// first two names in their places, the last SQL file (the stock statements)
// last, and the names between them shuffled.
std::vector<std::string> LoaderCallOrder(const std::vector<std::string>& record, bool random, std::mt19937& rng);

// The loader's address for one uploaded file.
std::string LoaderAddress(std::string_view site, std::string_view remoteName, std::string_view key);

// A server address for messages: what the user typed, without any
// "user:password@" in front of the host.
std::string ShownServer(std::string_view ftpAdress);

class SiteFtpDelivery : public FtpDelivery {
public:
    // loaderKey: the key written into this run's copy of the loader script.
    explicit SiteFtpDelivery(std::string loaderKey);

    bool UploadFiles(const PreparedRun& run, Kind kind, std::vector<std::string>& uploadedFiles,
                     RunReporter& reporter) override;
    void RunSiteLoader(const PreparedRun& run, const std::vector<std::string>& uploadedFiles,
                       RunReporter& reporter) override;
    void DeleteUploadedFiles(const PreparedRun& run, const std::vector<std::string>& uploadedFiles,
                             RunReporter& reporter) override;
    bool Failed() const override { return failed_; }

    // Limits of one loader call; a long file may keep the server busy.
    long loaderConnectSeconds = 30;
    long loaderStallSeconds = 900;

private:
    bool UploadSql(const PreparedRun& run, std::vector<std::string>& uploadedFiles, RunReporter& reporter);
    bool UploadPictures(const PreparedRun& run, RunReporter& reporter);
    void Step(RunReporter& reporter);

    std::string key_;
    bool failed_ = false;  // since the SQL pass began
    std::set<std::string> uploadedHere_;  // SQL-pass names this delivery put on the server
    std::set<std::string> usedNames_;
    int position_ = 0;  // progress: files handled in both passes
    int total_ = 0;
};

// What a run with FTP delivery needs: a fresh loader key, the loader script
// that carries it (PreparationInput::loaderScript) and the delivery that
// sends it (RunHooks::ftp). One per run.
struct KeyedDelivery {
    KeyedDelivery();
    std::string key;
    std::string script;
    SiteFtpDelivery ftp;
};

}  // namespace kestrel
