// The delimited-text form of a price list, and rows given as lines.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kestrel/core/readers/price_list_rows.h"

namespace kestrel {

// A delimited text file (Windows-1251; UTF-8 when it starts with a UTF-8 byte
// order mark, or when every line read is valid UTF-8 and one is not plain
// ASCII). Lines end with CR LF, LF or a lone CR; lines first to last are
// taken (last defaults to 10000); with the delimiter ";" commas become points
// and semicolons commas. C is the largest comma-text field count of a taken
// line, at least 50. The file is read twice (counting, then rows) through a
// buffer of fixed size, so only the current line is held; a line read longer
// than kMaxTextLineBytes throws PriceListError(TooLong) from here, naming it.
// The rows' SourceRow() is the line of the file.
std::unique_ptr<PriceListRows> OpenTextPriceList(const PriceListOptions& options);

// The taken lines of a text list in parts of consecutive rows, as the first
// pass found them, so that threads can each read and work on parts of their
// own in place of the rows read one after the other by Next(). Each part is at
// most kPartRows rows and about kPartBytes bytes of the file.
class TextListParts {
public:
    struct Part {
        int firstRow = 1;       // the number of its first row
        int rows = 0;           // how many rows it holds
        long long offset = 0;   // where its first line begins in the file
    };
    static constexpr int kPartRows = 4096;
    static constexpr long long kPartBytes = 128 << 10;

    TextListParts(std::string fileName, int fd, bool semicolonDelimiter, RunMode mode, int firstLine)
        : fileName_(std::move(fileName)), fd_(fd), semicolon_(semicolonDelimiter), mode_(mode),
          firstLine_(firstLine) {}

    const std::vector<Part>& Parts() const { return parts_; }
    // The lines are UTF-8 text, else Windows-1251 bytes.
    bool Utf8() const { return utf8_; }
    bool SemicolonDelimiter() const { return semicolon_; }
    // The interactive run trims a row's blanks.
    RunMode Mode() const { return mode_; }
    // The line of the file that row j is (SourceRow()).
    int SourceRow(int j) const { return firstLine_ + j - 1; }

    // Reads parts on one thread, the room for the file's bytes kept from part
    // to part; several readers may read at once.
    class Reader {
    public:
        explicit Reader(const TextListParts& parts);
        ~Reader();
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;
        // Calls line(j, bytes) for every row j of part k in order, with the
        // line's bytes as the file holds them (valid during the call; empty
        // for a line the file no longer has). Reading fails as the rows'
        // reading fails (PriceListError).
        void Read(std::size_t k, const std::function<void(int row, std::string_view line)>& line);

    private:
        struct Lines;
        const TextListParts& parts_;
        std::unique_ptr<Lines> lines_;
    };

private:
    friend std::unique_ptr<PriceListRows> OpenTextPriceList(const PriceListOptions& options);

    std::string fileName_;
    int fd_;  // the rows' file, open while they live
    bool semicolon_;
    RunMode mode_;
    int firstLine_;
    bool utf8_ = false;
    std::vector<Part> parts_;
};

// The parts of `rows` when they are the rows of a text list none of which was
// read yet; else null.
const TextListParts* TextPartsOf(const PriceListRows& rows);

// Tests: the first pass looks at the lines of a file's first `serialBytes`
// one after the other, and at the rest in pieces of `pieceBytes` by threads
// (1 MiB and 2 MiB); 0 and 0 bring the defaults back.
void SetTextScanPieces(long long serialBytes, long long pieceBytes);

// Rows given as lines (the offer lines of a YML catalogue), split like text
// rows, with C columns.
std::unique_ptr<PriceListRows> MakeLinePriceList(std::vector<std::string> lines, int columnCount, RunMode mode);

}  // namespace kestrel
