// The shared-string table of an .xlsx book. A table up to a bound stays in
// memory; a larger one moves its text to an unnamed temporary file, so a big
// workbook's strings do not stay resident: only an offset per string is kept,
// and strings are read back through a few windows of the file.
#pragma once

#include "platform/workbook/zip_part.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::workbook_detail {

class SharedStrings {
public:
    // spillBytes: text kept in memory before the table moves to a file.
    explicit SharedStrings(std::size_t spillBytes);
    ~SharedStrings();
    SharedStrings(const SharedStrings&) = delete;
    SharedStrings& operator=(const SharedStrings&) = delete;

    // False when the temporary file cannot be written or the text outgrows
    // the offsets. cut: s is the beginning of a longer string.
    bool Add(std::string_view s, bool cut = false);
    // Ends the table: what is buffered goes to the file when there is one.
    bool Finish();
    std::size_t size() const { return count_; }
    bool InMemory() const { return file_ == nullptr; }
    // String i into out; false when the temporary file cannot be read.
    bool Get(std::size_t i, std::string& out) const;
    // String i was cut (WorkbookLimits::maxCellTextChars).
    bool Cut(std::size_t i) const;

private:
    static constexpr std::size_t kFlushBytes = 256 << 10;
    static constexpr std::size_t kWindowBytes = 64 << 10;
    // Where each string lies, in about 1.25 bytes a string: the offset of
    // every kGroup-th string, and each string's length in a byte (255: the
    // length is in longLengths_).
    static constexpr std::size_t kGroup = 32;
    static constexpr std::size_t kChunk = 1 << 16;  // lengths per chunk: no doubling copies

    std::uint64_t Length(std::size_t i) const;
    bool Flush();

    std::size_t spillBytes_;
    std::string pool_;
    std::uint64_t size_ = 0;
    std::size_t count_ = 0;
    std::vector<std::uint64_t> groupOffsets_;
    std::vector<std::unique_ptr<std::uint8_t[]>> lengths_;
    std::vector<std::pair<std::size_t, std::uint64_t>> longLengths_;  // by index, ascending
    std::vector<std::size_t> cut_;  // indexes of the cut strings, ascending
    std::FILE* file_ = nullptr;
    // Read windows over the file (one sheet reader uses a table at a time).
    struct Window {
        std::uint64_t begin = 0;
        std::string bytes;
        std::uint64_t lastUse = 0;
    };
    mutable std::array<Window, 16> windows_;
    mutable std::uint64_t clock_ = 0;
};

// The table of the part (an empty one when part is empty or missing). A string
// beyond limits.maxCellTextChars keeps its beginning and is marked cut. Throws
// WorkbookError: Damaged, TooLarge beyond the limits or when the temporary
// file cannot be written. scan false: always through the parser (the
// reference the scanner is checked against).
std::shared_ptr<const SharedStrings> LoadSharedStrings(const ZipArchive& zip, const std::string& part,
                                                       const WorkbookLimits& limits, bool scan = true);

}  // namespace platform::workbook_detail
