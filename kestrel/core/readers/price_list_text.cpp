#include "kestrel/core/readers/price_list_text.h"

#include "kestrel/core/readers/price_list_split.h"
#include "platform/concurrency/ordered_pool.h"
#include "platform/concurrency/process_workers.h"
#include "platform/files/atomic_file.h"
#include "platform/text/cp1251.h"
#include "platform/text/error_reason.h"
#include "platform/files/read_ahead.h"
#include "platform/text/text.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrel {

namespace {

// Splits a text row as the reader does: trimmed in the interactive run, blanks
// protected, comma-text split.
void SplitRow(std::string_view line, RunMode mode, std::vector<std::string>& fields) {
    if (mode == RunMode::Interactive) line = platform::TrimView(line);
    SplitPriceLine(line, fields);
}

std::string AsItIs(std::string_view bytes) { return std::string(bytes); }

[[noreturn]] void ReadFailed(const std::string& name) {
    throw PriceListError(PriceListError::Kind::FileMissing, "Ошибка чтения файла: " + name);
}

// Splits a single-byte text file into lines, block by block, from an offset
// on; a line ends with CR LF, LF or a lone CR. A line comes out as the file's
// bytes. A line longer than kMaxTextLineBytes stops the reading with its
// number (PriceListError(TooLong)): only that much of a file without line
// ends is ever held. `Blocks` gives the file's blocks: platform::ReadAhead
// (the next block read by a thread of its own) or platform::BlockReader.
template <class Blocks>
class LineSplitter {
public:
    LineSplitter(std::string name, int fd, std::size_t blockSize) : name_(std::move(name)), blocks_(fd, blockSize) {}
    LineSplitter(const LineSplitter&) = delete;
    LineSplitter& operator=(const LineSplitter&) = delete;

    // The next line is the one that begins at `offset` (a line's start), and
    // the lines are counted from `lines` + 1 there, for messages. `args`: what
    // else the blocks' Seek takes.
    template <class... Args>
    void Seek(long long offset, long long lines, Args... args) {
        blocks_.Seek(static_cast<off_t>(offset), args...);
        nextBlockStart_ = offset;
        lines_ = lines;
        pos_ = len_ = 0;
        skipLf_ = false;
    }

    // Whether another line follows, without reading it.
    bool More() {
        while (true) {
            if (pos_ == len_ && !Fill()) return false;
            if (!skipLf_) return true;
            skipLf_ = false;  // the LF of a CR LF pair
            if (buf_[pos_] == '\n') ++pos_;
        }
    }

    // The next line, valid until the next call; false at the end of the file.
    bool Next(std::string_view& line) {
        carry_.clear();
        bool any = false;
        while (true) {
            if (pos_ == len_ && !Fill()) break;
            if (skipLf_) {  // the LF of a CR LF pair
                skipLf_ = false;
                if (buf_[pos_] == '\n') {
                    ++pos_;
                    continue;
                }
            }
            if (!any) lineStart_ = blockStart_ + static_cast<long long>(pos_);
            any = true;
            const std::size_t end = FindLineEnd();
            if (end == len_) {  // the line goes on in the next block
                if (carry_.size() + (len_ - pos_) > kMaxTextLineBytes) LineTooLong();
                carry_.append(buf_ + pos_, len_ - pos_);
                pos_ = len_;
                continue;
            }
            const std::string_view rest(buf_ + pos_, end - pos_);
            if (carry_.size() + rest.size() > kMaxTextLineBytes) LineTooLong();
            ++lines_;
            if (carry_.empty()) {
                line = rest;
            } else {
                carry_ += rest;
                line = carry_;
            }
            skipLf_ = buf_[end] == '\r';
            pos_ = end + 1;
            return true;
        }
        if (!any) return false;
        ++lines_;
        line = carry_;
        return true;
    }

    // Where the line Next gave last begins in the file.
    long long LineStart() const { return lineStart_; }
    // Where the next line begins, once More() said that one follows.
    long long Position() const { return blockStart_ + static_cast<long long>(pos_); }

private:

    [[noreturn]] void LineTooLong() const {
        throw PriceListError(PriceListError::Kind::TooLong,
                             "Строка " + std::to_string(lines_ + 1) + " прайс-листа длиннее 64 МиБ.");
    }

    // The next block of the file; false at its end.
    bool Fill() {
        try {
            const std::string_view block = blocks_.Next();
            buf_ = block.data();
            len_ = block.size();
        } catch (const std::system_error&) {
            ReadFailed(name_);
        }
        blockStart_ = nextBlockStart_;
        nextBlockStart_ += static_cast<long long>(len_);
        pos_ = 0;
        return len_ > 0;
    }

    // Position of the next CR or LF at or after pos_ in the block, len_ when
    // there is none: 16 bytes at a time, for both at once.
    std::size_t FindLineEnd() const {
        std::size_t i = pos_;
#if defined(__SSE2__)
        const __m128i cr = _mm_set1_epi8('\r');
        const __m128i lf = _mm_set1_epi8('\n');
        for (; len_ - i >= 16; i += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf_ + i));
            const auto ends = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, cr), _mm_cmpeq_epi8(x, lf))));
            if (ends != 0) return i + static_cast<std::size_t>(std::countr_zero(ends));
        }
#endif
        for (; i < len_; ++i) {
            if (buf_[i] == '\r' || buf_[i] == '\n') return i;
        }
        return len_;
    }

    std::string name_;
    Blocks blocks_;
    const char* buf_ = nullptr;  // the block being split into lines
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    long long blockStart_ = 0;      // where buf_ begins in the file
    long long nextBlockStart_ = 0;  // where the next block begins
    long long lineStart_ = 0;
    bool skipLf_ = false;
    std::string carry_;  // a line that runs across blocks
    long long lines_ = 0;  // lines given out since the start
};

// A text price list's file, open for reading: its lines read ahead from the
// beginning (after a byte order mark) by a thread.
class LineReader {
public:
    explicit LineReader(const std::filesystem::path& file) : name_(file.string()) {
        std::error_code ec;
        if (std::filesystem::is_directory(file, ec)) Missing(EISDIR);
        file_ = platform::OpenForReading(name_);
        if (!file_) Missing(errno);
        f_ = file_.get();
        std::setvbuf(f_, nullptr, _IONBF, 0);  // only the first bytes are read through the stream
        // A UTF-8 byte order mark says the file is UTF-8, not Windows-1251.
        unsigned char bom[3] = {};
        const std::size_t got = std::fread(bom, 1, 3, f_);
        if (got == 3 && bom[0] == 0xEF && bom[1] == 0xBB && bom[2] == 0xBF) {
            utf8_ = true;
            start_ = 3;
        }
        lines_.emplace(name_, fileno(f_), kBufferSize);
        lines_->Seek(start_, 0);
    }
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    const std::string& Name() const { return name_; }
    int Descriptor() const { return fileno(f_); }
    long long Start() const { return start_; }
    long long Position() const { return lines_->Position(); }
    bool Utf8() const { return utf8_; }
    // Read the file as UTF-8 though it has no byte order mark.
    void SetUtf8() { utf8_ = true; }

    // Back to the first line.
    void Rewind() { lines_->Seek(start_, 0); }
    bool More() { return lines_->More(); }
    bool Next(std::string_view& line) { return lines_->Next(line); }
    long long LineStart() const { return lines_->LineStart(); }

private:
    static constexpr std::size_t kBufferSize = 256 << 10;

    [[noreturn]] void Missing(int err) const {
        if (err == ENOENT) throw PriceListError(PriceListError::Kind::FileMissing, "Файл не найден: " + name_);
        throw PriceListError(PriceListError::Kind::FileMissing,
                             "Не удалось открыть файл " + name_ + ": " + platform::RussianReason(err));
    }

    std::string name_;
    platform::InputStream file_;
    std::FILE* f_ = nullptr;  // file_'s
    bool utf8_ = false;
    long long start_ = 0;  // where the text begins (after a byte order mark)
    std::optional<LineSplitter<platform::ReadAhead>> lines_;
};

struct TextRange {
    long long first;
    long long last;
};

TextRange TextLines(const PriceListOptions& o) {
    // The last row first: its error is the one a run with both wrong reports.
    const long long last = RowNumberOr(o.NomLastStr, kDefaultLastTextLine, kLastRowField);
    return TextRange{RowNumberOr(o.NomFirstStr, 1, kFirstRowField), last};
}

// What a line's bytes say about the file's encoding.
enum class LineBytes { Ascii, Utf8, Other };

LineBytes ClassifyLine(std::string_view line) {
    std::size_t i = 0;
    const std::size_t n = line.size();
    bool ascii = true;
    while (i < n) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        ascii = false;
        std::size_t extra = 0;
        char32_t cp = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return LineBytes::Other;
        }
        if (i + extra >= n) return LineBytes::Other;  // cut off at the line's end
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto b = static_cast<unsigned char>(line[i + k]);
            if ((b & 0xC0) != 0x80) return LineBytes::Other;
            cp = (cp << 6) | (b & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return LineBytes::Other;
        i += extra + 1;
    }
    return ascii ? LineBytes::Ascii : LineBytes::Utf8;
}

// The rows of a text file, split and decoded by a thread of their own a batch
// ahead of the run, which meanwhile maps and writes the rows before them.
class TextPriceList : public PriceListRows {
public:
    TextPriceList(std::unique_ptr<LineReader> reader, TextListParts parts, const TextRange& range, bool semicolon,
                  RunMode mode, int rowCount, int columnCount, int usedColumns, bool unread)
        : PriceListRows(rowCount, columnCount), parts_(std::move(parts)), reader_(std::move(reader)), range_(range),
          mode_(mode), decoder_(reader_->Utf8() ? AsItIs : platform::FromCp1251, semicolon), rowsLeft_(rowCount),
          rows_({.workers = 1, .batchItems = kBatchRows, .batches = 3},
                [this](std::vector<std::string>& fields) { return ReadRow(fields); }) {
        SetUsedColumnCount(usedColumns);
        SetLinesLeftUnread(unread);
    }

    const TextListParts& Parts() const { return parts_; }

protected:
    void LoadRow(int, std::vector<std::string>& fields) override {
        std::vector<std::string>* row = rows_.Next();
        if (row == nullptr) {  // the file got shorter since it was counted
            fields.clear();
            return;
        }
        // The previous row's strings go back to the pool to be filled again.
        fields.swap(*row);
    }

private:
    static constexpr std::size_t kBatchRows = 1024;

    // The next row of the file into `fields`; false when every row is read or
    // the file has no more. Called by the splitting thread only.
    bool ReadRow(std::vector<std::string>& fields) {
        if (rowsLeft_ == 0) return false;
        std::string_view raw;
        bool found = true;
        while (found && lineNumber_ + 1 < range_.first) {
            found = reader_->Next(raw);
            ++lineNumber_;
        }
        if (!found || !reader_->Next(raw)) return false;
        ++lineNumber_;
        --rowsLeft_;
        if (mode_ == RunMode::Interactive) raw = platform::TrimView(raw);
        SplitDelimitedLine(raw, decoder_, fields);
        return true;
    }

    TextListParts parts_;
    // Used by the splitting thread only, once it runs.
    std::unique_ptr<LineReader> reader_;
    TextRange range_;
    RunMode mode_;
    long long lineNumber_ = 0;
    DelimitedTextDecoder decoder_;
    long long rowsLeft_;

    // The rows in order, a batch split ahead; reading fails at its row.
    platform::OrderedPool<std::vector<std::string>> rows_;  // last: its thread ends before the rest goes
};

class LinePriceList : public PriceListRows {
public:
    LinePriceList(std::vector<std::string> lines, int columnCount, RunMode mode)
        : PriceListRows(static_cast<int>(lines.size()), columnCount), lines_(std::move(lines)), mode_(mode) {}

protected:
    void LoadRow(int j, std::vector<std::string>& fields) override {
        SplitRow(lines_[static_cast<std::size_t>(j - 1)], mode_, fields);
    }

private:
    std::vector<std::string> lines_;
    RunMode mode_;
};

}  // namespace

// The first pass looks at the lines of a file's first bytes one after the
// other, and at the rest, when there is more, by threads in pieces.
constexpr long long kSerialScanBytes = 1 << 20;
constexpr long long kScanPieceBytes = 2 << 20;
constexpr long long kScanBlockBytes = 128 << 10;  // a piece's thread reads this much at a time
constexpr int kMaxScanThreads = 8;
std::atomic<long long> serialScanBytes{kSerialScanBytes};
std::atomic<long long> scanPieceBytes{kScanPieceBytes};

// What the first pass learns from the lines it looks at, one after the
// other: how many, which of them are taken (from the first row on), their
// field counts, what their bytes say about the file's encoding, and the parts
// of the rows taken.
struct LineScan {
    LineScan() = default;
    LineScan(bool classify, bool semicolon, RunMode mode) : classify(classify), semicolon(semicolon), mode(mode) {}

    long long lines = 0;     // looked at
    int rows = 0;            // taken
    std::size_t widest = 0;  // fields where blanks separate them too: the column count
    std::size_t used = 0;    // fields as the rows are split: the columns that hold data
    bool classify = false;   // the lines' bytes are still looked at for the encoding
    bool sawOther = false;   // a line that is no UTF-8
    bool sawUtf8 = false;    // a line of UTF-8 that is not plain ASCII
    std::vector<TextListParts::Part> parts;  // rows counted from 1 here
    bool semicolon = true;
    RunMode mode = RunMode::Interactive;

    void Look(std::string_view line) {
        ++lines;
        if (!classify) return;
        const LineBytes bytes = ClassifyLine(line);
        if (bytes == LineBytes::Other) {
            sawOther = true;
            classify = false;  // the file is not UTF-8
        }
        if (bytes == LineBytes::Utf8) sawUtf8 = true;
    }

    // The line, which begins at `start`, is a row.
    void Take(std::string_view line, long long start) {
        ++rows;
        // A new part after so many rows or bytes.
        if (parts.empty() || parts.back().rows >= TextListParts::kPartRows ||
            start - parts.back().offset >= TextListParts::kPartBytes)
            parts.push_back({rows, 0, start});
        ++parts.back().rows;
        // Most lines cannot have more fields than the counts so far: those
        // are not walked field by field. (The bound of the whole line holds
        // for its trimmed row too.)
        if (line.size() + 1 > std::min(widest, used)) {
            const FieldBounds bounds = FieldsAtMost(line, semicolon);
            if (bounds.delimited > widest) widest = std::max(widest, CountDelimitedFields(line, semicolon));
            // The rows are split as the run takes them (trimmed in the
            // interactive run), blanks inside fields not separating them.
            if (bounds.priceLine > used) {
                const std::string_view row = mode == RunMode::Interactive ? platform::TrimView(line) : line;
                used = std::max(used, CountPriceLineFields(row, semicolon));
            }
        }
    }

    // The lines that follow these.
    void Append(const LineScan& next) {
        for (TextListParts::Part part : next.parts) {
            part.firstRow += rows;
            parts.push_back(part);
        }
        lines += next.lines;
        rows += next.rows;
        widest = std::max(widest, next.widest);
        used = std::max(used, next.used);
        sawOther = sawOther || next.sawOther;
        sawUtf8 = sawUtf8 || next.sawUtf8;
        classify = classify && !sawOther;
    }
};

// The lines of a file that follow `from` (a line's start), all of them rows,
// looked at in pieces of kChunkBytes by threads of their own, each looking
// at the lines that begin in its piece; the pieces' scans are joined in
// order until line `last`. A piece that holds line `last` is looked at again
// up to it, so that no line after it counts. Adds to `number` (the lines
// looked at) and `scan`; returns whether a line follows the last one looked
// at.
class ChunkedScan {
public:
    ChunkedScan(const LineReader& reader, const LineScan& before, long long last)
        : reader_(reader), like_(before.classify, before.semicolon, before.mode), last_(last),
          chunkBytes_(scanPieceBytes.load()) {}

    bool Run(long long from, int threads, long long& number, LineScan& scan) {
        struct stat st {};
        const long long size = ::fstat(reader_.Descriptor(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
        long long next = from;
        bool taken = false;  // the piece reaching the end of the file was taken
        const auto take = [&](Chunk& chunk) {
            if (taken) return false;
            chunk = Chunk(like_);
            chunk.begin = next;
            chunk.first = next == from;
            // The last piece takes the lines up to the end of the file,
            // however long it is by then.
            chunk.end = next + chunkBytes_ >= size ? std::numeric_limits<long long>::max() : next + chunkBytes_;
            taken = chunk.end == std::numeric_limits<long long>::max();
            next = chunk.end;
            return true;
        };
        const auto work = [this] {
            const auto block = static_cast<std::size_t>(std::min<long long>(chunkBytes_, kScanBlockBytes));
            auto lines = std::make_shared<LineSplitter<platform::BlockReader>>(reader_.Name(), reader_.Descriptor(),
                                                                               block);
            return [lines](Chunk& chunk) { Look(*lines, chunk); };
        };
        platform::OrderedPool<Chunk> pool({.workers = threads, .batchItems = 1}, take, work);
        bool reachedLast = false;  // joined up to line `last`: a line must follow for the answer
        while (const Chunk* chunk = pool.Next()) {
            const long long left = last_ - number;
            if (reachedLast) {
                if (chunk->scan.lines > 0 || chunk->tooLong) return true;
                if (chunk->endOfFile || chunk->error) return false;
                continue;
            }
            if (chunk->scan.lines >= left && (chunk->scan.lines > left || !chunk->endOfFile)) {
                if (chunk->scan.lines > left) return Again(*chunk, left, number, scan);
                // Exactly up to line `last`.
                scan.Append(chunk->scan);
                number += chunk->scan.lines;
                if (chunk->tooLong || chunk->error) return true;  // a line follows in the piece
                reachedLast = true;
                continue;
            }
            // The piece's lines all count; its failure too.
            scan.Append(chunk->scan);
            number += chunk->scan.lines;
            if (chunk->tooLong) LineTooLong(number + 1);
            if (chunk->error) std::rethrow_exception(chunk->error);
            if (chunk->endOfFile) return false;
        }
        return false;
    }

private:
    struct Chunk {
        Chunk() = default;
        explicit Chunk(const LineScan& like) : scan(like.classify, like.semicolon, like.mode) {}
        long long begin = 0;  // its lines begin in [begin, end)
        long long end = 0;
        bool first = false;         // begin is a line's start
        long long firstStart = -1;  // where its first line begins
        LineScan scan;
        bool endOfFile = false;     // the file ended after its lines
        bool tooLong = false;       // the line after its lines is longer than a line may be
        std::exception_ptr error;   // reading failed after its lines
    };

    [[noreturn]] static void LineTooLong(long long number) {
        throw PriceListError(PriceListError::Kind::TooLong,
                             "Строка " + std::to_string(number) + " прайс-листа длиннее 64 МиБ.");
    }

    // Looks at the lines that begin in the chunk.
    static void Look(LineSplitter<platform::BlockReader>& lines, Chunk& chunk) {
        std::string_view line;
        try {
            if (!chunk.first) {
                // The line that runs into the piece ends where its first one
                // begins: the end of what begins at the byte before it.
                lines.Seek(chunk.begin - 1, 0);
                try {
                    if (!lines.Next(line)) {
                        chunk.endOfFile = true;
                        return;
                    }
                } catch (const PriceListError& e) {
                    if (e.kind() == PriceListError::Kind::TooLong) return;  // no line begins in the piece
                    throw;
                }
            } else {
                lines.Seek(chunk.begin, 0);
            }
            while (true) {
                if (!lines.Next(line)) {
                    chunk.endOfFile = true;
                    return;
                }
                if (lines.LineStart() >= chunk.end) return;
                if (chunk.firstStart < 0) chunk.firstStart = lines.LineStart();
                chunk.scan.Look(line);
                chunk.scan.Take(line, lines.LineStart());
            }
        } catch (const PriceListError& e) {
            if (e.kind() == PriceListError::Kind::TooLong) chunk.tooLong = true;
            else chunk.error = std::current_exception();
        }
    }

    // The chunk's first `count` lines, looked at on this thread.
    bool Again(const Chunk& chunk, long long count, long long& number, LineScan& scan) const {
        LineSplitter<platform::BlockReader> lines(reader_.Name(), reader_.Descriptor(), 1 << 20);
        lines.Seek(chunk.firstStart, number);
        LineScan part(like_.classify, like_.semicolon, like_.mode);
        std::string_view line;
        for (long long i = 0; i < count && lines.Next(line); ++i) {
            part.Look(line);
            part.Take(line, lines.LineStart());
        }
        scan.Append(part);
        number += part.lines;
        return lines.More();
    }

    const LineReader& reader_;
    const LineScan like_;  // what the pieces' scans look at
    long long last_;
    long long chunkBytes_;
};

struct TextListParts::Reader::Lines {
    // A part's bytes are mostly read at once.
    static constexpr std::size_t kBlockSize = 2 * kPartBytes;
    Lines(const std::string& name, int fd) : splitter(name, fd, kBlockSize) {}
    LineSplitter<platform::BlockReader> splitter;
};

TextListParts::Reader::Reader(const TextListParts& parts)
    : parts_(parts), lines_(std::make_unique<Lines>(parts.fileName_, parts.fd_)) {}

TextListParts::Reader::~Reader() = default;

void TextListParts::Reader::Read(std::size_t k, const std::function<void(int row, std::string_view line)>& line) {
    const Part& part = parts_.parts_.at(k);
    LineSplitter<platform::BlockReader>& lines = lines_->splitter;
    // The part's bytes end where the next part begins: read no further.
    const std::size_t partBytes =
        k + 1 < parts_.parts_.size() ? static_cast<std::size_t>(parts_.parts_[k + 1].offset - part.offset) : 0;
    lines.Seek(part.offset, parts_.SourceRow(part.firstRow) - 1, partBytes);
    for (int i = 0; i < part.rows; ++i) {
        std::string_view bytes;
        if (!lines.Next(bytes)) bytes = {};  // the file got shorter since it was counted
        line(part.firstRow + i, bytes);
    }
}

void SetTextScanPieces(long long serialBytes, long long pieceBytes) {
    serialScanBytes = serialBytes > 0 ? serialBytes : kSerialScanBytes;
    scanPieceBytes = pieceBytes > 0 ? pieceBytes : kScanPieceBytes;
}

const TextListParts* TextPartsOf(const PriceListRows& rows) {
    const auto* text = dynamic_cast<const TextPriceList*>(&rows);
    return text != nullptr && text->CurrentRow() == 0 ? &text->Parts() : nullptr;
}

std::unique_ptr<PriceListRows> OpenTextPriceList(const PriceListOptions& options) {
    const TextRange range = TextLines(options);
    const bool semicolon = platform::Trim(options.Delimiter) == ";";
    const std::filesystem::path file(platform::Trim(options.InputFile));

    // First pass: how many lines are taken, their largest field count, and
    // whether the text is UTF-8 without a byte order mark.
    auto reader = std::make_unique<LineReader>(file);
    TextListParts parts(reader->Name(), reader->Descriptor(), semicolon, options.mode, static_cast<int>(range.first));
    LineScan scan(!reader->Utf8(), semicolon, options.mode);
    std::string_view line;
    long long number = 0;
    // Whether a line follows line `last`, once it was reached.
    const auto lineAfterLast = [&] { return number == range.last && reader->More(); };
    bool lineAfter = false;
    const int threads = std::min(platform::UsableCores(), kMaxScanThreads);
    const long long serial = serialScanBytes.load();
    while (number < range.last && reader->Next(line)) {
        ++number;
        scan.Look(line);
        if (number >= range.first) scan.Take(line, reader->LineStart());
        // A longer file, from its first row on, is looked at by threads in
        // pieces after its first bytes (a list of a few thousand lines never
        // is: its last line comes first).
        if (threads > 1 && number + 1 >= range.first && number < range.last &&
            reader->LineStart() - reader->Start() >= serial) {
            if (reader->More()) lineAfter = ChunkedScan(*reader, scan, range.last).Run(reader->Position(), threads,
                                                                                      number, scan);
            break;
        }
        lineAfter = lineAfterLast();
    }
    if (number < range.last) lineAfter = false;
    // The default last line was reached and the file goes on.
    const bool defaultLast = RowNumberOr(options.NomLastStr, 0) == 0;
    const bool unread = defaultLast && number == range.last && lineAfter;
    if (!scan.sawOther && scan.sawUtf8) reader->SetUtf8();
    parts.utf8_ = reader->Utf8();
    parts.parts_ = std::move(scan.parts);
    const int rows = scan.rows;
    const std::size_t widest = scan.widest;
    const std::size_t used = scan.used;
    constexpr std::size_t kIntMax = std::numeric_limits<int>::max();
    const std::size_t columns = std::max<std::size_t>(widest, kMinTextColumnCount);
    const int columnCount = static_cast<int>(std::min(columns, kIntMax));
    const int usedColumns = static_cast<int>(std::min(used, kIntMax));
    reader->Rewind();
    auto list = std::make_unique<TextPriceList>(std::move(reader), std::move(parts), range, semicolon, options.mode,
                                                rows, columnCount, usedColumns, unread);
    list->SetFirstSourceRow(static_cast<int>(range.first));
    return list;
}

std::unique_ptr<PriceListRows> MakeLinePriceList(std::vector<std::string> lines, int columnCount, RunMode mode) {
    return std::make_unique<LinePriceList>(std::move(lines), columnCount, mode);
}

}  // namespace kestrel
