// .xls: read by the program kit-xls-reader (xls_reader_main.cpp), started for
// each book with posix_spawn. A hostile file can at worst end that program:
// its memory is limited, each wait for its answer is limited in time (more
// time for a larger file), and whatever ends it early reads as a damaged
// workbook. The book is parsed once there; its sheets are asked for by number.
#include "platform/workbook/workbook_internal.h"

#include "platform/files/folders.h"
#include "platform/workbook/xls_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

// Passed to posix_spawn so that the reader starts with this program's environment.
extern char** environ;

namespace platform::workbook_detail {

namespace {

using Kind = WorkbookError::Kind;
using namespace platform::xls;

// Guards programOverride, which SetXlsReaderProgram() may change while another thread opens a
// book.
std::mutex programMutex;
std::filesystem::path programOverride;

// Looks for the reader in a fixed order: the override, then the program's own folder, then the
// build path if one was compiled in. When none is found without a build path, the path beside the
// program comes back all the same, so that the spawn error names the place where it was expected.
std::filesystem::path ReaderProgram() {
    {
        // The lock covers the copy of the path too; it is let go before the file system is asked.
        std::lock_guard<std::mutex> lock(programMutex);
        if (!programOverride.empty()) return programOverride;
    }
    std::error_code ec;
    const auto beside = ProgramFolder() / "kit-xls-reader";
    // With an error code passed in, a folder that can't be read counts as "not there" instead of
    // throwing.
    if (std::filesystem::is_regular_file(beside, ec)) return beside;
#ifdef KIT_XLS_READER_BUILD_PATH
    return KIT_XLS_READER_BUILD_PATH;
#else
    return beside;
#endif
}

// The reading program of one book and our end of its socket.
class ReaderProcess {
public:
    // Starts the reader with one end of a socket pair as both its input and its output. The answer
    // is not awaited here: the caller does that with Expect().
    ReaderProcess(const std::filesystem::path& file, std::uint64_t fileBytes, const WorkbookLimits& limits)
        : name_(file.string()) {
        // The limit grows with the file: with 10 seconds as the base and 2 per MiB, a book of 3
        // MiB gets 10 + 2 * 3 = 16 seconds. It holds for one wait, not for the whole reading.
        const auto seconds = limits.xlsSeconds + limits.xlsSecondsPerMiB * static_cast<double>(fileBytes) / (1 << 20);
        wait_ = std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
        int fds[2];
        // Close-on-exec keeps both ends out of other programs started meanwhile. One that held the
        // child's end open would hide the child's exit from us.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
            throw WorkbookError(Kind::TooLarge, "Не удалось запустить чтение книги Excel: " + name_);
        }
        fd_ = fds[0];
        const std::string program = ReaderProgram().string();
        // The reader gets its arguments by position: the file first, then these five limits. The
        // strings must live until posix_spawn returns, since argv only points into them.
        const std::string args[] = {std::to_string(limits.xlsMemoryBytes), std::to_string(limits.maxXlsFileBytes),
                                    std::to_string(limits.maxRow), std::to_string(limits.maxColumn),
                                    std::to_string(limits.maxSharedStrings)};
        std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(name_.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The copies made by dup2 lose close-on-exec, so they stay open in the new program.
        posix_spawn_file_actions_adddup2(&actions, fds[1], 0);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // File actions run in the order they were added, so the socket is copied to 0 and 1 before
        // everything from 3 up is closed.
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        // A blocked or ignored signal stays so across exec. The child therefore gets an empty mask
        // and the default SIGPIPE, which ends it if it writes after our end has closed.
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        // posix_spawn returns the error number and does not promise to set errno, hence
        // strerror(rc) below.
        const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, &attr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        ::close(fds[1]);
        // Our copy of the child's end is closed by now, whether the start worked or not. Only then
        // does the child's exit show as the end of the stream in Fill().
        if (rc != 0) {
            pid_ = -1;
            throw WorkbookError(Kind::Damaged, "Не удалось запустить программу чтения книг Excel " + program + ": " +
                                                   std::strerror(rc));
        }
    }
    ~ReaderProcess() { Stop(); }
    ReaderProcess(const ReaderProcess&) = delete;
    ReaderProcess& operator=(const ReaderProcess&) = delete;

    const std::string& name() const { return name_; }

    // Sends the number in the machine's own byte order, which is enough as both ends run on the
    // same machine.
    void Send(std::uint32_t command) {
        const char* p = reinterpret_cast<const char*>(&command);
        std::size_t done = 0;
        while (done < sizeof command) {
            // MSG_NOSIGNAL turns a write to a reader that has gone into an error here instead of a
            // SIGPIPE that would end this program.
            const ssize_t w = ::send(fd_, p + done, sizeof command - done, MSG_NOSIGNAL);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) Ended();
            done += static_cast<std::size_t>(w);
        }
    }

    // Reads exactly n bytes, waiting at most the time limit for each part.
    void Bytes(void* data, std::size_t n) {
        if (n <= len_ - pos_) {  // the common case: all of it in the buffer
            std::memcpy(data, buf_ + pos_, n);
            pos_ += n;
            return;
        }
        // Takes what is left, then refills: for 10 bytes with 4 in the buffer it copies 4, calls
        // Fill() and copies the other 6.
        auto* p = static_cast<char*>(data);
        while (n > 0) {
            if (pos_ == len_) Fill();
            const std::size_t take = std::min(n, len_ - pos_);
            std::memcpy(p, buf_ + pos_, take);
            pos_ += take;
            p += take;
            n -= take;
        }
    }
    // Copies raw bytes into T, so T must be a plain type with the same size and layout on both
    // sides.
    template <typename T>
    T Get() {
        T v;
        Bytes(&v, sizeof v);
        return v;
    }

    // The answer's first byte: kOk, or the error it reports thrown.
    void Expect(Reply expected = kOk) {
        const auto reply = Get<unsigned char>();
        if (reply == expected) return;
        // Neither the expected byte nor an error: the two sides are out of step, and nothing after
        // it could be understood.
        if (reply != kError) Failed(Kind::Damaged, "");
        ThrowReported();
    }
    // Reads the rest of an error answer: a kind byte, a 32-bit length and the detail text. The
    // kError byte itself must have been read already.
    [[noreturn]] void ThrowReported() {
        const auto kind = Get<unsigned char>();
        const auto n = Get<std::uint32_t>();
        // Checked before the string is made, so a wrong length can't ask for gigabytes.
        if (n > 4096) Failed(Kind::Damaged, "");
        std::string detail(n, '\0');
        Bytes(detail.data(), n);
        // Takes XmlSpreadsheet as the highest Kind: one added after it would be read as damage
        // until this check is moved.
        if (kind > static_cast<unsigned char>(Kind::XmlSpreadsheet)) Failed(Kind::Damaged, "");
        Failed(static_cast<Kind>(kind), detail);
    }

    [[noreturn]] void Failed(Kind kind, const std::string& detail) const {
        std::string text = WorkbookErrorText(kind, name_);
        if (!detail.empty() && (kind == Kind::Damaged || kind == Kind::TooLarge)) {
            // The detail goes before the last ": ", which sets off the name: "Text: a.xls" with
            // detail "d" becomes "Text (d): a.xls". The texts of these two kinds must contain ":
            // ", or insert() throws.
            const auto colon = text.rfind(": ");
            text.insert(colon, " (" + detail + ")");
        }
        throw WorkbookError(kind, text);
    }

private:
    // Replaces the buffer with whatever one recv gives, so it may be called only when all of it
    // has been used up.
    void Fill() {
        // Fixed once before the loop: interrupted or sliced waits don't extend the limit, and a
        // steady clock ignores changes of the system time.
        const auto deadline = std::chrono::steady_clock::now() + wait_;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            if (left.count() <= 0) TimedOut();
            pollfd p{fd_, POLLIN, 0};
            // Slices of at most 60 seconds keep the value within poll's int; a limit of 150
            // seconds is waited out as 60, 60 and 30. A slice that ends with nothing goes round to
            // the deadline check.
            const int rc = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 60000)));
            if (rc < 0 && errno == EINTR) continue;
            if (rc == 0) continue;
            if (rc < 0) Ended();
            const ssize_t got = ::recv(fd_, buf_, sizeof buf_, 0);
            if (got < 0 && errno == EINTR) continue;
            // Zero bytes means the other end is closed, which in the middle of an answer is a
            // failure.
            if (got <= 0) Ended();
            pos_ = 0;
            len_ = static_cast<std::size_t>(got);
            return;
        }
    }

    // The program ended before its answer was complete.
    [[noreturn]] void Ended() {
        int status = 0;
        if (pid_ > 0) {
            // Collects the exit status and frees the process entry. pid_ is then cleared so that
            // Stop() can't signal a number the system has since given to another process.
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            pid_ = -1;
        }
        // SIGXCPU means the child used up its processor time, so this is reported as a time limit
        // and not as a broken-off reading.
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU) TimedOut();
        Failed(Kind::Damaged, "чтение прервалось");
    }
    [[noreturn]] void TimedOut() {
        Stop();
        Failed(Kind::Damaged, "чтение не закончилось за отведённое время");
    }

    // May be called again at no cost, as both handles are reset: TimedOut() calls it first and the
    // destructor again later.
    void Stop() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            // SIGKILL can't be caught or ignored, so this wait is short; without it the dead child
            // would remain as a zombie.
            while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
            }
            pid_ = -1;
        }
    }

    std::string name_;
    std::chrono::milliseconds wait_{0};
    pid_t pid_ = -1;
    int fd_ = -1;
    // The unread bytes are [pos_, len_).
    char buf_[1 << 16];
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
};

// The reading program as the book and its sheet readers share it; one sheet's
// rows are read at a time.
struct Session {
    std::unique_ptr<ReaderProcess> process;
    // 0 means that no rows are waiting in the stream.
    std::uint64_t activeSheet = 0;  // serial of the sheet whose rows are coming
    // The last serial given out. It is raised before use, so a sheet's serial is never 0.
    std::uint64_t serial = 0;
    WorkbookLimits limits;
};

// Declared ahead because the constructor and NextRow() of XlsSheet both use it.
bool ReadRow(Session& s, int& row, std::vector<CellValue>& cells, int lastRow, int& previous);

// A sheet whose rows come from the shared stream. Opening another sheet uses up the rest of its
// rows, after which NextRow() reports the end.
class XlsSheet : public SheetReader {
public:
    XlsSheet(std::shared_ptr<Session> session, int number) : session_(std::move(session)) {
        Session& s = *session_;
        ReaderProcess& p = *s.process;
        // The rows of a sheet opened before are read to their end first.
        if (s.activeSheet != 0) {
            // The earlier sheet's own extent isn't known here, so maxRow is the bound, and
            // previous starts at 0 because any row number still to come is above it.
            int row = 0, previous = 0;
            std::vector<CellValue> cells;
            while (ReadRow(s, row, cells, s.limits.maxRow, previous)) {
            }
        }
        p.Send(static_cast<std::uint32_t>(number));
        p.Expect();
        const auto rows = p.Get<std::uint32_t>();
        const auto columns = p.Get<std::uint32_t>();
        // Compared as unsigned before the casts, so a huge value can't turn into a negative
        // extent.
        if (rows > static_cast<std::uint32_t>(s.limits.maxRow) || columns > static_cast<std::uint32_t>(s.limits.maxColumn)) {
            p.Failed(Kind::Damaged, "");
        }
        extent_ = {static_cast<int>(rows), static_cast<int>(columns)};
        // Set only after the answer has been read in full: a sheet that failed to open leaves none
        // active, and the next one has nothing to drain.
        serial_ = s.activeSheet = ++s.serial;
    }

    SheetExtent Extent() const override { return extent_; }

    bool NextRow(int& row, std::vector<CellValue>& cells) override {
        // Another sheet was opened since or the rows are at their end; reading on would take bytes
        // that belong to another answer.
        if (session_->activeSheet != serial_) {
            cells.clear();
            return false;
        }
        return ReadRow(*session_, row, cells, extent_.lastRow, previous_);
    }

private:
    // Shared, so the reader goes on running for this sheet even after the workbook object is gone.
    std::shared_ptr<Session> session_;
    SheetExtent extent_;
    std::uint64_t serial_ = 0;
    int previous_ = 0;
};

// One row of the active sheet; false (and no sheet active) at its end. The
// cells go into the caller's vector in place: the texts of the row before
// lend their room to this row's.
bool ReadRow(Session& s, int& row, std::vector<CellValue>& cells, int lastRow, int& previous) {
    ReaderProcess& p = *s.process;
    const auto tag = p.Get<unsigned char>();
    if (tag == kEnd) {
        cells.clear();
        s.activeSheet = 0;
        return false;
    }
    // No sheet is active any more before anything is thrown, so a later OpenSheet() won't try to
    // drain rows that will not come.
    if (tag != kRow) {
        cells.clear();
        s.activeSheet = 0;
        if (tag == kError) p.ThrowReported();
        p.Failed(Kind::Damaged, "");
    }
    row = static_cast<int>(p.Get<std::uint32_t>());
    const auto count = p.Get<std::uint16_t>();
    // Row numbers must rise, though gaps are fine: 7 may follow 3. A number too big for int has
    // become negative and fails the first test. The count is checked before it sizes the vector.
    if (row <= previous || row > lastRow || count > s.limits.maxColumn) p.Failed(Kind::Damaged, "");
    previous = row;
    cells.resize(count);
    for (auto& cell : cells) {
        const auto cellTag = p.Get<unsigned char>();
        // The cell may still hold the row before, so both fields are reset whatever its new type.
        cell.number = 0;
        cell.boolean = false;
        switch (cellTag) {
            case kEmpty:
                cell.type = CellValue::Type::Empty;
                cell.text.clear();
                break;
            case kNumber:
            case kDate:
                cell.type = cellTag == kNumber ? CellValue::Type::Number : CellValue::Type::Date;
                cell.text.clear();
                cell.number = p.Get<double>();
                break;
            case kBoolean:
                cell.type = CellValue::Type::Boolean;
                cell.text.clear();
                cell.boolean = p.Get<unsigned char>() != 0;
                break;
            case kText: {
                const auto n = p.Get<std::uint32_t>();
                // At most 16 MiB for one text, checked before the room is made.
                if (n > (1u << 24)) p.Failed(Kind::Damaged, "");
                cell.type = CellValue::Type::Text;
                cell.text.resize(n);
                p.Bytes(cell.text.data(), n);
                break;
            }
            // The size of an unknown value can't be told, so the stream can't be followed beyond
            // it.
            default: p.Failed(Kind::Damaged, "");
        }
    }
    return true;
}

// Starts the reader in the constructor and keeps only the sheet count; sheets reach the process
// through the shared session.
class XlsWorkbook : public Workbook {
public:
    XlsWorkbook(const std::filesystem::path& file, const WorkbookLimits& limits)
        : session_(std::make_shared<Session>()) {
        const std::string name = file.string();
        std::error_code ec;
        const auto size = std::filesystem::file_size(file, ec);
        if (ec) throw WorkbookError(Kind::FileMissing, WorkbookErrorText(Kind::FileMissing, name));
        // Checked before a process is started; the same size then sets the time limit.
        if (size > limits.maxXlsFileBytes) throw WorkbookError(Kind::TooLarge, WorkbookErrorText(Kind::TooLarge, name));
        session_->limits = limits;
        session_->process = std::make_unique<ReaderProcess>(file, size, limits);
        session_->process->Expect();
        const auto count = session_->process->Get<std::uint32_t>();
        // Also keeps the cast to int in range.
        if (count > 65535) session_->process->Failed(Kind::Damaged, "");
        count_ = static_cast<int>(count);
    }

    WorkbookKind kind() const override { return WorkbookKind::Xls; }
    int WorksheetCount() const override { return count_; }

    std::unique_ptr<SheetReader> OpenSheet(int number) override {
        if (number < 1 || number > count_) {
            throw WorkbookError(Kind::SheetOutOfRange, "В книге нет листа с номером " + std::to_string(number) + ": " +
                                                           session_->process->name());
        }
        return std::make_unique<XlsSheet>(session_, number);
    }

private:
    std::shared_ptr<Session> session_;
    int count_ = 0;
};

}  // namespace

// Holds for books opened afterwards. An empty path brings back the usual search.
void SetXlsReaderProgram(const std::filesystem::path& program) {
    std::lock_guard<std::mutex> lock(programMutex);
    programOverride = program;
}

std::unique_ptr<Workbook> OpenXls(const std::filesystem::path& file, const WorkbookLimits& limits) {
    return std::make_unique<XlsWorkbook>(file, limits);
}

}  // namespace platform::workbook_detail
