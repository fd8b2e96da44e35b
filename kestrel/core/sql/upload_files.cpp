/*
 * Turns a run's product statements into numbered SQL files and puts them in place of the previous
 * run's at the commit. OpenFirst starts file 0, AddProduct and Append gather bytes in chunk_,
 * HandOver passes them to one of two background writers, and Commit waits for both before it
 * renames. What was created, and under which name, is kept in made_, which the writers' callbacks,
 * WriteWholeFile on other threads and the run itself share under madeMutex_. A run that ends
 * without Commit is undone from that same record.
 */
#include "kestrel/core/sql/upload_files.h"

#include <algorithm>
#include <utility>

#include "kestrel/core/sql/sql_write_error.h"
#include "kestrel/core/sql/sql_writer_settings.h"
#include "platform/text/error_reason.h"

namespace kestrel {

namespace {

constexpr std::string_view kFotoTable =
    "CREATE TABLE  IF NOT EXISTS `orvalis_foto` (`id` int(11) NOT NULL auto_increment,"
    "`parent` int(11) NOT NULL default '0',`name` varchar(64) NOT NULL default '',"
    "`num` tinyint(11) NOT NULL default '0',`info` varchar(255) NOT NULL default '',"
    "PRIMARY KEY  (`id`),KEY `parent` (`parent`)) ENGINE=MyISAM DEFAULT CHARSET=cp1251;\r\n";

}  // namespace

std::string_view StockStatusStatements(std::string_view statusSklad) {
    if (statusSklad == kStockOffSale) {
        return "update orvalis_products set enabled='0' where items<1;\r\n"
               "update orvalis_products set enabled='1', sklad='0'  where items>0;\r\n";
    }
    if (statusSklad == kStockOnOrder) {
        return "update orvalis_products set sklad='1' where items<1;\r\n"
               "update orvalis_products set sklad='0' where items>0;\r\n";
    }
    return {};
}

std::string_view GalleryTableStatement() { return kFotoTable; }

UploadFiles::UploadFiles(std::filesystem::path folder, long long perFile, std::string runHead, std::string fileHead)
    : folder_(std::move(folder)), perFile_(perFile), runHead_(std::move(runHead)), fileHead_(std::move(fileHead)) {}

UploadFiles::~UploadFiles() { Abandon(); }

void UploadFiles::Abandon() noexcept {
    Close(false);
    {
        // The flag goes up before the record is emptied: a WriteWholeFile that creates its file
        // after this sees the flag under the same lock and deletes the file itself. Were it set
        // after DiscardWritten, a file recorded in between would stay in the folder.
        std::lock_guard lock(madeMutex_);
        abandoned_ = true;
    }
    DiscardWritten();
}

std::filesystem::path UploadFiles::FilePath(int number) const {
    return folder_ / ("upload_" + std::to_string(number) + ".sql");
}

std::filesystem::path UploadFiles::PartFilePath(int number) const {
    return folder_ / ("upload_" + std::to_string(number) + ".sql.part");
}

void UploadFiles::Record(int number, Made made) {
    std::lock_guard lock(madeMutex_);
    RecordLocked(number, made);
}

void UploadFiles::RecordLocked(int number, Made made) {
    const auto n = static_cast<std::size_t>(number);
    // Whole files can be recorded ahead of the ones before them: file 3 on an empty record gives
    // four entries, 0 to 2 still Made::Not.
    if (made_.size() <= n) made_.resize(n + 1, Made::Not);
    made_[n] = made;
}

void UploadFiles::DiscardWritten() {
    std::vector<Made> made;
    {
        std::lock_guard lock(madeMutex_);
        // Taking the record leaves it empty, so a second call, such as the destructor's after
        // Abandon, deletes nothing, and the disk work runs without the lock.
        made.swap(made_);
    }
    for (std::size_t n = 0; n < made.size(); ++n) {
        if (made[n] == Made::Not) continue;
        const int number = static_cast<int>(n);
        std::error_code ec;
        std::filesystem::remove(made[n] == Made::UnderOwnName ? FilePath(number) : PartFilePath(number), ec);
    }
}

void UploadFiles::Commit() {
    Close(true);
    if (!started_) return;
    std::vector<Made> made;
    {
        std::lock_guard lock(madeMutex_);
        // A copy, not a swap: when a rename below throws, the record is still whole and the
        // destructor deletes the part files not renamed yet.
        made = made_;
    }
    for (std::size_t n = 0; n < made.size(); ++n) {
        if (made[n] != Made::UnderPartName) continue;  // the others have their own names
        const int number = static_cast<int>(n);
        std::error_code ec;
        std::filesystem::rename(PartFilePath(number), FilePath(number), ec);
        if (ec)
            throw SqlWriteError("Не удалось записать файл " + FilePath(number).string() + ": " +
                                platform::RussianReason(ec));
    }
    {
        std::lock_guard lock(madeMutex_);
        made_.clear();
    }
    started_ = false;
    // The previous run's files beyond this run's last would be loaded with it.
    const int last = std::max(fileNumber_, static_cast<int>(made.size()) - 1);
    // Stops at the first number that is not there: with last at 1 and old files up to 4, it
    // removes 2, 3 and 4 and ends at 5.
    for (int n = last + 1;; ++n) {
        std::error_code ec;
        if (!std::filesystem::remove(FilePath(n), ec) || ec) break;
    }
}

void UploadFiles::Failed(const platform::FileWriteError& e) const {
    // The writer names the file it was writing, maybe by its temporary name.
    std::filesystem::path file = e.path();
    if (file.extension() == ".part") file.replace_extension();
    if (e.creating())
        throw SqlWriteError("Не удалось создать файл " + file.string() + ": " + platform::RussianReason(e.code()));
    throw SqlWriteError("Ошибка записи в файл " + file.string() + ": " + platform::RussianReason(e.code()));
}

void UploadFiles::Open(int number, bool wait, bool written) {
    if (!written) {
        try {
            platform::WriteBehind& writer = WriterOf(number);
            writer.CreateNew(FilePath(number), PartFilePath(number), [this, number](bool own) {
                Record(number, own ? Made::UnderOwnName : Made::UnderPartName);
            });
            if (wait) writer.Wait();
        } catch (const platform::FileWriteError& e) {
            WriterOf(number).Abandon();
            Failed(e);
        }
    }
    openWritten_ = written;
    fileNumber_ = number;
    productCount_ = 0;
    open_ = true;
    ++filesCreated_;
}

void UploadFiles::HandOver(bool closing) {
    if (openWritten_) {
        // Its bytes went with WriteWholeFile, which may have failed.
        if (!closing) return;
        std::lock_guard lock(madeMutex_);
        // A failure kept for a later file waits until the run reaches the end of that file.
        if (failedWhole_ == fileNumber_) std::rethrow_exception(wholeFailure_);
        return;
    }
    try {
        platform::WriteBehind& writer = WriterOf(fileNumber_);
        // The writer gets the gathered string itself and chunk_ starts again empty; Append then
        // reserves room anew.
        if (!chunk_.empty()) writer.Write(std::exchange(chunk_, std::string()));
        if (closing) writer.Close();
    } catch (const platform::FileWriteError& e) {
        Failed(e);
    }
}

void UploadFiles::Close(bool report) {
    if (!report) {
        chunk_.clear();
        for (platform::WriteBehind& writer : writers_) writer.Abandon();
        open_ = false;
        return;
    }
    if (!open_) return;
    // Cleared before anything can throw, so a Close after a failed one does not hand the same file
    // over again.
    open_ = false;
    HandOver(true);
    try {
        // Both writers, since the file before this one may still be on its way through the other;
        // Commit must not rename before that is done.
        for (platform::WriteBehind& writer : writers_) writer.Wait();
    } catch (const platform::FileWriteError& e) {
        Failed(e);
    }
}

void UploadFiles::Append(std::string_view bytes) {
    if (chunk_.empty()) chunk_.reserve(kChunkSize);
    chunk_ += bytes;
    if (chunk_.size() >= kChunkSize) HandOver(false);
}

void UploadFiles::OpenFirst() {
    Close(true);
    {
        std::lock_guard lock(madeMutex_);
        abandoned_ = false;
        failedWhole_ = -1;
        wholeFailure_ = nullptr;
    }
    started_ = true;
    // The first file is there, or its failure said, before the run goes on.
    Open(0, true);
}

void UploadFiles::AddProduct(std::string_view statements, bool written) {
    if (productCount_ >= perFile_) {
        const int closed = fileNumber_;
        // HandOver works on fileNumber_ and openWritten_ of the full file, so it must come before
        // Open changes them. With perFile_ 2 the third product gets here and opens file 1; with 0
        // the very first does, and file 0 stays empty.
        HandOver(true);  // written while the next file is made
        Open(closed + 1, false, written);
        if (onSplit_) onSplit_(closed);
    }
    if (written) {
        // The file holds the heads: the run's too when it is its first.
        runHeadWritten_ = true;
        ++productCount_;
        return;
    }
    if (productCount_ == 0) {
        if (!runHeadWritten_) {
            Append(runHead_);
            runHeadWritten_ = true;
        }
        Append(fileHead_);
    }
    Append(statements);
    ++productCount_;
}

std::pair<long long, long long> UploadFiles::ProductsOf(int number) const {
    // The inverse of FileOfProduct: with perFile_ 500 file 2 holds [1000, 1500); with 0 file 3
    // holds [2, 3) and file 0 nothing.
    if (perFile_ >= 1) return {number * perFile_, (number + 1) * perFile_};
    return number >= 1 ? std::pair<long long, long long>{number - 1, number} : std::pair<long long, long long>{0, 0};
}

bool UploadFiles::WriteWholeFile(int number, std::string_view statements) {
    // With perFile_ below 1 the first product goes into file 1, so that one takes the run's head.
    const std::string_view runHead = number == FileOfProduct(0) ? std::string_view(runHead_) : std::string_view();
    const std::string_view pieces[] = {runHead, fileHead_, statements};
    const auto given = [this] {
        std::lock_guard lock(madeMutex_);
        return abandoned_ || wholeFailure_;
    };
    try {
        if (given()) return false;
        platform::OutputFile file = platform::OutputFile::CreateNewOr(FilePath(number), PartFilePath(number));
        {
            // Recorded, so that an abandon deletes it; an abandon that came
            // meanwhile has deleted what was recorded, so it goes here.
            std::lock_guard lock(madeMutex_);
            if (abandoned_) {
                file.Abandon();
                std::error_code ec;
                std::filesystem::remove(file.Path(), ec);
                return false;
            }
            RecordLocked(number, file.Path() == FilePath(number) ? Made::UnderOwnName : Made::UnderPartName);
        }
        file.WritePieces(pieces);
        file.Close();
    } catch (const platform::FileWriteError& e) {
        std::exception_ptr failure;
        // Failed is called for the SqlWriteError it throws, which is kept with its message for the
        // run's thread.
        try {
            Failed(e);
        } catch (const SqlWriteError&) {
            failure = std::current_exception();
        }
        std::lock_guard lock(madeMutex_);
        if (!wholeFailure_) {
            failedWhole_ = number;
            wholeFailure_ = failure;
        }
    }
    // True after a failure kept above too: the caller then adds the products as written, and
    // HandOver throws at that file's end.
    return true;
}

}  // namespace kestrel
