#include "platform/files/read_ahead.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <system_error>

#include "tests/support/test_support.h"

namespace {

// A file of 1 000 numbered lines, open for reading while this lives.
struct NumberedFile {
    NumberedFile() {
        for (int i = 0; i < 1000; ++i) text += std::to_string(i) + "\n";
        testsupport::WriteFile(dir / "f", text);
        fd = ::open((dir / "f").c_str(), O_RDONLY | O_CLOEXEC);
    }
    ~NumberedFile() {
        if (fd >= 0) ::close(fd);
    }
    NumberedFile(const NumberedFile&) = delete;
    NumberedFile& operator=(const NumberedFile&) = delete;
    testsupport::TempDir dir;
    std::string text;
    int fd = -1;
};

std::string ReadAll(platform::ReadAhead& blocks) {
    std::string all;
    for (std::string_view b = blocks.Next(); !b.empty(); b = blocks.Next()) all += b;
    return all;
}

// Blocks joined give the file from the place asked, whatever the block size,
// and again after a seek back.
TEST(ReadAhead, GivesTheFileBlockByBlockFromWhereItIsAsked) {
    const NumberedFile file;
    const std::string& text = file.text;
    const int fd = file.fd;
    ASSERT_GE(fd, 0);
    for (const std::size_t block : {std::size_t{1}, std::size_t{7}, text.size(), std::size_t{1} << 20}) {
        SCOPED_TRACE(block);
        platform::ReadAhead blocks(fd, block);
        EXPECT_EQ(ReadAll(blocks), text);
        EXPECT_TRUE(blocks.Next().empty());
        blocks.Seek(3);
        EXPECT_EQ(ReadAll(blocks), text.substr(3));
        blocks.Seek(10);
        (void)blocks.Next();  // a block taken, the next one asked for
        blocks.Seek(0);
        EXPECT_EQ(ReadAll(blocks), text);
    }
}

// The reader without a thread: the same blocks, a first block cut where the
// caller asks, and the same faults.
TEST(BlockReader, GivesTheFileBlockByBlockAndCutsTheFirstBlockWhereAsked) {
    const NumberedFile file;
    const std::string& text = file.text;
    const int fd = file.fd;
    ASSERT_GE(fd, 0);
    platform::BlockReader blocks(fd, 100);
    std::string all;
    for (std::string_view b = blocks.Next(); !b.empty(); b = blocks.Next()) {
        EXPECT_LE(b.size(), 100u);
        all += b;
    }
    EXPECT_EQ(all, text);
    blocks.Seek(7, 5);
    EXPECT_EQ(blocks.Next(), text.substr(7, 5));
    EXPECT_EQ(blocks.Next(), text.substr(12, 100));
    platform::SetReadAheadFault(
        [](off_t offset, std::size_t size) { return offset + static_cast<off_t>(size) > 500 ? EIO : 0; });
    blocks.Seek(0);
    EXPECT_EQ(blocks.Next().size(), 100u);
    try {
        for (int i = 0; i < 10; ++i) (void)blocks.Next();
        ADD_FAILURE() << "read";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), EIO);
    }
    platform::SetReadAheadFault({});
}

TEST(ReadAhead, AFolderCannotBeRead) {
    testsupport::TempDir dir;
    const int fd = ::open(dir.path().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    platform::ReadAhead blocks(fd, 16);
    try {
        (void)blocks.Next();
        ADD_FAILURE() << "read";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), EISDIR);
    }
    ::close(fd);
}

// A read that fails after some blocks: the blocks before it come whole, then
// the failure, with the system's reason.
TEST(ReadAhead, AFailedReadComesAfterTheBlocksBeforeIt) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "f", std::string(100, 'x'));
    const int fd = ::open((dir / "f").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    platform::SetReadAheadFault([](off_t offset, std::size_t) { return offset >= 32 ? EIO : 0; });
    {
        platform::ReadAhead blocks(fd, 16);
        EXPECT_EQ(blocks.Next(), std::string(16, 'x'));
        EXPECT_EQ(blocks.Next(), std::string(16, 'x'));
        try {
            (void)blocks.Next();
            ADD_FAILURE() << "read";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code().value(), EIO);
        }
    }
    platform::SetReadAheadFault({});
    platform::ReadAhead again(fd, 64);
    EXPECT_EQ(ReadAll(again), std::string(100, 'x'));
    ::close(fd);
}

}  // namespace
