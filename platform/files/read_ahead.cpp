#include "platform/files/read_ahead.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <utility>

namespace platform {

namespace {

std::atomic<bool> faultSet{false};
std::mutex faultMutex;
std::function<int(off_t)> fault;

int FaultAt(off_t offset) {
    if (!faultSet.load(std::memory_order_acquire)) return 0;
    std::lock_guard lock(faultMutex);
    return fault ? fault(offset) : 0;
}

}  // namespace

void SetReadAheadFault(std::function<int(off_t offset)> f) {
    std::lock_guard lock(faultMutex);
    fault = std::move(f);
    faultSet.store(static_cast<bool>(fault), std::memory_order_release);
}

ReadAhead::ReadAhead(int fd, std::size_t blockSize) : fd_(fd), blockSize_(blockSize) { Seek(0); }

ReadAhead::~ReadAhead() = default;

bool ReadAhead::Read(Block& block) {
    if (!block.bytes) block.bytes = std::make_unique<char[]>(blockSize_);
    if (const int error = FaultAt(offset_)) throw std::system_error(error, std::generic_category(), "read");
    // A whole block unless the file ends first.
    std::size_t got = 0;
    while (got < blockSize_) {
        const ssize_t n = ::pread(fd_, block.bytes.get() + got, blockSize_ - got, offset_ + static_cast<off_t>(got));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "read");
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    block.size = got;
    offset_ += static_cast<off_t>(got);
    return got > 0;
}

std::string_view ReadAhead::Next() {
    const Block* block = blocks_->Next();
    if (block == nullptr) return {};
    return {block->bytes.get(), block->size};
}

void ReadAhead::Seek(off_t offset) {
    blocks_.reset();  // a block read ahead from elsewhere is not wanted
    offset_ = offset;
    blocks_.emplace(OrderedPool<Block>::Shape{.workers = 1, .batchItems = 1, .batches = 2},
                    [this](Block& block) { return Read(block); });
}

}  // namespace platform
