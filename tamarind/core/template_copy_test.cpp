/*
 * Runs the tree copy, the file comparison, the append and the file search against real files, each
 * test in a temporary folder of its own. The copy tests build a source tree, call CopyFolder and
 * then read the target back, so they judge the result on disk together with the returned flag, the
 * skipped list and the number of hook calls. Most copies run with stopOnFailure off, where pool
 * workers write the files while the calling thread walks. The expectations therefore hold for any
 * order in which the workers finish.
 */
#include "tamarind/core/template_copy.h"

#include "tamarind/core/road_error.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>
#include <system_error>

namespace tamarind {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

TEST(CopyFolder, CopiesTheTreeWithEmptyFoldersButNoLinksOrSpecialFiles) {
    TempDir dir;
    const fs::path src = dir / "src", out = dir / "out" / "deep";
    fs::create_directories(src / "main" / "empty");
    fs::create_directories(src / "css");
    // The explicit length of 5 keeps the zero byte and what follows it; built from the bare
    // literal, the string would end after "a".
    WriteFile(src / "main" / "index.tpl", std::string("a\0b\r\n", 5));
    WriteFile(src / "css" / "style.css", "body{}");
    fs::permissions(src / "css", fs::perms::owner_read | fs::perms::owner_exec);  // a read-only folder is walked
    fs::create_symlink("/etc/passwd", src / "passwd");
    fs::create_directory_symlink("/etc", src / "etc");
    ::mkfifo((src / "pipe").c_str(), 0600);

    std::vector<std::string> skipped;
    int events = 0;
    ASSERT_TRUE(CopyFolder(src, out, false, true, [&] { ++events; }, &skipped));
    EXPECT_EQ(ReadFile(out / "main" / "index.tpl"), std::string("a\0b\r\n", 5));
    // Target folders are made with mode 0777 less the umask, not with the source's mode, so the
    // read-only css folder does not keep its file from being written.
    EXPECT_EQ(ReadFile(out / "css" / "style.css"), "body{}");
    EXPECT_TRUE(fs::is_directory(out / "main" / "empty"));
    // symlink_status looks at the entry itself. A plain exists would follow a copied link and
    // report on what it points to.
    EXPECT_FALSE(fs::exists(fs::symlink_status(out / "passwd")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(out / "etc")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(out / "pipe")));
    EXPECT_EQ(skipped.size(), 3u);
    EXPECT_EQ(events, 8);  // css, style.css, etc, main, empty, index.tpl, passwd, pipe
    // A folder without write permission does not let an ordinary user delete its files, so the
    // permission is given back before dir goes out of scope.
    fs::permissions(src / "css", fs::perms::owner_all);
}

TEST(CopyFolder, OverwriteAndFailures) {
    TempDir dir;
    const fs::path src = dir / "src", out = dir / "out";
    fs::create_directories(src / "a");
    WriteFile(src / "a" / "x.txt", "new");
    WriteFile(src / "b.txt", "b");
    WriteFile(src / "c.txt", "c");
    fs::create_directories(out / "a");
    WriteFile(out / "a" / "x.txt", "old");

    // With overwrite off the existing x.txt counts as done, so the copy succeeds and the old text
    // stays. The null hook is simply not called.
    ASSERT_TRUE(CopyFolder(src, out, false, false, nullptr));
    EXPECT_EQ(ReadFile(out / "a" / "x.txt"), "old");
    ASSERT_TRUE(CopyFolder(src, out, false, true, nullptr));
    EXPECT_EQ(ReadFile(out / "a" / "x.txt"), "new");

    // A folder where a file should go fails that entry; the walk goes on unless told to stop.
    const fs::path out2 = dir / "out2";
    // b.txt sorts between a and c.txt, so whether c.txt arrives shows if the walk went past the
    // failure.
    fs::create_directories(out2 / "b.txt");
    EXPECT_FALSE(CopyFolder(src, out2, false, true, nullptr));
    EXPECT_EQ(ReadFile(out2 / "c.txt"), "c");
    const fs::path out3 = dir / "out3";
    fs::create_directories(out3 / "b.txt");
    // With stopOnFailure each file is copied on the calling thread before the next entry is looked
    // at, so c.txt is certain not to have begun when b.txt fails.
    EXPECT_FALSE(CopyFolder(src, out3, true, true, nullptr));
    EXPECT_FALSE(fs::exists(out3 / "c.txt"));

    EXPECT_FALSE(CopyFolder(dir / "none", dir / "out4", false, true, nullptr));
    // A regular file in the place of a parent folder makes create_directories fail, which gives
    // false before anything is walked.
    WriteFile(dir / "file", "f");
    EXPECT_FALSE(CopyFolder(src, dir / "file" / "sub", false, true, nullptr));
}

// A tree large enough for the workers to share: every file arrives whole, each
// entry is asked about once, what is skipped is named in name order, and a
// file that cannot be written fails the copy while every other file arrives.
TEST(CopyFolder, ALargeTreeArrivesWholeWhateverTheWorkersTiming) {
    // The 1200 files go out in jobs of 32: 37 full ones and a last one of 16, which is submitted
    // only when the walk is over. Batches run across folder borders, since 40 files do not divide
    // by 32.
    TempDir dir;
    const fs::path src = dir / "src", out = dir / "out";
    std::vector<std::string> links;
    int entries = 0;
    for (int f = 0; f < 30; ++f) {
        const std::string folder = "part" + std::to_string(f);
        fs::create_directories(src / folder);
        ++entries;
        for (int n = 0; n < 40; ++n) {
            WriteFile(src / folder / ("page" + std::to_string(n) + ".tpl"), folder + " " + std::to_string(n) + "\r\n");
            ++entries;
        }
        // True for folders 3, 10, 17 and 24, so four links are met.
        if (f % 7 == 3) {
            fs::create_symlink("/etc/passwd", src / folder / "link");
            links.push_back((src / folder / "link").string());
            ++entries;
        }
    }
    std::sort(links.begin(), links.end());  // part10, part17, part24, part3: the names' order
    // Folders where three of the files should go.
    for (const char* blocked : {"part0/page0.tpl", "part12/page17.tpl", "part29/page39.tpl"})
        fs::create_directories(out / blocked);

    std::atomic<int> asked{0};
    std::vector<std::string> skipped;
    EXPECT_FALSE(CopyFolder(src, out, false, true, [&] { ++asked; }, &skipped));
    // 30 folders, 1200 files and 4 links make 1234 calls; the three blocked files are asked about
    // too, as the hook runs before the copy is tried.
    EXPECT_EQ(asked.load(), entries);
    EXPECT_EQ(skipped, links);
    int copied = 0;
    for (int f = 0; f < 30; ++f)
        for (int n = 0; n < 40; ++n) {
            const fs::path file = out / ("part" + std::to_string(f)) / ("page" + std::to_string(n) + ".tpl");
            if (fs::is_directory(file)) continue;
            EXPECT_EQ(ReadFile(file), "part" + std::to_string(f) + " " + std::to_string(n) + "\r\n");
            ++copied;
        }
    EXPECT_EQ(copied, 30 * 40 - 3);

    // Without the blocking folders the same tree copies with success: skipped links are no
    // failure, and the list for them may be left out.
    fs::remove_all(out);
    EXPECT_TRUE(CopyFolder(src, out, false, true, nullptr));
}

// What the hook throws before a file ends the copy: the hook is not asked
// again, no file begins after it, and every file begun arrives whole.
TEST(CopyFolder, AStopEndsTheCopyBeforeTheNextFile) {
    TempDir dir;
    const fs::path src = dir / "src";
    const std::string body(200000, 'x');  // files that take a while to copy
    for (int f = 0; f < 8; ++f) {
        fs::create_directories(src / ("part" + std::to_string(f)));
        for (int n = 0; n < 40; ++n)
            WriteFile(src / ("part" + std::to_string(f)) / ("page" + std::to_string(n) + ".tpl"), body);
    }
    // The tree has 328 entries, 8 folders and 320 files, so every one of these stops falls inside
    // the copy. The first call is for folder part0, so stops 1 and 2 leave no file at all.
    for (const int stopAt : {1, 2, 100, 320}) {
        const fs::path out = dir / ("out" + std::to_string(stopAt));
        std::atomic<int> asked{0};
        EXPECT_THROW(CopyFolder(src, out, false, true,
                                [&] {
                                    // Compared with >= so that a call after the stop would throw
                                    // as well and push the count past stopAt, which the check
                                    // below would catch.
                                    if (++asked >= stopAt) throw RoadStopped();
                                }),
                     RoadStopped);
        EXPECT_EQ(asked.load(), stopAt);
        int files = 0;
        // The target exists even for a stop at the first entry, because CopyFolder makes it before
        // the walk asks the hook.
        for (const auto& entry : fs::recursive_directory_iterator(out)) {
            if (!entry.is_regular_file()) continue;
            EXPECT_EQ(ReadFile(entry.path()), body) << entry.path();
            ++files;
        }
        // Each file needs a hook call of its own that did not throw, and only stopAt - 1 calls
        // returned.
        EXPECT_LT(files, stopAt);
    }
}

TEST(SameFileContent, SizeAndBytes) {
    TempDir dir;
    WriteFile(dir / "a", "abc");
    WriteFile(dir / "b", "abc");
    WriteFile(dir / "c", "abd");
    WriteFile(dir / "d", "abcd");
    WriteFile(dir / "e", "");
    WriteFile(dir / "f", "");
    EXPECT_TRUE(SameFileContent(dir / "a", dir / "b"));
    EXPECT_FALSE(SameFileContent(dir / "a", dir / "c"));
    EXPECT_FALSE(SameFileContent(dir / "a", dir / "d"));
    EXPECT_TRUE(SameFileContent(dir / "e", dir / "f"));
    // When stat fails the size shortcut is passed over, and the error comes from reading the file.
    EXPECT_THROW(SameFileContent(dir / "a", dir / "none"), RoadError);
}

TEST(AppendTextFile, AppendsLinesWithCrLf) {
    TempDir dir;
    WriteFile(dir / "edition.css", ".a{}\n.b{}\r\n\n.c{}");
    WriteFile(dir / "style.css", "body{}");  // no break after the last line
    AppendTextFile(dir / "edition.css", dir / "style.css", nullptr);
    // Both LF and CR LF end a line, the empty line is kept, and the last line gains a break.
    // Nothing is put before the first line, so .a{} joins the unfinished body{}.
    EXPECT_EQ(ReadFile(dir / "style.css"), "body{}.a{}\r\n.b{}\r\n\r\n.c{}\r\n");
    EXPECT_THROW(AppendTextFile(dir / "none.css", dir / "style.css", nullptr), RoadError);
    // The target is opened without O_CREAT, so a missing one is an error and is not created.
    EXPECT_THROW(AppendTextFile(dir / "edition.css", dir / "none.css", nullptr), RoadError);
}

// Failed reads and appends name the file and say why in Russian; a link is
// never written through.
TEST(AppendTextFile, FailuresSayWhyInRussian) {
    TempDir dir;
    WriteFile(dir / "edition.css", ".a{}");
    WriteFile(dir / "real.css", "body{}");
    fs::create_symlink(dir / "real.css", dir / "style.css");
    const auto textOf = [](auto call) {
        try {
            call();
        } catch (const RoadError& e) {
            return std::string(e.what());
        }
        // Returned when nothing was thrown, so a missing error shows up as a text mismatch.
        return std::string("<no error>");
    };
    // The system's own wording is taken at run time, so the test does not depend on the C
    // library's text.
    const std::string missing = " (" + std::generic_category().message(ENOENT) + ")";
    EXPECT_EQ(textOf([&] { AppendTextFile(dir / "none.css", dir / "real.css", nullptr); }),
              "Не удалось прочитать файл «" + (dir / "none.css").string() + "»: не найден" + missing);
    EXPECT_EQ(textOf([&] { AppendTextFile(dir / "edition.css", dir / "none.css", nullptr); }),
              "Не удалось дописать файл «" + (dir / "none.css").string() + "»: не найден" + missing);
    EXPECT_EQ(textOf([&] { AppendTextFile(dir / "edition.css", dir / "style.css", nullptr); }),
              "Не удалось дописать файл «" + (dir / "style.css").string() + "»: это символьная ссылка");
    EXPECT_EQ(ReadFile(dir / "real.css"), "body{}");
}

TEST(FindFileInTree, OwnFilesFirstThenSubFoldersInNameOrder) {
    TempDir dir;
    fs::create_directories(dir / "b" / "css");
    fs::create_directories(dir / "a");
    WriteFile(dir / "b" / "css" / "style.css", "");
    WriteFile(dir / "b" / "Style.CSS", "");
    // Folder a is empty, so the search moves on to b, whose own file wins over the one deeper in
    // b/css although only the latter matches in case.
    EXPECT_EQ(FindFileInTree(dir.path(), "style.css"), dir / "b" / "Style.CSS");
    // a is searched before b, so this folder would be the answer if the kind of entry were not
    // checked.
    fs::create_directories(dir / "a" / "style.css");  // a folder is no match
    EXPECT_EQ(FindFileInTree(dir.path(), "style.css"), dir / "b" / "Style.CSS");
    EXPECT_EQ(FindFileInTree(dir.path(), "none.css"), fs::path());
}

}  // namespace
}  // namespace tamarind
