// kit-xls-reader: reads one .xls workbook for the workbook layer and answers
// over its standard input and output (see xls_channel.h). It runs apart from
// the programs so that a hostile file can at worst end this process, under
// the memory limit it is given.
#include "platform/workbook/xls_book.h"
#include "platform/workbook/xls_channel.h"
#include "platform/workbook/xls_container.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

namespace {

using namespace platform;
using namespace platform::xls;

// Replies collect in buf_ and leave when it fills or on Flush, so an answer the other side waits
// for has to end with a Flush. The buffer is part of the object, so Out itself allocates nothing.
class Out {
public:
    void Bytes(const void* data, std::size_t n) {
        const auto* p = static_cast<const char*>(data);
        // With 65000 bytes waiting, 536 are free, so 1000 more first push the old ones out. Data
        // larger than the whole buffer is written directly, and this Flush keeps it behind what
        // came before.
        if (n > sizeof buf_ - used_) Flush();
        if (n > sizeof buf_) {
            Write(p, n);
            return;
        }
        std::memcpy(buf_ + used_, p, n);
        used_ += n;
    }
    // Sends the value's raw bytes, so T sets the width on the wire. Callers name T outright so
    // that an argument's own type cannot change the format.
    template <typename T>
    void Put(T v) { Bytes(&v, sizeof v); }
    void Flush() {
        Write(buf_, used_);
        used_ = 0;
    }

private:
    static void Write(const char* p, std::size_t n) {
        while (n > 0) {
            const ssize_t w = ::write(1, p, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) _exit(3);  // the workbook layer is gone
            p += w;
            n -= static_cast<std::size_t>(w);
        }
    }
    char buf_[1 << 16];
    std::size_t used_ = 0;
};

// n bytes of the file; false when it ends early or cannot be read.
bool ReadAll(int fd, char* p, std::uint64_t n) {
    while (n > 0) {
        // One call asks for at most 1 GiB and may return less; the loop goes on from where it
        // stopped.
        const ssize_t r = ::read(fd, p, std::min<std::uint64_t>(n, 1u << 30));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::uint64_t>(r);
    }
    return true;
}

bool ReadCommand(std::uint32_t& number) {
    char* p = reinterpret_cast<char*>(&number);
    std::size_t got = 0;
    while (got < sizeof number) {
        const ssize_t r = ::read(0, p + got, sizeof number - got);
        if (r < 0 && errno == EINTR) continue;
        // The end of the socket, even inside a number, gives false and may leave number half
        // filled, so main tests the result before the value.
        if (r <= 0) return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

// Used in place of the book's kOk, in place of a sheet's kOk, and between rows in place of the
// next kRow or kEnd.
void Error(Out& out, WorkbookError::Kind kind, const std::string& detail) {
    out.Put<unsigned char>(kError);
    out.Put<unsigned char>(static_cast<unsigned char>(kind));
    out.Put<std::uint32_t>(static_cast<std::uint32_t>(detail.size()));
    out.Bytes(detail.data(), detail.size());
    out.Flush();
}

void Cell(Out& out, const CellValue& c) {
    switch (c.type) {
        case CellValue::Type::Empty: out.Put<unsigned char>(kEmpty); break;
        case CellValue::Type::Number: out.Put<unsigned char>(kNumber); out.Put<double>(c.number); break;
        case CellValue::Type::Date: out.Put<unsigned char>(kDate); out.Put<double>(c.number); break;
        case CellValue::Type::Boolean: out.Put<unsigned char>(kBoolean); out.Put<unsigned char>(c.boolean); break;
        case CellValue::Type::Text:
            out.Put<unsigned char>(kText);
            out.Put<std::uint32_t>(static_cast<std::uint32_t>(c.text.size()));
            out.Bytes(c.text.data(), c.text.size());
            break;
    }
}

void SendSheet(Out& out, const Book& book, int number) {
    std::unique_ptr<SheetReader> sheet;
    // Opening has its own try block, since a failure here takes the place of kOk, while one in the
    // loop below follows rows that may have left already. Running out of memory passes both blocks
    // and ends the program in main.
    try {
        sheet = book.OpenSheet(number);
    } catch (const WorkbookError& e) {
        Error(out, e.kind(), e.what());
        return;
    }
    out.Put<unsigned char>(kOk);
    out.Put<std::uint32_t>(static_cast<std::uint32_t>(sheet->Extent().lastRow));
    out.Put<std::uint32_t>(static_cast<std::uint32_t>(sheet->Extent().lastColumn));
    int row = 0;
    std::vector<CellValue> cells;
    try {
        while (sheet->NextRow(row, cells)) {
            out.Put<unsigned char>(kRow);
            out.Put<std::uint32_t>(static_cast<std::uint32_t>(row));
            out.Put<std::uint16_t>(static_cast<std::uint16_t>(cells.size()));
            for (const CellValue& c : cells) Cell(out, c);
        }
    } catch (const WorkbookError& e) {
        Error(out, e.kind(), e.what());
        return;
    }
    out.Put<unsigned char>(kEnd);
    out.Flush();
}

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer with this macro, Clang through __has_feature. That test sits in a
// nested #if because a preprocessor without __has_feature could not parse the call.
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

}  // namespace

int main(int argc, char** argv) {
    // kArgCount is 7: the program's name and six arguments. Exit code 2 means a wrong call and 3 a
    // failed write; failures reported over the channel end with 0.
    if (argc != kArgCount) return 2;
    const auto number = [&](int i) { return std::strtoull(argv[i], nullptr, 10); };
    const std::uint64_t memory = number(kArgMemoryBytes);
    // The address-space limit; a sanitizer's shadow memory would not fit in
    // it, so sanitized builds keep only the size checks below.
    if (!kSanitized) {
        const rlimit limit{memory, memory};
        setrlimit(RLIMIT_AS, &limit);
    }
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);

    WorkbookLimits limits;
    limits.maxXlsFileBytes = number(kArgMaxFileBytes);
    limits.maxRow = static_cast<int>(number(kArgMaxRow));
    limits.maxColumn = static_cast<int>(number(kArgMaxColumn));
    limits.maxSharedStrings = number(kArgMaxStrings);

    Out out;
    try {
        const int fd = ::open(argv[kArgFile], O_RDONLY | O_CLOEXEC);
        struct stat info {};
        // Only a regular file has an st_size that tells its length, on which the checks and the
        // buffer below rely.
        if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            Error(out, WorkbookError::Kind::FileMissing, "");
            return 0;
        }
        // With a memory limit of 400 MB, for example, a file of more than 100 MB is refused.
        const auto size = static_cast<std::uint64_t>(info.st_size);
        // The file, its workbook stream and the strings and cells made of
        // it must fit in the memory the program was given.
        if (size > limits.maxXlsFileBytes || size * 4 > memory) {
            Error(out, WorkbookError::Kind::TooLarge, "");
            return 0;
        }
        // Read as it is, without filling the room first.
        std::unique_ptr<char[]> file(new char[size]);
        // A file that has become shorter since fstat also ends here.
        if (!ReadAll(fd, file.get(), size)) {
            Error(out, WorkbookError::Kind::FileMissing, "");
            return 0;
        }
        ::close(fd);
        std::string stream = WorkbookStream(std::string_view(file.get(), size), limits.maxXlsFileBytes);
        file.reset();  // the stream is all that is read from here on
        // The move saves a second copy of the stream. A book that fails here throws before kOk is
        // put, so the first answer is kOk or kError, not both.
        const Book book(std::move(stream), limits);
        out.Put<unsigned char>(kOk);
        out.Put<std::uint32_t>(static_cast<std::uint32_t>(book.WorksheetCount()));
        out.Flush();
        std::uint32_t sheet = 0;
        while (ReadCommand(sheet) && sheet != 0) {
            // Sheets count from 1. A number beyond the count gets an error, and the loop then
            // waits for the next one.
            if (sheet > static_cast<std::uint32_t>(book.WorksheetCount())) {
                Error(out, WorkbookError::Kind::SheetOutOfRange, "");
                continue;
            }
            SendSheet(out, book, static_cast<int>(sheet));
        }
    } catch (const WorkbookError& e) {
        Error(out, e.kind(), e.what());
    } catch (const std::bad_alloc&) {
        // Leaving the try block has already released the file, the book and the sheet, which makes
        // room for the message.
        Error(out, WorkbookError::Kind::TooLarge, "не хватило памяти");
    }
    return 0;
}
