// The steps an import run hands over to other units: the product pictures, the
// preview window, the YML catalogue and the FTP delivery. Each is an interface;
// a run is given all four (the program's own, or fakes in tests).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kestrel/core/readers/yml_records.h"

namespace kestrel {

struct PreparedRun;
class RunReporter;

// Finds a product's pictures and writes their copies (small, big, full size)
// into the output picture folder.
class ProductPictures {
public:
    virtual ~ProductPictures() = default;

    // Called once before the first product of a run.
    virtual void BeginRun(const PreparedRun& run) = 0;

    // article: the product's article (in the pictures-only run, a base name of
    // the picture folder). outputRoot: the FTP staging folder, empty for the
    // output folder. sourceFolder: where to look (the YML pictures), empty for
    // the picture folder. Returns the base names whose "s.jpg" and ".jpg"
    // copies are to be written, and adds one to copies for every copy to be
    // written; the copies may be made later, by FinishRun at the latest. An
    // error that must end the run is thrown.
    virtual std::vector<std::string> Process(const std::string& article,
                                             const std::filesystem::path& outputRoot,
                                             const std::filesystem::path& sourceFolder, int& copies) = 0;
    // The same for pictures found by name: `files`, the names in
    // sourceFolder that the YML reader gave the offer's pictures (offer id
    // and its suffixes), whatever the picture template says. By default the
    // pictures are looked for as Process looks for them.
    virtual std::vector<std::string> ProcessFiles(const std::string& article, const std::filesystem::path& outputRoot,
                                                  const std::filesystem::path& sourceFolder,
                                                  const std::vector<std::string>& files, int& copies) {
        (void)files;
        return Process(article, outputRoot, sourceFolder, copies);
    }
    // The articles of every product the run is to write, in the run's order,
    // given before their pictures are asked for: a picture folder's file that
    // the template matches for several of them belongs to the longest article
    // only. Without them every matching file is taken.
    virtual void KnowArticles(std::vector<std::string> articles) { (void)articles; }

    // The copies of the run that could not be made or finished (a full disk,
    // a file-size limit): no file is left of any of them, and the copy
    // counter, which counts the copies as they are given out, counted them;
    // `first` and `reason` name the first of them and why, in Russian.
    // Complete once FinishRun returned.
    struct Skipped {
        int count = 0;
        std::string first;  // the copy's file name
        std::string reason;
    };
    virtual Skipped SkippedCopies() const { return {}; }

    // After the last product: waits for the picture work still going on,
    // showing its progress through the reporter. False when the reporter asked
    // to stop meanwhile (what was not begun is dropped). An error that must end
    // the run is thrown.
    virtual bool FinishRun(RunReporter& reporter) = 0;
    // A run that ends early (stopped, failed): drops the work not begun and
    // waits for the work going on. Harmless after FinishRun.
    virtual void AbandonRun() noexcept = 0;
};

// The preview grid: row 0 holds the titles, column 0 the marks ("Пометка"),
// columns 1.. one mapped field each; rows 1.. the price-list rows.
class PreviewWindow {
public:
    virtual ~PreviewWindow() = default;

    // Two columns and one row, column 0 titled "Пометка", no marks.
    virtual void Reset() = 0;
    // Adds the column when column lies at or beyond the column count.
    virtual void SetColumnTitle(int column, const std::string& title) = 0;
    // Column fieldIndex + 1; adds the row when row lies at or beyond the row
    // count; marks the row.
    virtual void SetCell(int row, int fieldIndex, const std::string& text) = 0;
    // Shows the window modally; true for OK.
    virtual bool ShowModal() = 0;

    virtual int RowCount() const = 0;     // title row included
    virtual int ColumnCount() const = 0;  // mark column included
    virtual std::string ColumnTitle(int column) const = 0;
    virtual std::string Cell(int row, int column) const = 0;
    virtual bool Marked(int row) const = 0;
};

// Reads a YML catalogue (a file or an address) into categories and offers,
// each a record of fields.
class YmlCatalogue {
public:
    virtual ~YmlCatalogue() = default;

    // Where the catalogue's pictures are put (known before Parse).
    virtual std::filesystem::path PictureFolder() const = 0;

    // source: the input file or address, "?pas=" added for a store of the
    // platform; the other settings come from run.settings. Each offer inside
    // the offer window goes to `offer` in document order, once its pictures are
    // in PictureFolder(); the handler may move from it. The categories are
    // appended to `categories`. False when the catalogue could not be read (the
    // reader has then shown its own message) or the run was asked to stop.
    virtual bool Parse(const PreparedRun& run, const std::string& source,
                       const std::function<void(YmlOffer&)>& offer, std::vector<YmlCategory>& categories,
                       RunReporter& reporter) = 0;
};

// Uploads a run's files to the store and has the store's loader script run
// them. The FTP and site settings come from run.settings.
class FtpDelivery {
public:
    virtual ~FtpDelivery() = default;

    enum class Kind { Sql, Pictures };

    // Uploads the SQL files (with the loader script) or the pictures of the
    // staging folder; the names under which SQL files were uploaded are added
    // to uploadedFiles. False when the upload failed.
    virtual bool UploadFiles(const PreparedRun& run, Kind kind, std::vector<std::string>& uploadedFiles,
                             RunReporter& reporter) = 0;
    // Asks the loader script to run each uploaded SQL file.
    virtual void RunSiteLoader(const PreparedRun& run, const std::vector<std::string>& uploadedFiles,
                               RunReporter& reporter) = 0;
    // Deletes the uploaded files from the server.
    virtual void DeleteUploadedFiles(const PreparedRun& run, const std::vector<std::string>& uploadedFiles,
                                     RunReporter& reporter) = 0;
    // True when something of this run's delivery failed (and was reported);
    // the interactive run then ends without "Импорт данных завершен!".
    virtual bool Failed() const = 0;

    // The files the uploads put on the server out of those they had to put
    // (both passes). A delivery that keeps no count answers zeros.
    struct Count {
        int copied = 0;
        int total = 0;
    };
    virtual Count Copied() const { return {}; }
    // What the run's end says of the delivery besides (files of cut-off
    // deliveries it removed from the server), one note a line.
    virtual std::vector<std::string> Notes() const { return {}; }
};

// The steps given to a run, every one of them; none is owned.
struct RunHooks {
    ProductPictures* pictures = nullptr;
    PreviewWindow* preview = nullptr;
    YmlCatalogue* yml = nullptr;
    FtpDelivery* ftp = nullptr;

    // True when every step is given.
    bool Complete() const { return pictures && preview && yml && ftp; }
};

}  // namespace kestrel
