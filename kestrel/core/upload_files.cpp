/*
 * Writes product statements into a numbered series of SQL files and starts the next file when the
 * current one holds its limit of products. The calls run OpenFirst, AddProduct for each product,
 * then Commit. Until Commit the files carry part names, tracked as a range of numbers; Commit
 * gives them their final names, and destruction without it removes them.
 */
#include "kestrel/core/upload_files.h"

#include <algorithm>

#include "kestrel/core/sql_write_error.h"
#include "kestrel/core/sql_writer_settings.h"
#include "platform/error_reason.h"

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
    // Any other status gives no statements, which leaves the stock columns alone.
    return {};
}

std::string_view GalleryTableStatement() { return kFotoTable; }

UploadFiles::UploadFiles(std::filesystem::path folder, long long perFile, std::string runHead, std::string fileHead)
    : folder_(std::move(folder)), perFile_(perFile), runHead_(std::move(runHead)), fileHead_(std::move(fileHead)) {}

UploadFiles::~UploadFiles() {
    // The open part is let go before its file is removed. After a Commit the range is -1 and
    // DiscardParts has nothing to do.
    Close(false);
    DiscardParts();
}

std::filesystem::path UploadFiles::FilePath(int number) const {
    return folder_ / ("upload_" + std::to_string(number) + ".sql");
}

std::filesystem::path UploadFiles::PartFilePath(int number) const {
    return folder_ / ("upload_" + std::to_string(number) + ".sql.part");
}

void UploadFiles::DiscardParts() {
    if (firstPart_ < 0) return;
    for (int n = firstPart_; n <= lastPart_; ++n) {
        std::error_code ec;
        std::filesystem::remove(PartFilePath(n), ec);
    }
    firstPart_ = lastPart_ = -1;
}

void UploadFiles::Commit() {
    // A failure to finish the last file throws here, while no part has its final name yet.
    Close(true);
    if (firstPart_ < 0) return;
    for (int n = firstPart_; n <= lastPart_; ++n) {
        std::error_code ec;
        // A failed rename leaves the range set, so the destructor still removes the parts not yet
        // renamed.
        std::filesystem::rename(PartFilePath(n), FilePath(n), ec);
        if (ec)
            throw SqlWriteError("Не удалось записать файл " + FilePath(n).string() + ": " + platform::RussianReason(ec));
    }
    // The previous run's files beyond this run's last would be loaded with it.
    for (int n = lastPart_ + 1;; ++n) {
        std::error_code ec;
        // The first missing number ends the search: with lastPart_ 2 and old files 3 and 4, both
        // go, and 5 stops the loop.
        if (!std::filesystem::remove(FilePath(n), ec) || ec) break;
    }
    firstPart_ = lastPart_ = -1;
}

void UploadFiles::Open(int number) {
    try {
        file_ = platform::OutputFile::Create(PartFilePath(number));
    } catch (const platform::FileWriteError& e) {
        throw SqlWriteError("Не удалось создать файл " + FilePath(number).string() + ": " +
                            platform::RussianReason(e.code()));
    }
    // The range grows only after the file was created, so it covers no number whose creation
    // failed.
    if (firstPart_ < 0 || number < firstPart_) firstPart_ = number;
    lastPart_ = std::max(lastPart_, number);
    fileNumber_ = number;
    productCount_ = 0;
    ++filesCreated_;
}

void UploadFiles::Close(bool report) {
    if (!report) {
        file_.Abandon();
        return;
    }
    try {
        file_.Close();
    } catch (const platform::FileWriteError&) {
        throw SqlWriteError("Ошибка записи в файл " + FilePath(fileNumber_).string());
    }
}

void UploadFiles::Append(std::string_view bytes) {
    try {
        file_.Write(bytes);
    } catch (const platform::FileWriteError& e) {
        file_.Abandon();
        throw SqlWriteError("Ошибка записи в файл " + FilePath(fileNumber_).string() + ": " +
                            platform::RussianReason(e.code()));
    }
}

void UploadFiles::OpenFirst() {
    Close(true);
    Open(0);
}

void UploadFiles::AddProduct(std::string_view statements) {
    // The split waits for the next product, so an exact multiple leaves no empty file behind: with
    // perFile_ 2, four products fill files 0 and 1, and a fifth opens file 2.
    if (productCount_ >= perFile_) {
        // Open overwrites fileNumber_, so the number for the callback is kept first.
        const int closed = fileNumber_;
        Close(true);
        Open(closed + 1);
        if (onSplit_) onSplit_(closed);
    }
    // Heads are written with a file's first product: the run head once per run, the file head in
    // each file that gets a product.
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
