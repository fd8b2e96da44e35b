/*
 * Both readers fetch a file in blocks through ReadBlock, which uses pread at an explicit offset
 * and so never moves the descriptor's own position. ReadAhead hands its Read to a one-worker pool
 * as the producer, and Next takes the filled blocks from that pool. BlockReader reads on the
 * calling thread into one buffer that it reuses. A test fault, shared by the whole process, is
 * consulted before each block.
 */
#include "platform/files/read_ahead.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <utility>

namespace platform {

namespace {

std::atomic<bool> faultSet{false};
std::mutex faultMutex;
std::function<int(off_t, std::size_t)> fault;

// The atomic flag spares ordinary reads the mutex. The function is tested again under the lock, as
// it may have been removed since the flag was read.
int FaultAt(off_t offset, std::size_t size) {
    if (!faultSet.load(std::memory_order_acquire)) return 0;
    std::lock_guard lock(faultMutex);
    return fault ? fault(offset, size) : 0;
}

// Reads the block of `size` bytes at `offset` into `bytes`, or what is left of
// the file; returns how much was read.
std::size_t ReadBlock(int fd, off_t offset, char* bytes, std::size_t size) {
    if (const int error = FaultAt(offset, size)) throw std::system_error(error, std::generic_category(), "read");
    // A whole block unless the file ends first.
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, bytes + got, size - got, offset + static_cast<off_t>(got));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "read");
        }
        // End of file: a partial block is still returned, and the next call gets 0 bytes.
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

}  // namespace

void SetReadAheadFault(std::function<int(off_t offset, std::size_t size)> f) {
    std::lock_guard lock(faultMutex);
    fault = std::move(f);
    faultSet.store(static_cast<bool>(fault), std::memory_order_release);
}

ReadAhead::ReadAhead(int fd, std::size_t blockSize) : fd_(fd), blockSize_(blockSize) { Seek(0); }

ReadAhead::~ReadAhead() = default;

bool ReadAhead::Read(Block& block) {
    // Not zeroed: only what is read is looked at.
    if (!block.bytes) block.bytes = std::make_unique_for_overwrite<char[]>(blockSize_);
    block.size = ReadBlock(fd_, offset_, block.bytes.get(), blockSize_);
    offset_ += static_cast<off_t>(block.size);
    return block.size > 0;
}

std::string_view ReadAhead::Next() {
    const Block* block = blocks_->Next();
    if (block == nullptr) return {};
    return {block->bytes.get(), block->size};
}

void ReadAhead::Seek(off_t offset) {
    // This must come before offset_ changes, because the pool's thread reads and advances offset_
    // in Read.
    blocks_.reset();  // a block read ahead from elsewhere is not wanted
    offset_ = offset;
    blocks_.emplace(OrderedPool<Block>::Shape{.workers = 1, .batchItems = 1, .batches = 2},
                    [this](Block& block) { return Read(block); });
}

BlockReader::BlockReader(int fd, std::size_t blockSize) : fd_(fd), blockSize_(blockSize) {}

std::string_view BlockReader::Next() {
    if (!bytes_) bytes_ = std::make_unique_for_overwrite<char[]>(blockSize_);
    // With blockSize_ 4096, Seek(100, 50) gives 50 bytes at 100, then 4096 at 150.
    const std::size_t size = nextSize_ != 0 ? std::min(nextSize_, blockSize_) : blockSize_;
    nextSize_ = 0;
    const std::size_t got = ReadBlock(fd_, offset_, bytes_.get(), size);
    offset_ += static_cast<off_t>(got);
    return {bytes_.get(), got};
}

}  // namespace platform
