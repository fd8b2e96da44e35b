// A file read block by block, the next block read by a thread of its own while
// the caller works on the current one, so the copy out of the system's cache
// costs the caller nothing.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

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
    void Request(off_t offset);  // the worker fills the spare buffer from there
    void Run();

    int fd_;
    std::size_t blockSize_;
    std::unique_ptr<char[]> buffers_[2];
    int current_ = 0;           // the buffer the caller holds; the worker fills the other
    off_t offset_ = 0;          // where the block after the caller's begins
    bool inFlight_ = false;     // a block is asked for and not taken yet

    std::mutex mutex_;
    std::condition_variable cv_;
    bool asked_ = false;        // the worker has a request
    bool answered_ = false;     // the worker has finished it
    off_t askedOffset_ = 0;
    char* askedBuffer_ = nullptr;
    std::size_t got_ = 0;       // bytes read for the request
    int error_ = 0;             // errno of a failed read
    bool stop_ = false;
    std::thread worker_;
};

}  // namespace platform
