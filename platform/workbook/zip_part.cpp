/*
 * Opens a zip package through libzip and inflates one part at a time, turning libzip's failures
 * into WorkbookError with a message for the user. Find() gives the index a PartStream is built on,
 * and the archive must outlive that stream, which reads through its handle. Read() counts the
 * bytes it delivers and on failure sets a flag and returns -1; the caller then gets the exception
 * from ThrowFailure().
 */
#include "platform/workbook/zip_part.h"

#include "platform/text/text.h"

#include <algorithm>
#include <cstring>

namespace platform::workbook_detail {

namespace {

using Kind = WorkbookError::Kind;

[[noreturn]] void Fail(Kind kind, const std::string& message) { throw WorkbookError(kind, message); }

}  // namespace

ZipArchive::ZipArchive(const std::filesystem::path& file) : name_(file.string()) {
    int err = 0;
    zip_ = zip_open(name_.c_str(), ZIP_RDONLY, &err);
    if (!zip_) {
        if (err == ZIP_ER_NOENT || err == ZIP_ER_OPEN || err == ZIP_ER_READ) {
            Fail(Kind::FileMissing, "Файл не найден: " + name_);
        }
        Fail(Kind::NotAWorkbook, "Файл не является книгой Excel: " + name_);
    }
    const zip_int64_t count = zip_get_num_entries(zip_, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* n = zip_get_name(zip_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        if (!n || !std::strchr(n, '\\')) continue;
        // Key of the fallback index: "xl\Worksheets\Sheet1.xml" is kept as
        // "xl/worksheets/sheet1.xml". When two names fold to one key, emplace keeps the first.
        std::string name = AsciiLower(n);
        std::replace(name.begin(), name.end(), '\\', '/');
        backslashed_.emplace(std::move(name), static_cast<zip_uint64_t>(i));
    }
}

ZipArchive::~ZipArchive() { zip_discard(zip_); }

std::optional<zip_uint64_t> ZipArchive::Find(const std::string& part) const {
    // libzip is asked first, so a part stored with "/" wins over a backslashed twin.
    const zip_int64_t i = zip_name_locate(zip_, part.c_str(), ZIP_FL_NOCASE);
    if (i >= 0) return static_cast<zip_uint64_t>(i);
    if (!backslashed_.empty()) {
        const auto it = backslashed_.find(AsciiLower(part));
        if (it != backslashed_.end()) return it->second;
    }
    return std::nullopt;
}

PartStream::PartStream(const ZipArchive& zip, zip_uint64_t index, const std::string& part, std::uint64_t cap)
    : part_(part), cap_(cap), archive_(zip.name()) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip.get(), index, 0, &st) != 0) Damaged();
    // Refuses by the declared size before inflating anything. Read() still counts, as that size
    // may be absent or lower than what comes out.
    if ((st.valid & ZIP_STAT_SIZE) && st.size > cap_) TooLarge();
    file_ = zip_fopen_index(zip.get(), index, 0);
    if (!file_) Damaged();
}

PartStream::~PartStream() { zip_fclose(file_); }

zip_int64_t PartStream::Read(char* buffer, zip_uint64_t size) {
    const zip_int64_t n = zip_fread(file_, buffer, size);
    if (n < 0) {
        readError_ = true;
        return -1;
    }
    total_ += static_cast<std::uint64_t>(n);
    if (total_ > cap_) {
        tooLarge_ = true;
        return -1;
    }
    return n;
}

void PartStream::ThrowFailure() const {
    if (tooLarge_) TooLarge();
    Damaged();
}

void PartStream::Damaged() const { Fail(Kind::Damaged, "Книга Excel повреждена (" + part_ + "): " + archive_); }

void PartStream::TooLarge() const {
    Fail(Kind::TooLarge, "Книга Excel слишком велика (" + part_ + "): " + archive_);
}

}  // namespace platform::workbook_detail
