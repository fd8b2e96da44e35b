/*
 * Tests whole-file replacement, file copying and buffered output against a real file system. Each
 * test works in its own TempDir and checks what a caller could observe: contents, permission bits,
 * links and the error thrown. The replacing and copying tests also count the folder's entries at
 * the end, since a temporary file left behind would show there as one too many. The tests that
 * depend on the umask set it themselves and put it back before checking.
 */
#include "platform/files/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// Counts the direct entries of the folder without going into subfolders; a link counts as one
// entry, whatever it leads to.
std::size_t CountEntries(const fs::path& folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++n;
    return n;
}

TEST(AtomicFile, NewFileFollowsTheUmaskAndALinkIsWrittenThrough) {
    TempDir dir;
    // The umask belongs to the whole process, so it is put back before the checks and any later
    // test. 027 takes write from the group and everything from others: 0666 becomes 0640, the mode
    // expected below.
    const mode_t old = ::umask(027);
    platform::ReplaceFileContents(dir / "new.bin", "abc");
    ::umask(old);
    EXPECT_EQ(ReadFile(dir / "new.bin"), "abc");
    EXPECT_EQ(fs::status(dir / "new.bin").permissions(), fs::perms(0640));

    fs::create_symlink(dir / "new.bin", dir / "link.bin");
    platform::ReplaceFileContents(dir / "link.bin", "through");
    // is_symlink looks at the link itself, so this would fail if the new contents had been renamed
    // over the link rather than over the file it leads to.
    EXPECT_TRUE(fs::is_symlink(dir / "link.bin"));
    EXPECT_EQ(ReadFile(dir / "new.bin"), "through");
    EXPECT_EQ(CountEntries(dir.path()), 2u);
}

TEST(AtomicFile, FailureKeepsTheTargetAndLeavesNothing) {
    TempDir dir;
    fs::create_directory(dir / "folder");
    WriteFile(dir / "folder" / "inside", "kept");
    // A file cannot take the place of a folder, though a temporary file could well be made next to
    // it; the count below shows that none stays.
    EXPECT_THROW(platform::ReplaceFileContents(dir / "folder", "x"), platform::FileWriteError);
    EXPECT_EQ(ReadFile(dir / "folder" / "inside"), "kept");
    EXPECT_THROW(platform::ReplaceFileContents(dir / "missing" / "f", "x"), platform::FileWriteError);
    // Only "folder" is there: neither call left anything, and the parent "missing" was not made on
    // the way.
    EXPECT_EQ(CountEntries(dir.path()), 1u);
}

TEST(AtomicFile, AReplacementInPiecesShowsOnlyOnCommit) {
    TempDir dir;
    WriteFile(dir / "picture.jpg", "old");
    // The usual umask 022 would give a new file 0644, so finding 0604 after the commit shows that
    // the bits were taken from the old file.
    ASSERT_EQ(::chmod((dir / "picture.jpg").c_str(), 0604), 0);
    {
        platform::FileReplacement file(dir / "picture.jpg");
        file.Write("new ");
        // 3 << 20 is 3145728 bytes, so a good deal has been handed over by the time the next line
        // still finds the old contents under the target's name.
        file.Write(std::string(3 << 20, 'p'));
        EXPECT_EQ(ReadFile(dir / "picture.jpg"), "old");
        file.Commit();
    }
    EXPECT_EQ(ReadFile(dir / "picture.jpg"), "new " + std::string(3 << 20, 'p'));
    EXPECT_EQ(fs::status(dir / "picture.jpg").permissions(), fs::perms(0604));
    EXPECT_EQ(CountEntries(dir.path()), 1u);

    {
        // Leaving the block destroys the object with "half" written but not committed, which must
        // drop both the new bytes and the temporary file.
        platform::FileReplacement given(dir / "picture.jpg");
        given.Write("half");
    }  // given up: no commit
    EXPECT_EQ(ReadFile(dir / "picture.jpg"), "new " + std::string(3 << 20, 'p'));
    EXPECT_EQ(CountEntries(dir.path()), 1u);

    fs::create_directory(dir / "folder");
    // The refusal already comes from the constructor, before a caller has written anything.
    EXPECT_THROW(platform::FileReplacement(dir / "folder"), platform::FileWriteError);
    EXPECT_EQ(CountEntries(dir.path()), 2u);
}

// The form that does not wait for the disk replaces alike: the file keeps its
// permission bits, a link is written through, a failure leaves the target
// and no temporary file.
TEST(AtomicFile, UnsyncedReplaceKeepsTheModeAndLeavesNothingOnFailure) {
    TempDir dir;
    WriteFile(dir / "page.tpl", "old");
    fs::permissions(dir / "page.tpl", fs::perms(0640));
    platform::ReplaceFileContentsUnsynced(dir / "page.tpl", "new");
    EXPECT_EQ(ReadFile(dir / "page.tpl"), "new");
    EXPECT_EQ(fs::status(dir / "page.tpl").permissions(), fs::perms(0640));
    fs::create_symlink(dir / "page.tpl", dir / "link.tpl");
    platform::ReplaceFileContentsUnsynced(dir / "link.tpl", "through");
    EXPECT_TRUE(fs::is_symlink(dir / "link.tpl"));
    EXPECT_EQ(ReadFile(dir / "page.tpl"), "through");
    fs::create_directory(dir / "folder");
    EXPECT_THROW(platform::ReplaceFileContentsUnsynced(dir / "folder", "x"), platform::FileWriteError);
    EXPECT_THROW(platform::ReplaceFileContentsUnsynced(dir / "missing" / "f", "x"), platform::FileWriteError);
    // page.tpl, link.tpl and folder: the two failed calls added nothing.
    EXPECT_EQ(CountEntries(dir.path()), 3u);
}

// A copy takes the target's place whole, over an old file or a new name; a
// copy that cannot be made leaves the target as it was and nothing of itself.
TEST(AtomicFile, CopyReplacesWholeOrNotAtAll) {
    TempDir dir;
    std::string big(3 << 20, '\0');  // more than one piece
    // The values repeat every 251 bytes, a prime, so pieces of a power-of-two size never start at
    // the same point of the pattern as their neighbours. A piece lost, doubled or swapped would
    // therefore show in the comparison.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 % 251);
    WriteFile(dir / "source.jpg", big);
    WriteFile(dir / "old.jpg", "old");
    platform::CopyFileContentsUnsynced(dir / "source.jpg", dir / "old.jpg");
    platform::CopyFileContentsUnsynced(dir / "source.jpg", dir / "new.jpg");
    EXPECT_EQ(ReadFile(dir / "old.jpg"), big);
    EXPECT_EQ(ReadFile(dir / "new.jpg"), big);
    WriteFile(dir / "kept.jpg", "kept");
    // Caught by hand rather than with EXPECT_THROW, because the error code is checked too: it must
    // tell of the missing source, while the target exists.
    try {
        platform::CopyFileContentsUnsynced(dir / "missing.jpg", dir / "kept.jpg");
        ADD_FAILURE() << "a missing source was copied";
    } catch (const platform::FileWriteError& e) {
        EXPECT_EQ(e.code(), ENOENT);
    }
    EXPECT_THROW(platform::CopyFileContentsUnsynced(dir / "source.jpg", dir / "missing" / "x.jpg"),
                 platform::FileWriteError);
    EXPECT_EQ(ReadFile(dir / "kept.jpg"), "kept");
    // source.jpg, old.jpg, new.jpg and kept.jpg; a temporary file from either failed copy would
    // make it five.
    EXPECT_EQ(CountEntries(dir.path()), 4u);
}

}  // namespace

namespace {

using platform::FileAccess;
using platform::FileWriteError;
using platform::OutputFile;

// Follows links, so for a link this gives the bits of the file it leads to.
fs::perms PermsOf(const fs::path& file) { return fs::status(file).permissions(); }

TEST(OutputFile, CreateEmptiesAFileAndWritesThroughALink) {
    TempDir dir;
    WriteFile(dir / "old.txt", std::string(5000, 'x'));
    fs::create_symlink(dir / "old.txt", dir / "link.txt");
    OutputFile f = OutputFile::Create(dir / "link.txt");
    f.Write("new ");
    f.Write(std::string(3 << 20, 'y'));  // larger than the buffer
    // A short piece on either side of the large one shows that the order holds when buffered and
    // oversized writes mix.
    f.Write("end");
    f.Close();
    EXPECT_FALSE(f.IsOpen());
    EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
    EXPECT_EQ(ReadFile(dir / "old.txt"), "new " + std::string(3 << 20, 'y') + "end");
}

// A free name is taken; a name that is there (a file, a link, even one that
// leads nowhere) is left as it is and the other name written.
TEST(OutputFile, CreateNewOrTakesAFreeNameAndLeavesATakenOne) {
    TempDir dir;
    {
        OutputFile f = OutputFile::CreateNewOr(dir / "a", dir / "a.part");
        // Path() is how a caller learns which of the two names was taken.
        EXPECT_EQ(f.Path(), dir / "a");
        f.Write("new");
        f.Close();
    }
    EXPECT_EQ(ReadFile(dir / "a"), "new");
    EXPECT_FALSE(fs::exists(dir / "a.part"));
    // These 25 bytes are longer than the "second" written over them, so anything not emptied from
    // the old file would show in the comparison. Only "a" meets such debris; "b.part" does not
    // exist yet.
    WriteFile(dir / "a.part", "debris of a run long gone");
    // The link's target does not exist. The name still counts as taken, and opening it must not
    // make "nowhere" through the link.
    fs::create_symlink(dir / "nowhere", dir / "b");
    for (const char* taken : {"a", "b"}) {
        OutputFile f = OutputFile::CreateNewOr(dir / taken, dir / (std::string(taken) + ".part"));
        EXPECT_EQ(f.Path(), dir / (std::string(taken) + ".part"));
        f.Write("second");
        f.Close();
        EXPECT_EQ(ReadFile(dir / (std::string(taken) + ".part")), "second");
    }
    EXPECT_EQ(ReadFile(dir / "a"), "new");
    EXPECT_TRUE(fs::is_symlink(dir / "b"));
    EXPECT_FALSE(fs::exists(dir / "nowhere"));
    try {
        // Only a taken name leads to the second one. Any other error, here a missing folder, is
        // thrown with the first path, though c.part could have been made.
        OutputFile::CreateNewOr(dir / "missing" / "c", dir / "c.part");
        ADD_FAILURE() << "created";
    } catch (const FileWriteError& e) {
        EXPECT_EQ(e.path(), dir / "missing" / "c");
        EXPECT_EQ(e.code(), ENOENT);
        EXPECT_TRUE(e.creating());
    }
}

// Pieces handed over at once come after what was buffered, in order, however
// many (more than one call takes) and whatever their sizes.
TEST(OutputFile, WritePiecesAfterTheBufferedBytes) {
    TempDir dir;
    OutputFile f = OutputFile::Create(dir / "f");
    f.Write("buffered;");
    std::vector<std::string> texts;
    // Every third text is empty, the first included; the others hold i * 1000 bytes of their own
    // letter, so i = 1 gives 1000 times 'b'. That makes 127000 bytes in 13 filled pieces and 7
    // empty ones.
    for (int i = 0; i < 20; ++i)
        texts.push_back(i % 3 == 0 ? "" : std::string(static_cast<std::size_t>(i) * 1000, static_cast<char>('a' + i)));
    // The views point into texts, which must stay unchanged until WritePieces has returned.
    std::vector<std::string_view> pieces(texts.begin(), texts.end());
    f.WritePieces(pieces);
    f.Write(";after");
    f.Close();
    std::string expected = "buffered;";
    for (const std::string& t : texts) expected += t;
    EXPECT_EQ(ReadFile(dir / "f"), expected + ";after");
}

TEST(OutputFile, ModesFollowTheAccess) {
    TempDir dir;
    // Covers all five creations below, as the mask acts when a file is made. Shared files then get
    // 0666 less 027, which is 0640; 0600 has no group or other bits for the mask to take.
    const mode_t old = ::umask(027);
    OutputFile::Create(dir / "shared.txt").Close();
    OutputFile::Create(dir / "private.txt", FileAccess::Private).Close();
    OutputFile::CreateNew(dir / "new.txt").Close();
    // Same folder, prefix and ending as the next one, so the two names can differ only in their
    // random part.
    OutputFile unique = OutputFile::CreateUnique(dir.path(), "tmp_", ".sql");
    OutputFile sharedUnique = OutputFile::CreateUnique(dir.path(), "tmp_", ".sql", FileAccess::Shared);
    ::umask(old);
    EXPECT_EQ(PermsOf(dir / "shared.txt"), fs::perms(0640));
    EXPECT_EQ(PermsOf(dir / "private.txt"), fs::perms(0600));
    EXPECT_EQ(PermsOf(dir / "new.txt"), fs::perms(0600));
    EXPECT_EQ(PermsOf(unique.Path()), fs::perms(0600));
    EXPECT_EQ(PermsOf(sharedUnique.Path()), fs::perms(0640));
    EXPECT_NE(unique.Path(), sharedUnique.Path());
    for (const fs::path& p : {unique.Path(), sharedUnique.Path()}) {
        EXPECT_EQ(p.parent_path(), dir.path());
        // rfind with position 0 looks only at the start of the name, so this asks whether it
        // begins with "tmp_".
        EXPECT_EQ(p.filename().string().rfind("tmp_", 0), 0u) << p;
        EXPECT_EQ(p.extension(), ".sql") << p;
        // Only the length is compared: 4 characters of prefix, 6 random ones and 4 of ending make
        // 14.
        EXPECT_EQ(p.filename().string().size(), std::string("tmp_XXXXXX.sql").size()) << p;
    }
}

TEST(OutputFile, AppendAddsAtTheEndAndReadingSeesIt) {
    TempDir dir;
    // The file is opened afresh for each piece: the first round makes it, the second must add to
    // it. Five bytes each time give the 10 read back below, with the line ends unchanged.
    for (const char* piece : {"one\r\n", "two\r\n"}) {
        OutputFile f = OutputFile::Append(dir / "log.txt");
        f.Write(piece);
        f.Sync();
        f.Close();
    }
    EXPECT_EQ(PermsOf(dir / "log.txt"), fs::perms(0600));
    platform::InputStream in = platform::OpenForReading(dir / "log.txt");
    ASSERT_TRUE(in);
    char buffer[32];
    EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, in.get()), 10u);
    EXPECT_EQ(std::string(buffer, 10), "one\r\ntwo\r\n");
    // Cleared first, so that the ENOENT found afterwards must come from this open and not from an
    // earlier call.
    errno = 0;
    EXPECT_FALSE(platform::OpenForReading(dir / "missing"));
    EXPECT_EQ(errno, ENOENT);
}

TEST(OutputFile, ErrorsCarryThePathAndTheReason) {
    TempDir dir;
    // One way to fail, with the path and code its error must carry; what only names the case in
    // the test's messages.
    struct Case {
        const char* what;
        std::function<void()> make;
        fs::path path;
        int code;
    };
    WriteFile(dir / "taken", "kept");
    fs::create_symlink(dir / "taken", dir / "link");
    // CreateNew refuses a link even when it leads to an existing file. CreateUnique has no final
    // name when it fails, so its error carries the pattern with the six X still in place.
    const Case cases[] = {
        {"missing folder", [&] { OutputFile::Create(dir / "missing" / "f"); }, dir / "missing" / "f", ENOENT},
        {"a folder", [&] { OutputFile::Create(dir.path()); }, dir.path(), EISDIR},
        {"exists", [&] { OutputFile::CreateNew(dir / "taken"); }, dir / "taken", EEXIST},
        {"a link", [&] { OutputFile::CreateNew(dir / "link"); }, dir / "link", EEXIST},
        {"append in a missing folder", [&] { OutputFile::Append(dir / "missing" / "log"); }, dir / "missing" / "log",
         ENOENT},
        {"unique in a missing folder", [&] { OutputFile::CreateUnique(dir / "missing", "a", ".b"); },
         dir / "missing" / "aXXXXXX.b", ENOENT},
    };
    for (const Case& c : cases) {
        try {
            c.make();
            ADD_FAILURE() << c.what << ": created";
        } catch (const FileWriteError& e) {
            EXPECT_EQ(e.path(), c.path) << c.what;
            EXPECT_EQ(e.code(), c.code) << c.what;
            EXPECT_TRUE(e.creating()) << c.what;
            EXPECT_NE(std::string(e.what()).find(c.path.string()), std::string::npos) << c.what;
        }
    }
    // Checks both CreateNew cases, the one by name and the one through the link.
    EXPECT_EQ(ReadFile(dir / "taken"), "kept");
#ifdef __linux__
    // A full disk shows when the buffer goes out, at the latest on Close.
    if (fs::exists("/dev/full")) {
        // Writes to /dev/full fail with ENOSPC, but opening it works and three bytes still fit the
        // buffer, so the error first appears in Close. It names the link the caller gave, not the
        // device, and creating() is false because the file had been opened.
        fs::create_symlink("/dev/full", dir / "full");
        OutputFile f = OutputFile::Create(dir / "full");
        f.Write("abc");
        try {
            f.Close();
            ADD_FAILURE() << "closed without an error";
        } catch (const FileWriteError& e) {
            EXPECT_EQ(e.path(), dir / "full");
            EXPECT_EQ(e.code(), ENOSPC);
            EXPECT_FALSE(e.creating());
        }
        // A Close that throws has still closed the file.
        EXPECT_FALSE(f.IsOpen());
    }
#endif
}

}  // namespace
