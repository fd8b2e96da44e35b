// The upload files of a run: "upload_0.sql", "upload_1.sql", ... in one
// folder, a new file every `perFile` products, each begun by its head
// statements and the last one ended by the stock-status statements. A file
// that would replace one of the previous run's is written under a temporary
// name (its name plus ".part") and takes its own name only when the run is
// committed; a file whose name is free is written under it at once (created
// exclusively, so nothing there is touched), which spares it the rename. A
// run that fails or is stopped deletes what it wrote, so the folder
// holds the files of the previous run as they were. The files are written
// by threads of their own (two, taking the files in turn: a file system
// writes two files at once almost twice as fast) while the run makes the
// next products; a failure there is reported by a later call here.
#pragma once

#include <array>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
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
    // `written`: the product's file was written whole by WriteWholeFile (so
    // were the other products of that file); the product is only counted.
    void AddProduct(std::string_view statements, bool written = false);
    // Appends bytes to the open file as they are (the run's tail).
    void Append(std::string_view bytes);
    // Closes the open file; reports what writing it failed with unless
    // `report` is false.
    void Close(bool report = true);
    // Drops what is not written yet, closes the open file without a word and
    // deletes the files written but not committed; WriteWholeFile writes
    // nothing more until the next OpenFirst.
    void Abandon() noexcept;
    // Every file written takes its own name, replacing the previous run's, and
    // "upload_N.sql" files of the previous run beyond this run's last are
    // removed, so the folder holds one run's set.
    void Commit();

    // Whole files written away from the products' order, by threads that
    // build the products and know their numbers (every row of the run one
    // product): the file that the run's product p (from 0) goes into, and
    // the products of file n ([first, end); none for a file that gets none).
    int FileOfProduct(long long p) const { return static_cast<int>(perFile_ >= 1 ? p / perFile_ : p + 1); }
    std::pair<long long, long long> ProductsOf(int number) const;
    // Writes file `number` whole, its heads and the statements of all its
    // products, on the caller's thread (any thread, several at once), while
    // the products before it go on being added. The products of the file
    // are then added as written ones. Not for the first file (OpenFirst
    // opened it) nor the run's last (its tail follows). A failure is kept and
    // reported as a writer's is, by a later call here: when the products
    // added reach the end of that file. False when nothing was written: the
    // run was given up, or a whole file failed before.
    bool WriteWholeFile(int number, std::string_view statements);

    // Called with the number of a file that a split closed (its bytes may
    // still be on their way to the disk).
    void OnSplit(std::function<void(int fileNumber)> handler) { onSplit_ = std::move(handler); }

    int FileNumber() const { return fileNumber_; }      // n of the open (or last) file
    int FilesCreated() const { return filesCreated_; }
    std::filesystem::path FilePath(int number) const;      // its own name
    std::filesystem::path PartFilePath(int number) const;  // while it is written, when its name is taken

private:
    // Starts file `number`; waits until it is created when `wait` is set.
    // `written`: WriteWholeFile wrote it; it is only counted.
    void Open(int number, bool wait, bool written = false);
    // Hands the bytes gathered so far to the writer, then the file's close.
    void HandOver(bool closing);
    [[noreturn]] void Failed(const platform::FileWriteError& e) const;
    // Deletes the files of the run that are not committed.
    void DiscardWritten();
    // What became of file `number`, as its writer says once it is there.
    enum class Made : unsigned char { Not, UnderPartName, UnderOwnName };
    void Record(int number, Made made);
    void RecordLocked(int number, Made made);  // madeMutex_ held

    // Bytes go to the writer in pieces of about this size.
    static constexpr std::size_t kChunkSize = std::size_t{64} << 10;

    std::filesystem::path folder_;
    long long perFile_;
    std::string runHead_;
    std::string fileHead_;
    std::string chunk_;  // bytes of the open file not handed over yet
    bool open_ = false;
    bool openWritten_ = false;  // the open file was written whole elsewhere
    bool started_ = false;      // OpenFirst was called
    int fileNumber_ = 0;
    long long productCount_ = 0;  // products in the open file
    bool runHeadWritten_ = false;
    int filesCreated_ = 0;
    std::function<void(int)> onSplit_;
    std::mutex madeMutex_;
    std::vector<Made> made_;  // by file number
    bool abandoned_ = false;  // under madeMutex_: WriteWholeFile writes nothing
    int failedWhole_ = -1;    // under madeMutex_: the file WriteWholeFile failed to write
    std::exception_ptr wholeFailure_;  // its failure
    platform::WriteBehind& WriterOf(int number) { return writers_[static_cast<std::size_t>(number) % writers_.size()]; }
    std::array<platform::WriteBehind, 2> writers_;  // last: their threads end before the rest goes
};

}  // namespace kestrel
