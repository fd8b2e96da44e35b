#include "tamarind/core/template_copy.h"

#include "tamarind/core/road_error.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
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
    EXPECT_EQ(ReadFile(out / "css" / "style.css"), "body{}");
    EXPECT_TRUE(fs::is_directory(out / "main" / "empty"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(out / "passwd")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(out / "etc")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(out / "pipe")));
    EXPECT_EQ(skipped.size(), 3u);
    EXPECT_EQ(events, 8);  // css, style.css, etc, main, empty, index.tpl, passwd, pipe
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

    ASSERT_TRUE(CopyFolder(src, out, false, false, nullptr));
    EXPECT_EQ(ReadFile(out / "a" / "x.txt"), "old");
    ASSERT_TRUE(CopyFolder(src, out, false, true, nullptr));
    EXPECT_EQ(ReadFile(out / "a" / "x.txt"), "new");

    // A folder where a file should go fails that entry; the walk goes on unless told to stop.
    const fs::path out2 = dir / "out2";
    fs::create_directories(out2 / "b.txt");
    EXPECT_FALSE(CopyFolder(src, out2, false, true, nullptr));
    EXPECT_EQ(ReadFile(out2 / "c.txt"), "c");
    const fs::path out3 = dir / "out3";
    fs::create_directories(out3 / "b.txt");
    EXPECT_FALSE(CopyFolder(src, out3, true, true, nullptr));
    EXPECT_FALSE(fs::exists(out3 / "c.txt"));

    EXPECT_FALSE(CopyFolder(dir / "none", dir / "out4", false, true, nullptr));
    WriteFile(dir / "file", "f");
    EXPECT_FALSE(CopyFolder(src, dir / "file" / "sub", false, true, nullptr));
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
    EXPECT_THROW(SameFileContent(dir / "a", dir / "none"), RoadError);
}

TEST(AppendTextFile, AppendsLinesWithCrLf) {
    TempDir dir;
    WriteFile(dir / "edition.css", ".a{}\n.b{}\r\n\n.c{}");
    WriteFile(dir / "style.css", "body{}");  // no break after the last line
    AppendTextFile(dir / "edition.css", dir / "style.css", nullptr);
    EXPECT_EQ(ReadFile(dir / "style.css"), "body{}.a{}\r\n.b{}\r\n\r\n.c{}\r\n");
    EXPECT_THROW(AppendTextFile(dir / "none.css", dir / "style.css", nullptr), RoadError);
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
        return std::string("<no error>");
    };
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
    EXPECT_EQ(FindFileInTree(dir.path(), "style.css"), dir / "b" / "Style.CSS");
    fs::create_directories(dir / "a" / "style.css");  // a folder is no match
    EXPECT_EQ(FindFileInTree(dir.path(), "style.css"), dir / "b" / "Style.CSS");
    EXPECT_EQ(FindFileInTree(dir.path(), "none.css"), fs::path());
}

}  // namespace
}  // namespace tamarind
