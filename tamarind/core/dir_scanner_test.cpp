/*
 * Runs the scanner over a small temporary tree of files, folders, links and a pipe, rebuilt for
 * each test. Found scans with a collecting scanner and returns paths relative to the tree, so the
 * expected lists need no temporary names. The event tests use the base class with their own
 * handlers, to count calls and to force aborts and errors.
 */
#include "tamarind/core/dir_scanner.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>

namespace tamarind {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::WriteFile;

class DirScannerTest : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root_ / "css");
        fs::create_directories(root_ / "images" / "icons");
        fs::create_directories(root_ / "empty");
        WriteFile(root_ / "index.tpl", "i");
        WriteFile(root_ / "B.css", "b");
        WriteFile(root_ / "css" / "style.css", "s");
        // Tells an anchored mask from an open one: `\.css$` must leave this name out, "tyl" must
        // take it.
        WriteFile(root_ / "css" / "style.css.bak", "s");
        WriteFile(root_ / "images" / "icons" / "a.png", "p");
        // Following this link would list the files of css a second time under another path.
        fs::create_symlink(root_ / "css", root_ / "link-to-css");
        fs::create_symlink(root_ / "index.tpl", root_ / "link.tpl");
        ::mkfifo((root_ / "pipe").c_str(), 0600);
    }

    // Needs a scanner that has not scanned yet: FoundCount restarts with each scan, while Items
    // keeps growing, and the two are compared here.
    std::vector<std::string> Found(TDirectoryScanner& scanner, const std::string& folder) {
        EXPECT_TRUE(scanner.ScanFolderTree(folder));
        EXPECT_EQ(scanner.FoundCount, static_cast<int>(scanner.Items.size()));
        std::vector<std::string> found;
        for (const auto& item : scanner.Items) found.push_back(fs::path(item.Path).lexically_relative(root_).string());
        return found;
    }

    // Declared before root_, whose initializer uses it.
    TempDir dir_;
    fs::path root_ = dir_ / "files";
};

TEST_F(DirScannerTest, FindsRegularFilesInNameOrderWithoutFollowingLinks) {
    TDirectoryScanner scanner;
    // A folder's files appear at the folder's own place in the order, so those of css come before
    // index.tpl. The folder "empty" adds nothing.
    const std::vector<std::string> all{"B.css", "css/style.css", "css/style.css.bak", "images/icons/a.png", "index.tpl"};
    EXPECT_EQ(Found(scanner, root_.string()), all);
    TDirectoryScanner again;
    EXPECT_EQ(Found(again, root_.string() + "/"), all);  // a trailing separator scans the same tree
    // Joining after the separator was dropped leaves a single slash in the path.
    EXPECT_EQ(again.GetItem(0).Path, root_.string() + "/B.css");
}

TEST_F(DirScannerTest, RecursiveOffAndMask) {
    TDirectoryScanner top;
    top.Recursive = false;
    EXPECT_EQ(Found(top, root_.string()), (std::vector<std::string>{"B.css", "index.tpl"}));

    TDirectoryScanner css;
    css.Mask = R"(\.css$)";
    EXPECT_EQ(Found(css, root_.string()), (std::vector<std::string>{"B.css", "css/style.css"}));

    TDirectoryScanner anywhere;
    anywhere.Mask = "tyl";
    EXPECT_EQ(Found(anywhere, root_.string()), (std::vector<std::string>{"css/style.css", "css/style.css.bak"}));
}

TEST_F(DirScannerTest, MissingFolderGivesTrueAndNothing) {
    TDirectoryScanner scanner;
    // With an item already present, a count of 0 shows that FoundCount is not taken from the size
    // of Items.
    scanner.Items.push_back({"left over"});
    EXPECT_TRUE(scanner.ScanFolderTree((dir_ / "none").string()));
    EXPECT_EQ(scanner.FoundCount, 0);
}

TEST_F(DirScannerTest, EventsAbortAndErrors) {
    TCustomDirectoryScanner scanner;
    std::vector<std::string> entered;
    int progress = 0;
    int found = 0;
    scanner.OnFolderEntered = [&](TCustomDirectoryScanner&, const std::string& folder) { entered.push_back(folder); };
    scanner.OnProgress = [&](TCustomDirectoryScanner&, bool&) { ++progress; };
    // Sub-folders are then not entered, yet each still gives one progress call as an entry of the
    // root.
    scanner.Recursive = false;
    EXPECT_TRUE(scanner.ScanFolderTree(root_.string()));
    EXPECT_EQ(entered, std::vector<std::string>{root_.string() + "/"});
    // ".", "..", B.css, css, empty, images, index.tpl, link-to-css, link.tpl, pipe
    EXPECT_EQ(progress, 10);
    EXPECT_EQ(scanner.FoundCount, 2);  // counted without a handler

    // An abort counts its file, still reports progress for it and ends the whole scan.
    scanner.Recursive = true;
    progress = 0;
    scanner.OnFileFound = [&](TCustomDirectoryScanner&, const std::string& folder, const SearchRec& file, bool& abort) {
        ++found;
        // Both folders reached before the abort, "files" and "css", end in this letter.
        EXPECT_EQ(folder.back(), 's');  // no trailing separator
        abort = file.name == "style.css";
    };
    EXPECT_FALSE(scanner.ScanFolderTree(root_.string()));
    EXPECT_EQ(found, 2);  // B.css, css/style.css
    EXPECT_EQ(scanner.FoundCount, 2);
    EXPECT_EQ(progress, 3 + 3 + 1);  // ".", "..", B.css; in css ".", "..", style.css; then css itself

    // The exception is turned into a false result and does not reach the caller.
    scanner.OnFileFound = [](TCustomDirectoryScanner&, const std::string&, const SearchRec&, bool&) {
        throw std::runtime_error("handler failed");
    };
    EXPECT_FALSE(scanner.ScanFolderTree(root_.string()));

    TDirectoryScanner badMask;
    // An unclosed group fails to compile once the first file, B.css, is tried.
    badMask.Mask.assign(1, '(');  // no valid pattern
    EXPECT_FALSE(badMask.ScanFolderTree(root_.string()));
    EXPECT_TRUE(badMask.ScanFolderTree((root_ / "empty").string()));  // never tried on a name
}

}  // namespace
}  // namespace tamarind
