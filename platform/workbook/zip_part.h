// The parts of a zip package (.xlsx) and the inflated bytes of one part,
// counted against a cap on what it may inflate to.
#pragma once

#include "platform/workbook/workbook.h"

#include <zip.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace platform::workbook_detail {

class ZipArchive {
public:
    // Throws WorkbookError: FileMissing, or NotAWorkbook for what is no zip.
    explicit ZipArchive(const std::filesystem::path& file);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // Index of a part. Names compare without case, as package parts do, and
    // a name some Windows exporters write with "\" between its folders is
    // found under its "/" form.
    std::optional<zip_uint64_t> Find(const std::string& part) const;
    zip_t* get() const { return zip_; }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    zip_t* zip_ = nullptr;
    std::map<std::string, zip_uint64_t> backslashed_;
};

class PartStream {
public:
    // Throws WorkbookError (Damaged, TooLarge when the stored size is beyond
    // the cap).
    PartStream(const ZipArchive& zip, zip_uint64_t index, const std::string& part, std::uint64_t cap);
    ~PartStream();
    PartStream(const PartStream&) = delete;
    PartStream& operator=(const PartStream&) = delete;

    // Up to size bytes into buffer: the count (0 at the end), or -1 when the
    // part cannot be read or grows beyond the cap. Never throws, so a parser's
    // read callback can call it; ThrowFailure() tells the failure afterwards.
    zip_int64_t Read(char* buffer, zip_uint64_t size);
    bool Failed() const { return readError_ || tooLarge_; }
    [[noreturn]] void ThrowFailure() const;

    [[noreturn]] void Damaged() const;
    [[noreturn]] void TooLarge() const;

private:
    std::string part_;
    std::uint64_t cap_;
    std::string archive_;
    zip_file_t* file_ = nullptr;
    std::uint64_t total_ = 0;
    bool readError_ = false;
    bool tooLarge_ = false;
};

}  // namespace platform::workbook_detail
