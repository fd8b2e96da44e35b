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
    DiscardParts();
}

std::filesystem::path UploadFiles::FilePath(int number) const {
    return folder_ / ("upload_" + std::to_string(number) + ".sql");
}

std::filesystem::path UploadFiles::PartFilePath(int number) const {
    return folder_ / ("upload_" + std::to_string(number) + ".sql.part");
}

bool UploadFiles::Own(int number) {
    std::lock_guard lock(ownMutex_);
    return static_cast<std::size_t>(number) < own_.size() && own_[static_cast<std::size_t>(number)];
}

void UploadFiles::DiscardParts() {
    if (firstPart_ < 0) return;
    for (int n = firstPart_; n <= lastPart_; ++n) {
        std::error_code ec;
        std::filesystem::remove(Own(n) ? FilePath(n) : PartFilePath(n), ec);
    }
    firstPart_ = lastPart_ = -1;
    std::lock_guard lock(ownMutex_);
    own_.clear();
}

void UploadFiles::Commit() {
    Close(true);
    if (firstPart_ < 0) return;
    for (int n = firstPart_; n <= lastPart_; ++n) {
        if (Own(n)) continue;  // written under its own name
        std::error_code ec;
        std::filesystem::rename(PartFilePath(n), FilePath(n), ec);
        if (ec)
            throw SqlWriteError("Не удалось записать файл " + FilePath(n).string() + ": " + platform::RussianReason(ec));
    }
    // The previous run's files beyond this run's last would be loaded with it.
    for (int n = lastPart_ + 1;; ++n) {
        std::error_code ec;
        if (!std::filesystem::remove(FilePath(n), ec) || ec) break;
    }
    firstPart_ = lastPart_ = -1;
    std::lock_guard lock(ownMutex_);
    own_.clear();
}

void UploadFiles::Failed(const platform::FileWriteError& e) {
    // The writer names the file it was writing, maybe by its temporary name.
    std::filesystem::path file = e.path();
    if (file.extension() == ".part") file.replace_extension();
    if (e.creating())
        throw SqlWriteError("Не удалось создать файл " + file.string() + ": " + platform::RussianReason(e.code()));
    throw SqlWriteError("Ошибка записи в файл " + file.string() + ": " + platform::RussianReason(e.code()));
}

void UploadFiles::Open(int number, bool wait) {
    try {
        platform::WriteBehind& writer = WriterOf(number);
        writer.CreateNew(FilePath(number), PartFilePath(number), [this, number](bool own) {
            std::lock_guard lock(ownMutex_);
            const auto n = static_cast<std::size_t>(number);
            if (own_.size() <= n) own_.resize(n + 1);
            own_[n] = own;
        });
        if (wait) writer.Wait();
    } catch (const platform::FileWriteError& e) {
        WriterOf(number).Abandon();
        Failed(e);
    }
    if (firstPart_ < 0 || number < firstPart_) firstPart_ = number;
    lastPart_ = std::max(lastPart_, number);
    fileNumber_ = number;
    productCount_ = 0;
    open_ = true;
    ++filesCreated_;
}

void UploadFiles::HandOver(bool closing) {
    try {
        platform::WriteBehind& writer = WriterOf(fileNumber_);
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
    open_ = false;
    HandOver(true);
    try {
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
    // The first file is there, or its failure said, before the run goes on.
    Open(0, true);
}

void UploadFiles::AddProduct(std::string_view statements) {
    if (productCount_ >= perFile_) {
        const int closed = fileNumber_;
        HandOver(true);  // written while the next file is made
        Open(closed + 1, false);
        if (onSplit_) onSplit_(closed);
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

}  // namespace kestrel
