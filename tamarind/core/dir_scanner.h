// A recursive folder scanner: lists the files of a folder tree, optionally
// only those whose name a regular-expression mask matches, and reports through
// three events. Symbolic links and special files are never reported or
// followed.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tamarind {

// The file system's record of a found file.
struct SearchRec {
    std::string name;
    std::uint64_t size = 0;
    unsigned mode = 0;  // permission and type bits
    std::time_t time = 0;
};

class TCustomDirectoryScanner;

// Folder is the file's folder without a trailing separator; setting abort ends
// the scan with false.
using FileFoundEvent = std::function<void(TCustomDirectoryScanner& sender, const std::string& folder,
                                          const SearchRec& file, bool& abort)>;
// Folder ends with a separator.
using FolderEnteredEvent = std::function<void(TCustomDirectoryScanner& sender, const std::string& folder)>;
// After every entry of a listing, "." and ".." included.
using ProgressEvent = std::function<void(TCustomDirectoryScanner& sender, bool& abort)>;

class TCustomDirectoryScanner {
public:
    TCustomDirectoryScanner();
    virtual ~TCustomDirectoryScanner();
    TCustomDirectoryScanner(const TCustomDirectoryScanner&) = delete;
    TCustomDirectoryScanner& operator=(const TCustomDirectoryScanner&) = delete;

    std::string Mask;  // tried anywhere in each file name; empty accepts every file
    bool Recursive = true;
    int FoundCount = 0;
    FileFoundEvent OnFileFound;
    FolderEnteredEvent OnFolderEntered;
    ProgressEvent OnProgress;

    // One scan of the tree below folder (one trailing separator is dropped).
    // True unless a handler aborted or an error (a handler's, an invalid mask)
    // ended it; a folder that cannot be listed gives true and nothing found.
    bool ScanFolderTree(std::string folder);
    // Walks one folder (no trailing separator), descending into sub-folders.
    bool ScanFolderLevel(const std::string& folder);

private:
    class Pattern;
    bool Accepts(const std::string& name);
    std::unique_ptr<Pattern> pattern_;
};

struct TDirectoryScannerItem {
    std::string Path;  // folder + "/" + name
};

// A scanner that keeps every found file in Items, in the order found.
class TDirectoryScanner : public TCustomDirectoryScanner {
public:
    TDirectoryScanner();

    std::vector<TDirectoryScannerItem> Items;
    void DeleteItem(int index);
    const TDirectoryScannerItem& GetItem(int index) const;

private:
    void AddFoundFile(const std::string& folder, const SearchRec& file);
    void ScanProgress();
};

}  // namespace tamarind
