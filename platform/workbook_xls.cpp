// .xls (BIFF in an OLE2 compound file) through freexl.
//
// The library parses a hostile file with less care than we would like, so it
// never runs in our process: every read happens in a forked child that sends
// plain records back through a pipe. A fault in the library ends the child
// only, and the reader reports a damaged workbook.
#include "platform/workbook_internal.h"

#include "platform/date_time.h"

#include <freexl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform::workbook_detail {

namespace {

using Kind = WorkbookError::Kind;

// ---- records between the child and the parent --------------------------------

enum Status : unsigned char { kOk = 0, kMissing = 1, kNotWorkbook = 2, kTooLarge = 3, kDamaged = 4 };
// Leads each record after the dimensions: a row follows kRow, nothing follows kEnd.
enum Tag : unsigned char { kRow = 'R', kEnd = 'E' };
// Leads each cell and tells the parent what to read next: nothing, a double, a length with that
// many bytes, or a double holding a day count.
enum CellTag : unsigned char { kEmpty = 0, kNumber = 1, kText = 2, kDate = 3 };

// freexl gives dates as "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS" or "HH:MM:SS".
double FreexlDateToDays(const char* text, unsigned char type) {
    // Fields the text does not give keep these defaults, so a bare time falls on 30.12.1899, the
    // day serial numbers count from: "12:00:00" becomes noon of that day.
    int y = 1899, mo = 12, d = 30, h = 0, mi = 0, s = 0;
    if (type == FREEXL_CELL_TIME) {
        std::sscanf(text, "%d:%d:%d", &h, &mi, &s);
    } else if (type == FREEXL_CELL_DATETIME) {
        std::sscanf(text, "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s);
    } else {
        std::sscanf(text, "%d-%d-%d", &y, &mo, &d);
    }
    if (mo < 1 || mo > 12) return 0;
    return ToDayCount(DateTime{y, mo, d, h, mi, s});
}

// Buffered writes of the child; a failed write ends the child.
class ChildOut {
public:
    explicit ChildOut(int fd) : fd_(fd) {}
    void Bytes(const void* data, std::size_t n) {
        const auto* p = static_cast<const char*>(data);
        while (n > 0) {
            if (used_ == sizeof buf_) Flush();
            // Takes what still fits and goes round again after a flush, so a text longer than the
            // 32768-byte buffer is sent in pieces.
            const std::size_t take = std::min(n, sizeof buf_ - used_);
            std::memcpy(buf_ + used_, p, take);
            used_ += take;
            p += take;
            n -= take;
        }
    }
    // Sends the value's own bytes. The parent is the same program before the fork, so size and
    // byte order agree, but each Put must name the type that the matching Get reads.
    template <typename T>
    void Put(T v) { Bytes(&v, sizeof v); }
    void Flush() {
        std::size_t done = 0;
        while (done < used_) {
            const ssize_t w = ::write(fd_, buf_ + done, used_ - done);
            if (w < 0 && errno == EINTR) continue;
            // _exit rather than exit: the child is a copy of the parent and must not run its exit
            // handlers or write out its buffered stdio a second time.
            if (w <= 0) _exit(3);
            done += static_cast<std::size_t>(w);
        }
        used_ = 0;
    }

private:
    int fd_;
    char buf_[1 << 15];
    std::size_t used_ = 0;
};

// The child's work: open the book; with sheet 0 report the sheet count, else
// report the sheet's dimensions and stream its rows.
[[noreturn]] void ChildMain(int fd, const std::string& file, int sheet) {
    ChildOut out(fd);
    const void* handle = nullptr;
    const int rc = freexl_open(file.c_str(), &handle);
    if (rc != FREEXL_OK) {
        out.Put<unsigned char>(rc == FREEXL_FILE_NOT_FOUND ? kMissing
                               : rc == FREEXL_INSUFFICIENT_MEMORY ? kTooLarge
                                                                  : kNotWorkbook);
        out.Flush();
        _exit(0);
    }
    unsigned int count = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK) {
        out.Put<unsigned char>(kDamaged);
        out.Flush();
        _exit(0);
    }
    if (sheet == 0) {
        out.Put<unsigned char>(kOk);
        out.Put<std::uint32_t>(count);
        out.Flush();
        _exit(0);
    }
    unsigned int rows = 0;
    unsigned short columns = 0;
    // Sheets are numbered from 1 here and from 0 in freexl, so sheet 1 selects index 0. The order
    // matters: the dimensions asked for last are those of the worksheet just made active.
    if (static_cast<unsigned int>(sheet) > count ||
        freexl_select_active_worksheet(handle, static_cast<unsigned short>(sheet - 1)) != FREEXL_OK ||
        freexl_worksheet_dimensions(handle, &rows, &columns) != FREEXL_OK) {
        out.Put<unsigned char>(kDamaged);
        out.Flush();
        _exit(0);
    }
    // From here the stream is status, row count, column count, then per row its tag, number, cell
    // count and cells, and at last kEnd. XlsSheet reads in exactly this order, so a change here
    // needs the same change there.
    out.Put<unsigned char>(kOk);
    out.Put<std::uint32_t>(rows);
    out.Put<std::uint16_t>(columns);
    for (unsigned int r = 0; r < rows; ++r) {
        out.Put<unsigned char>(kRow);
        out.Put<std::uint32_t>(r + 1);
        out.Put<std::uint16_t>(columns);
        for (unsigned short c = 0; c < columns; ++c) {
            FreeXL_CellValue v;
            if (freexl_get_cell_value(handle, r, c, &v) != FREEXL_OK) {
                out.Flush();
                _exit(4);  // no end record: the parent reports a damaged book
            }
            switch (v.type) {
                case FREEXL_CELL_INT:
                    out.Put<unsigned char>(kNumber);
                    // Integers travel as doubles, which leaves the parent a single kind of number.
                    out.Put<double>(v.value.int_value);
                    break;
                case FREEXL_CELL_DOUBLE:
                    out.Put<unsigned char>(kNumber);
                    out.Put<double>(v.value.double_value);
                    break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT: {
                    const char* t = v.value.text_value ? v.value.text_value : "";
                    const auto n = static_cast<std::uint32_t>(std::strlen(t));
                    out.Put<unsigned char>(kText);
                    // The length goes ahead because the bytes are sent without a terminating zero.
                    out.Put<std::uint32_t>(n);
                    out.Bytes(t, n);
                    break;
                }
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                case FREEXL_CELL_TIME:
                    out.Put<unsigned char>(kDate);
                    out.Put<double>(v.value.text_value ? FreexlDateToDays(v.value.text_value, v.type) : 0.0);
                    break;
                default:
                    // An empty cell still sends its tag: the parent gets the column from the
                    // cell's position, and a skipped one would shift the rest of the row.
                    out.Put<unsigned char>(kEmpty);
                    break;
            }
        }
    }
    out.Put<unsigned char>(kEnd);
    out.Flush();
    _exit(0);
}

// The parent's side: a child process and the read end of its pipe.
class XlsChild {
public:
    XlsChild(const std::string& file, int sheet) : name_(file) {
        int fds[2];
        if (::pipe(fds) != 0) Damaged();
        pid_ = ::fork();
        // Throwing from the constructor means the destructor will not run, so both pipe ends are
        // closed by hand before Damaged().
        if (pid_ < 0) {
            ::close(fds[0]);
            ::close(fds[1]);
            Damaged();
        }
        if (pid_ == 0) {
            // The child keeps nothing of ours open but its end of the pipe.
            ::close(fds[0]);
            const unsigned int w = static_cast<unsigned int>(fds[1]);
            // With w = 7 this closes 3 to 6 and the next call 8 and up; descriptors 0 to 2 stay.
            // For w = 3 there is nothing below to close, and the range 3 to 2 would be invalid.
            if (w > 3) ::close_range(3, w - 1, 0);
            ::close_range(w + 1, ~0u, 0);
            ChildMain(fds[1], file, sheet);
        }
        ::close(fds[1]);
        // The parent had to close its copy of the write end first: while that is open, read()
        // would wait forever instead of returning 0 once the child is gone.
        fd_ = fds[0];
    }
    // A sheet may be dropped halfway, with the child still blocked on a full pipe, so it is killed
    // rather than waited for. waitpid then collects it and leaves no zombie.
    ~XlsChild() {
        if (fd_ >= 0) ::close(fd_);
        // The check also matters for the initial -1, since kill(-1, ...) signals every process we
        // may signal.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    // A copy would close the same descriptor and kill the same process twice.
    XlsChild(const XlsChild&) = delete;
    XlsChild& operator=(const XlsChild&) = delete;

    // Reads exactly n bytes; a short read means the child died: damaged book.
    void Bytes(void* data, std::size_t n) {
        auto* p = static_cast<char*>(data);
        while (n > 0) {
            if (pos_ == len_) {
                ssize_t got;
                do {
                    got = ::read(fd_, buf_, sizeof buf_);
                } while (got < 0 && errno == EINTR);
                // Zero is the end of the pipe, a negative value a read error; as bytes are still
                // owed, both mean a damaged book.
                if (got <= 0) Damaged();
                pos_ = 0;
                len_ = static_cast<std::size_t>(got);
            }
            // A value may lie across two reads: if 3 bytes of a double are left in the buffer,
            // they are copied, and the other 5 come after the refill.
            const std::size_t take = std::min(n, len_ - pos_);
            std::memcpy(p, buf_ + pos_, take);
            pos_ += take;
            p += take;
            n -= take;
        }
    }
    template <typename T>
    T Get() {
        T v;
        Bytes(&v, sizeof v);
        return v;
    }

    // The first record: the child's verdict on the file.
    void CheckStatus() {
        // Must be the first read from the pipe, as it consumes the status byte. An unknown status
        // counts as damaged, like kDamaged itself.
        switch (Get<unsigned char>()) {
            case kOk: return;
            case kMissing: throw WorkbookError(Kind::FileMissing, "Файл не найден: " + name_);
            case kTooLarge: throw WorkbookError(Kind::TooLarge, "Книга Excel слишком велика: " + name_);
            case kNotWorkbook:
                throw WorkbookError(Kind::NotAWorkbook, "Файл не является книгой Excel: " + name_);
            default: Damaged();
        }
    }

    [[noreturn]] void Damaged() const {
        throw WorkbookError(Kind::Damaged, "Книга Excel повреждена: " + name_);
    }

private:
    std::string name_;
    pid_t pid_ = -1;
    int fd_ = -1;
    char buf_[1 << 15];
    // The bytes from pos_ up to len_ have been read from the pipe but not yet handed out.
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
};

// Streams one sheet from a child of its own. Rows are pulled one at a time, and the pipe holds the
// child back when the caller is slower, so the sheet is never in the parent's memory as a whole.
class XlsSheet : public SheetReader {
public:
    XlsSheet(const std::string& file, int number, const WorkbookLimits& limits) : child_(file, number) {
        child_.CheckStatus();
        const auto rows = child_.Get<std::uint32_t>();
        const auto columns = child_.Get<std::uint16_t>();
        if (rows > static_cast<std::uint32_t>(limits.maxRow) || columns > limits.maxColumn) child_.Damaged();
        // Rows and columns are counts: the last used row and column.
        if (rows > 0 && columns > 0) extent_ = {static_cast<int>(rows), static_cast<int>(columns)};
    }

    SheetExtent Extent() const override { return extent_; }

    bool NextRow(int& row, std::vector<CellValue>& cells) override {
        cells.clear();
        // Nothing follows the end record, so another read would meet the closed pipe and report a
        // damaged book.
        if (ended_) return false;
        if (child_.Get<unsigned char>() != kRow) {
            ended_ = true;  // the end record
            return false;
        }
        row = static_cast<int>(child_.Get<std::uint32_t>());
        const auto count = child_.Get<std::uint16_t>();
        // Row numbers must rise and stay within the extent: after row 5, another 5 or a 4 is
        // refused.
        if (row <= lastRow_ || row > extent_.lastRow) child_.Damaged();
        lastRow_ = row;
        for (std::uint16_t c = 0; c < count; ++c) {
            CellValue cell;
            switch (child_.Get<unsigned char>()) {
                case kEmpty: break;
                case kNumber: cell = CellValue::MakeNumber(child_.Get<double>()); break;
                case kDate: cell = CellValue::MakeDate(child_.Get<double>()); break;
                case kText: {
                    const auto n = child_.Get<std::uint32_t>();
                    // Checked before the string is allocated, so a garbled length cannot ask for
                    // more than 16 MiB.
                    if (n > (1u << 24)) child_.Damaged();
                    std::string text(n, '\0');
                    child_.Bytes(text.data(), n);
                    cell = CellValue::MakeText(std::move(text));
                    break;
                }
                default: child_.Damaged();
            }
            if (cell.type != CellValue::Type::Empty) {
                // Grows only for a cell with content, so cells ends at the last filled column. Of
                // four columns with only the second filled, the caller gets two cells, the first
                // empty; a blank row gives none and still returns true.
                cells.resize(static_cast<std::size_t>(c) + 1);
                cells[c] = std::move(cell);
            }
        }
        return true;
    }

private:
    XlsChild child_;
    SheetExtent extent_;
    int lastRow_ = 0;
    bool ended_ = false;
};

// Keeps only the name, the limits and the sheet count. The child that counts the sheets ends with
// the constructor, and each OpenSheet() starts a new one, so open sheets depend neither on each
// other nor on this object.
class XlsWorkbook : public Workbook {
public:
    XlsWorkbook(const std::filesystem::path& file, const WorkbookLimits& limits)
        : name_(file.string()), limits_(limits) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(file, ec);
        if (ec) throw WorkbookError(Kind::FileMissing, "Файл не найден: " + name_);
        // Checked in the parent, before a child is started to open the file.
        if (size > limits.maxXlsFileBytes) {
            throw WorkbookError(Kind::TooLarge, "Книга Excel слишком велика: " + name_);
        }
        XlsChild child(name_, 0);
        child.CheckStatus();
        const auto count = child.Get<std::uint32_t>();
        // ChildMain passes the sheet index to freexl as an unsigned short, and this bound keeps
        // every accepted number within it.
        if (count > 65535) child.Damaged();
        count_ = static_cast<int>(count);
    }

    WorkbookKind kind() const override { return WorkbookKind::Xls; }
    int WorksheetCount() const override { return count_; }

    std::unique_ptr<SheetReader> OpenSheet(int number) override {
        if (number < 1 || number > count_) {
            throw WorkbookError(Kind::SheetOutOfRange,
                                "В книге нет листа с номером " + std::to_string(number) + ": " + name_);
        }
        return std::make_unique<XlsSheet>(name_, number, limits_);
    }

private:
    std::string name_;
    WorkbookLimits limits_;
    int count_ = 0;
};

}  // namespace

// A missing, oversized or foreign file throws here rather than at OpenSheet(), because the
// constructor already has a child open the book.
std::unique_ptr<Workbook> OpenXls(const std::filesystem::path& file, const WorkbookLimits& limits) {
    return std::make_unique<XlsWorkbook>(file, limits);
}

}  // namespace platform::workbook_detail
