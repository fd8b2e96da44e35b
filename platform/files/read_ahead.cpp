#include "platform/files/read_ahead.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace platform {

ReadAhead::ReadAhead(int fd, std::size_t blockSize)
    : fd_(fd),
      blockSize_(blockSize),
      buffers_{std::make_unique<char[]>(blockSize), std::make_unique<char[]>(blockSize)},
      worker_([this] { Run(); }) {}

ReadAhead::~ReadAhead() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    cv_.notify_all();
    worker_.join();
}

void ReadAhead::Request(off_t offset) {
    {
        std::lock_guard lock(mutex_);
        asked_ = true;
        answered_ = false;
        askedOffset_ = offset;
        askedBuffer_ = buffers_[1 - current_].get();
    }
    cv_.notify_all();
    inFlight_ = true;
}

std::string_view ReadAhead::Next() {
    if (!inFlight_) Request(offset_);
    std::size_t got = 0;
    int error = 0;
    {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return answered_; });
        answered_ = false;
        got = got_;
        error = error_;
    }
    inFlight_ = false;
    if (error != 0) throw std::system_error(error, std::generic_category(), "read");
    current_ = 1 - current_;  // the block just read
    offset_ += static_cast<off_t>(got);
    if (got > 0) Request(offset_);  // the one after it, while the caller works
    return {buffers_[current_].get(), got};
}

void ReadAhead::Seek(off_t offset) {
    if (inFlight_) {  // the answer is not wanted any more
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return answered_; });
        answered_ = false;
        inFlight_ = false;
    }
    offset_ = offset;
}

void ReadAhead::Run() {
    std::unique_lock lock(mutex_);
    while (true) {
        cv_.wait(lock, [&] { return stop_ || asked_; });
        if (stop_) return;
        asked_ = false;
        const off_t offset = askedOffset_;
        char* const buffer = askedBuffer_;
        lock.unlock();
        // A whole block unless the file ends first.
        std::size_t got = 0;
        int error = 0;
        while (got < blockSize_) {
            const ssize_t n = ::pread(fd_, buffer + got, blockSize_ - got, offset + static_cast<off_t>(got));
            if (n < 0) {
                if (errno == EINTR) continue;
                error = errno;
                break;
            }
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        lock.lock();
        got_ = got;
        error_ = error;
        answered_ = true;
        cv_.notify_all();
    }
}

}  // namespace platform
