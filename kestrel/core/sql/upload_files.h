// The upload files of a run: "upload_0.sql", "upload_1.sql", ... in one
// folder, a new file every `perFile` products, each begun by its head
// statements and the last one ended by the stock-status statements. A file
// that would replace one of the previous run's is written under a temporary
// name (its name plus ".part") and takes its own name only when the run is
// committed; a file whose name is free is written under it at once (created
// exclusively, so nothing there is touched), which spares the folder a rename
// a file. A run that fails or is stopped deletes what it wrote, so the folder
// holds the files of the previous run as they were. The files are written
// by threads of their own (two, taking the files in turn: a file system
// writes two files at once almost twice as fast) while the run makes the
// next products; a failure there is reported by a later call here.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/atomic_file.h"
#include "platform/files/write_behind.h"

namespace kestrel {

// The stock-status statements that end a run for the StatusSklad setting
// (compared as it is, untrimmed); empty for any other setting.
std::string_view StockStatusStatements(std::string_view statusSklad);

// The statement that creates the gallery table: the head of the run's first
// product.
std::string_view GalleryTableStatement();

class UploadFiles {
public:
    // runHead goes before the run's first product, fileHead before the first
    // product of every file.
    UploadFiles(std::filesystem::path folder, long long perFile, std::string runHead, std::string fileHead);
    // Deletes the files written but not committed.
    ~UploadFiles();
    UploadFiles(const UploadFiles&) = delete;
    UploadFiles& operator=(const UploadFiles&) = delete;

    // Starts "upload_0.sql" (a file already open is closed first). Throws
    // SqlWriteError.
    void OpenFirst();
    bool IsOpen() const { return open_; }
    // Adds one product's statements: a new file first when the open one holds
    // perFile products, the heads when the file (or the run) has none yet.
    void AddProduct(std::string_view statements);
    // Appends bytes to the open file as they are (the run's tail).
    void Append(std::string_view bytes);
    // Closes the open file; reports what writing it failed with unless
    // `report` is false.
    void Close(bool report = true);
    // Drops what is not written yet, closes the open file without a word and
    // deletes the files written but not committed.
    void Abandon() noexcept;
    // Every file written takes its own name, replacing the previous run's, and
    // "upload_N.sql" files of the previous run beyond this run's last are
    // removed, so the folder holds one run's set.
    void Commit();

    // Called with the number of a file that a split closed (its bytes may
    // still be on their way to the disk).
    void OnSplit(std::function<void(int fileNumber)> handler) { onSplit_ = std::move(handler); }

    int FileNumber() const { return fileNumber_; }      // n of the open (or last) file
    int FilesCreated() const { return filesCreated_; }
    std::filesystem::path FilePath(int number) const;      // its own name
    std::filesystem::path PartFilePath(int number) const;  // while it is written, when its name is taken

private:
    // Starts file `number`; waits until it is created when `wait` is set.
    void Open(int number, bool wait);
    // Hands the bytes gathered so far to the writer, then the file's close.
    void HandOver(bool closing);
    [[noreturn]] void Failed(const platform::FileWriteError& e);
    void DiscardParts();
    // Whether file `number` was created under its own name (the writers say
    // so once it is there).
    bool Own(int number);

    // Bytes go to the writer in pieces of about this size.
    static constexpr std::size_t kChunkSize = std::size_t{64} << 10;

    std::filesystem::path folder_;
    long long perFile_;
    std::string runHead_;
    std::string fileHead_;
    std::string chunk_;  // bytes of the open file not handed over yet
    bool open_ = false;
    int fileNumber_ = 0;
    long long productCount_ = 0;  // products in the open file
    bool runHeadWritten_ = false;
    int filesCreated_ = 0;
    int firstPart_ = -1;  // numbers of the files written under temporary names
    int lastPart_ = -1;
    std::function<void(int)> onSplit_;
    std::mutex ownMutex_;
    std::vector<bool> own_;  // by file number: created under its own name
    platform::WriteBehind& WriterOf(int number) { return writers_[static_cast<std::size_t>(number) % writers_.size()]; }
    std::array<platform::WriteBehind, 2> writers_;  // last: their threads end before the rest goes
};

}  // namespace kestrel
