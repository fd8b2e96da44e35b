// A file read block by block, the next block read by a thread of its own while
// the caller works on the current one, so the copy out of the system's cache
// costs the caller nothing.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/concurrency/ordered_pool.h"

namespace platform {

class ReadAhead {
public:
    // `fd` stays the caller's and must stay open while this object lives.
    ReadAhead(int fd, std::size_t blockSize);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The next block: valid until the next call, empty at the end of the
    // file. Throws std::system_error when the file cannot be read.
    std::string_view Next();
    // The next block begins at `offset`.
    void Seek(off_t offset);

private:
    struct Block {
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0;
    };
    bool Read(Block& block);  // the block at offset_; false at the end of the file

    int fd_;
    std::size_t blockSize_;
    off_t offset_ = 0;  // where the next block to read begins (the reading thread's)
    // One block read while the caller holds the one before.
    std::optional<OrderedPool<Block>> blocks_;
};

// The same reads on the caller's own thread, for callers that are threads of
// their own and read a part of a file each: a block at a time, read when it
// is asked for.
class BlockReader {
public:
    // `fd` stays the caller's and must stay open while this object lives.
    BlockReader(int fd, std::size_t blockSize);
    BlockReader(const BlockReader&) = delete;
    BlockReader& operator=(const BlockReader&) = delete;

    // The next block: valid until the next call, empty at the end of the
    // file. Throws std::system_error when the file cannot be read.
    std::string_view Next();
    // The next block begins at `offset`; when `firstBlock` is not 0 it holds
    // at most that many bytes (a part of the file the caller knows the end
    // of), the blocks after it a block's size again.
    void Seek(off_t offset, std::size_t firstBlock = 0) {
        offset_ = offset;
        nextSize_ = firstBlock;
    }

private:
    int fd_;
    std::size_t blockSize_;
    off_t offset_ = 0;
    std::size_t nextSize_ = 0;
    std::unique_ptr<char[]> bytes_;
};

// Tests: a fault in the reads of every ReadAhead and BlockReader: called with
// a block's offset and size before it is read; an answer other than 0 is the
// errno the read fails with. An empty function removes it.
void SetReadAheadFault(std::function<int(off_t offset, std::size_t size)> fault);

}  // namespace platform
