#include "kestrel/core/run/import_run.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "kestrel/core/sql/category_sql.h"
#include "kestrel/core/readers/column_map.h"
#include "kestrel/core/stage/program_title.h"
#include "common/error_text.h"
#include "kestrel/core/readers/input_kind.h"
#include "kestrel/core/run/list_folder.h"
#include "kestrel/core/readers/price_list.h"
#include "kestrel/core/readers/price_list_mapping.h"
#include "kestrel/core/stage/reporter.h"
#include "kestrel/core/stage/run_folders.h"
#include "kestrel/core/stage/run_messages.h"
#include "kestrel/core/run/run_stage_settings.h"
#include "kestrel/core/sql/sql_writer.h"
#include "kestrel/core/readers/value_cleaning.h"
#include "kestrel/core/readers/yml_offer_rows.h"
#include "platform/text/text.h"

namespace kestrel {

namespace fs = std::filesystem;

namespace {

// Preview columns are made for price-list columns 1 to 50.
constexpr int kPreviewColumnLimit = 50;

bool FileExists(const fs::path& file) {
    std::error_code ec;
    return fs::is_regular_file(file, ec);
}

// Removes every occurrence of an ASCII pattern, letter case ignored.
void EraseAllNoCase(std::string& s, std::string_view pattern) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        if (platform::EqualsNoCase(std::string_view(s).substr(i, pattern.size()), pattern)) {
            i += pattern.size();
        } else {
            out += s[i++];
        }
    }
    s = std::move(out);
}

// The mapped columns a price list does not have: reading them would give
// every product an empty value (a price of 0). One line per field.
std::string ColumnsBeyondTheList(const ColumnMapping& mapping, const PriceListRows& rows) {
    if (rows.RowCount() < 1) return {};  // nothing will be read
    const int last = rows.UsedColumnCount();
    if (last == 0) return "Прайс-лист не содержит данных: в нём нет ни одной заполненной колонки!";
    std::string message;
    for (const MappingRow& m : mapping.Rows()) {
        if (m.blank || m.column <= last) continue;
        if (!message.empty()) message += "\r\n";
        message += "Поле \"" + m.label + "\": колонка " + std::to_string(m.column) +
                   " находится за последней колонкой прайс-листа (" + std::to_string(last) + ")!";
    }
    return message;
}

class Runner {
public:
    Runner(const RunControl& control, const RunHooks& hooks)
        : run_(control.Run()),
          s_(run_.settings),
          reporter_(control.Reporter()),
          hooks_(hooks),
          interactive_(run_.mode == RunMode::Interactive),
          preview_(interactive_ && s_.ReadBefore) {}

    RunOutcome Run() {
        try {
            reporter_.Began(s_.Variant);
            if (interactive_ && run_.picturesOnly)
                PicturesOnly();
            else
                Import();
        } catch (const std::exception& e) {
            // The output folder is as it was before the error is shown.
            DropNewFiles();
            // An error met while the run stops (a write the stop cut short)
            // is part of the stop.
            if (StopAsked()) {
                Stop();
            } else {
                out_.end = RunEnd::Failed;
                reporter_.Failed(common::ErrorText(e));
            }
        }
        // A stopped run leaves no picture work behind it, and a run that did
        // not complete leaves the output folder as it was.
        DropNewFiles();
        out_.fileCounter = FileCounter();
        if (writer_) out_.productsWritten = writer_->ProductsWritten();
        return out_;
    }

private:
    // The picture work, the files being written and a local run's new set
    // not committed: all go (harmless after the commit).
    void DropNewFiles() noexcept {
        hooks_.pictures->AbandonRun();
        if (writer_) writer_->Abandon();
        if (output_) output_->Abandon();
    }

    int FileCounter() const { return (writer_ ? writer_->FilesCreated() : 0) + copies_; }

    // The run's stop (its handle's), as the steps read it.
    bool StopAsked() const { return run_.stop.stop_requested(); }

    // The run ends stopped: what it was writing is dropped at once.
    void Stop() {
        DropNewFiles();
        out_.end = RunEnd::Stopped;
        reporter_.Stopped();
    }

    // Where the new files go until the commit: the staging folder of an FTP
    // run, else the output folder's own staging folder.
    fs::path WriteRoot() const { return output_ ? output_->Folder() : run_.stagingFolder; }

    // The run's folders made ready (its output folder's staging folder).
    void ReadyFolders() { output_ = ReadyRunFolders(run_); }

    // The run's new files take their places: the SQL files their own names,
    // and a local run's new set moves into the output folder. A stop asked
    // until the commit's first move leaves the folder as it was: false, the
    // run ends stopped.
    bool CommitOutput() {
        if (Stopping()) return false;
        if (writer_) writer_->Commit();
        if (output_ && !output_->Commit(run_.stop)) {
            Stop();
            return false;
        }
        reporter_.FilesKept();
        return true;
    }

    std::vector<std::string> Pictures(const std::string& article) {
        if (run_.inputKind != InputKind::Yml || run_.picturesOnly)
            return hooks_.pictures->Process(article, WriteRoot(), ymlPictureFolder_, copies_);
        // A YML offer's pictures are the files the reader stored them under.
        const std::vector<std::string>* files = ymlFiles_;
        if (!files) {
            const auto it = ymlFilesByArticle_.find(article);
            static const std::vector<std::string> kNone;
            files = it == ymlFilesByArticle_.end() ? &kNone : &it->second;
        }
        return hooks_.pictures->ProcessFiles(article, WriteRoot(), ymlPictureFolder_, *files, copies_);
    }

    // The articles of the rows, in their order: the run's first pass when it
    // has pictures to give, so that a picture that several articles' template
    // matches goes to its own product. False when the run was stopped.
    bool CollectArticles(PriceListRows& rows, const ColumnMapping& mapping, const CleaningOptions& cleaning,
                         std::vector<std::string>& articles) {
        const int maximum = std::max(rows.RowCount(), 1);
        reporter_.Progress(0, maximum);
        std::vector<MappedValue> values;
        while (rows.Next()) {
            if (Stopping()) return false;
            reporter_.Progress(rows.CurrentRow(), maximum);
            MapCurrentRow(mapping, rows, cleaning, values);
            for (const MappedValue& v : values)
                if (v.key == kArticleKey) articles.push_back(v.value);
        }
        return true;
    }

    // Whether the run's end tells of a price field's zero or kept values: a
    // YML catalogue gives its offers one price (the other price columns of
    // its fixed table are always empty).
    bool NotedPrice(std::string_view key) const { return run_.inputKind != InputKind::Yml || key == kMainPriceKey; }

    // The writer asks for pictures only where a product can have them: a YML
    // catalogue's downloaded pictures, or a picture folder.
    PictureLookup PictureStep() {
        if (run_.inputKind != InputKind::Yml && platform::Trim(s_.PictureFolder).empty()) return {};
        return [this](const std::string& article) { return Pictures(article); };
    }

    void PicturesOnly() {
        ReadyFolders();
        const std::vector<std::string> names =
            PictureBaseNames(ListFolder(fs::path(platform::Trim(s_.PictureFolder))));
        const int count = static_cast<int>(names.size());
        reporter_.StageBegan(RunStage::Pictures);
        reporter_.Progress(0, count);
        hooks_.pictures->BeginRun(run_);
        hooks_.pictures->KnowArticles(names);
        for (int i = 1; i <= count; ++i) {
            if (StopAsked()) return Stop();
            reporter_.Progress(i, count);
            Pictures(names[i - 1]);
        }
        if (!FinishPictures()) return;
        if (!CommitOutput()) return;
        std::vector<std::string> notes;
        if (const std::optional<std::string> skipped = SkippedCopiesNoteOfRun()) notes.push_back(*skipped);
        reporter_.PicturesDone(notes);
    }

    // The chain: the reader's rows, mapped and cleaned, become statements in
    // the upload files; then the pictures are finished and the files delivered.
    void Import() {
        if (!InputAdmitted()) return;
        const bool yml = run_.inputKind == InputKind::Yml;
        // Said before anything is read: a number of products per file that
        // is none.
        const SqlWriterSettings writerSettings = SqlWriterSettingsOf(s_, yml);
        SqlWriter::CheckSettings(writerSettings);
        const ColumnMapping mapping(yml ? YmlColumnMap(s_.CreateCatelogs) : s_.ColumnMapSettings.Rows());
        const CleaningOptions cleaning{s_.IDCategory, run_.mode};
        // The price list is opened and checked before anything on disk
        // changes: a list that cannot be read leaves the last run's files.
        std::unique_ptr<PriceListRows> rows;
        std::optional<std::vector<std::string>> articles;
        if (!yml) {
            rows = PriceListRowsChecked(mapping, cleaning, articles);
            if (!rows) return;
        }
        ReadyFolders();
        writer_ = std::make_unique<SqlWriter>(WriteRoot(), writerSettings, run_.mode);
        writer_->OnFileSplit([this](int number) { reporter_.FileWritten(number); });
        if (yml) {
            rows = CatalogueRows(mapping, cleaning);
            if (!rows) return;
        }

        const std::vector<int> previewColumn = preview_ ? PreviewColumns(mapping) : std::vector<int>{};
        if (!preview_) StartWriting();
        BeginPictures();
        if (articles) hooks_.pictures->KnowArticles(std::move(*articles));
        const bool linesLeftUnread = rows->LinesLeftUnread();
        // The preview's rows are read now and written once it is confirmed.
        if (!yml && !preview_) reporter_.StageBegan(RunStage::Writing);
        if (!WriteRows(*rows, mapping, cleaning, previewColumn)) return;
        rows.reset();
        // A streamed catalogue's offers were written during the reading.
        if (yml && !preview_) reporter_.Progress(1, 1);
        if (!EndWriting()) return;

        // The pictures are all made before the files take their names and
        // are delivered: a stop meanwhile leaves the previous run's files.
        reporter_.StageBegan(RunStage::Pictures);
        if (!FinishPictures()) return;
        if (!CommitOutput()) return;
        Deliver();
        // A window closed during the delivery stopped it between files.
        if (StopAsked()) return Stop();
        ReportDone(linesLeftUnread);
    }

    // The readers know spreadsheets and delimited text; a YML catalogue is
    // read in an interactive run only, when the reporter allows it. False:
    // the run was refused.
    bool InputAdmitted() {
        const InputKind kind = run_.inputKind;
        const bool yml = kind == InputKind::Yml;
        if (!(kind == InputKind::Excel || kind == InputKind::Text || (yml && interactive_))) {
            Refuse(std::string(kBadInputFormatMessage));
            return false;
        }
        if (yml && !reporter_.CatalogueAllowed()) {
            out_.end = RunEnd::Refused;
            return false;
        }
        return true;
    }

    // The price list opened, its mapped columns checked; with pictures to
    // give, the run's articles are known before its first statement: a first
    // pass over the rows into `articles`, then the list opened again (the
    // preview knows them from its own rows). Nothing when the run ends here
    // (refused or stopped).
    std::unique_ptr<PriceListRows> PriceListRowsChecked(const ColumnMapping& mapping, const CleaningOptions& cleaning,
                                                        std::optional<std::vector<std::string>>& articles) {
        reporter_.StageBegan(RunStage::Reading);
        const PriceListOptions options = PriceListOptionsOf(s_, run_.mode);
        std::unique_ptr<PriceListRows> rows = OpenPriceList(run_.inputKind, options);
        const std::string beyond = ColumnsBeyondTheList(mapping, *rows);
        if (!beyond.empty()) {
            Refuse(beyond);
            return nullptr;
        }
        if (!preview_ && PictureStep()) {
            articles.emplace();
            if (!CollectArticles(*rows, mapping, cleaning, *articles)) return nullptr;
            rows = OpenPriceList(run_.inputKind, options);
        }
        return rows;
    }

    // The YML catalogue read (StreamCatalogue); the rows of the offers it kept
    // for the preview (none without it: streamed offers are written). Nothing
    // when the run ends here.
    std::unique_ptr<PriceListRows> CatalogueRows(const ColumnMapping& mapping, const CleaningOptions& cleaning) {
        std::vector<YmlOffer> offers;  // kept for the preview only
        if (!StreamCatalogue(mapping, cleaning, offers)) return nullptr;
        for (const YmlOffer& o : offers) {
            std::vector<std::string>& files = ymlFilesByArticle_[o.id];
            files.insert(files.end(), o.pictureFiles.begin(), o.pictureFiles.end());
        }
        return MakeYmlOfferRows(std::move(offers));
    }

    // The upload files finished, or the preview's marked rows written once
    // it is confirmed. False when the run ends here: the preview cancelled
    // (nothing was written: the output folder stays as it was), or stopped.
    bool EndWriting() {
        if (!preview_) {
            const int last = writer_->FileNumber();
            writer_->Finish(writer_->ProductsWritten() > 0);
            reporter_.FileWritten(last);
        } else if (!WritePreview()) {
            out_.end = RunEnd::Cancelled;
            DropNewFiles();
            reporter_.Cancelled();
            return false;
        }
        return out_.end != RunEnd::Stopped;
    }

    // A run that ends before anything is written.
    void Refuse(const std::string& text) {
        out_.end = RunEnd::Refused;
        reporter_.Refused(text);
    }

    // The YML catalogue read. Without the preview each offer goes to the
    // writer as soon as it is read, so memory does not grow with the
    // catalogue; with it the offers are kept in `offers`. False when the run
    // ends here (refused or stopped).
    bool StreamCatalogue(const ColumnMapping& mapping, const CleaningOptions& cleaning, std::vector<YmlOffer>& offers) {
        reporter_.Progress(0, 100);
        YmlOfferRow row;
        int offersWritten = 0;  // the offer's place, for the notes
        std::vector<MappedValue> streamed;
        const PictureLookup streamLookup = PictureStep();
        const auto sink = [&](YmlOffer& offer) {
            if (preview_) {
                offers.push_back(std::move(offer));
                return;
            }
            StartWriting();
            row.Load(offer);
            MapCurrentRow(mapping, row, cleaning, streamed);
            ymlFiles_ = &offer.pictureFiles;
            writer_->WriteProduct(streamed, streamLookup);
            ymlFiles_ = nullptr;
            priceNotes_.Add(++offersWritten, writer_->LastNotes());
        };
        if (ReadCatalogue(sink)) return true;
        writer_->Abandon();
        // The reader has said why it could not read the catalogue.
        if (StopAsked())
            Stop();
        else
            out_.end = RunEnd::Refused;
        return false;
    }

    // The preview's column titles; by mapping index, the preview column of
    // each mapping row (0: none).
    std::vector<int> PreviewColumns(const ColumnMapping& mapping) {
        PreviewWindow& p = *hooks_.preview;
        p.Reset();
        std::vector<int> previewColumn;
        int next = 0;
        for (const MappingRow& m : mapping.Rows()) {
            int column = 0;
            if (!m.blank && m.column >= 1 && m.column <= kPreviewColumnLimit) {
                column = ++next;
                p.SetColumnTitle(column, m.label);
            }
            previewColumn.push_back(column);
        }
        return previewColumn;
    }

    void BeginPictures() {
        if (!picturesBegun_) hooks_.pictures->BeginRun(run_);
        picturesBegun_ = true;
    }

    // Each row mapped and cleaned, then written, or put in the preview. False when the run was stopped.
    bool WriteRows(PriceListRows& rows, const ColumnMapping& mapping, const CleaningOptions& cleaning,
                   const std::vector<int>& previewColumn) {
        const int maximum = std::max(rows.RowCount(), 1);
        std::vector<MappedValue> values;
        const PictureLookup lookup = PictureStep();
        int previewRow = 0;
        // Mapping row number -> index in mapping.Rows().
        std::vector<int> indexOfRow;
        for (std::size_t i = 0; i < mapping.Rows().size(); ++i) {
            const int number = mapping.Rows()[i].number;
            if (number >= static_cast<int>(indexOfRow.size())) indexOfRow.resize(number + 1, -1);
            indexOfRow[number] = static_cast<int>(i);
        }

        reporter_.Progress(0, maximum);
        if (!preview_ && !lookup && writer_->StatementsStandAlone()) {
            // Nothing of a product depends on the rows before it: threads
            // build the products while the files are written.
            // A stop ends the wait for rows at once (platform::Stopped, taken
            // as the stop by Run's catch).
            BuiltRows built(rows, mapping, cleaning, writer_->Settings(), writer_->Mode(), 0, run_.stop,
                            &writer_->Files());
            while (built.Next()) {
                if (Stopping()) return false;
                reporter_.Progress(built.CurrentRow(), maximum);
                const BuiltProduct product = built.Product();
                writer_->AddBuilt(product);
                priceNotes_.Add(built.CurrentSourceRow(), product.notes);
            }
            return true;
        }
        while (rows.Next()) {
            if (Stopping()) return false;
            reporter_.Progress(rows.CurrentRow(), maximum);
            MapCurrentRow(mapping, rows, cleaning, values);
            if (preview_) {
                ++previewRow;
                PreviewRowNotes notes{rows.SourceRow(), {}};
                for (const MappedValue& v : values) {
                    const MappingRow& m = mapping.Rows()[static_cast<std::size_t>(indexOfRow[v.mappingRow])];
                    const int column = previewColumn[indexOfRow[v.mappingRow]];
                    if (column <= 0) continue;
                    // An update keeps the store's price for a blank cell: the
                    // preview shows it blank.
                    const bool kept = s_.UpdateTov && m.cleaning.price && v.blank;
                    hooks_.preview->SetCell(previewRow, column - 1, kept ? std::string() : v.value);
                    if (!m.cleaning.price || !NotedPrice(m.key)) continue;
                    if (v.zeroFromText)
                        notes.zeroColumns.push_back(column);
                    else if (!s_.UpdateTov && v.blank)
                        notes.blankColumns.push_back(column);
                }
                previewNotes_.push_back(std::move(notes));
                continue;
            }
            writer_->WriteProduct(values, lookup);
            priceNotes_.Add(rows.SourceRow(), writer_->LastNotes());
        }
        return true;
    }

    // The run went through: what it left out, said once at its end.
    void ReportDone(bool linesLeftUnread) {
        std::vector<std::string> notes;
        if (writer_->ProductsSkipped() > 0)
            notes.push_back(SkippedRowsNote(writer_->ProductsSkipped()));
        if (priceNotes_.kept.count > 0) notes.push_back(KeptPricesNote(priceNotes_.kept.count, priceNotes_.kept.rows));
        if (priceNotes_.zero.count > 0)
            notes.push_back(ZeroPricesNote(priceNotes_.zero.count, priceNotes_.zero.rows));
        if (priceNotes_.blank.count > 0) notes.push_back(NoPriceNote(priceNotes_.blank.count, priceNotes_.blank.rows));
        if (const std::optional<std::string> skipped = SkippedCopiesNoteOfRun()) notes.push_back(*skipped);
        if (linesLeftUnread) notes.push_back(UnreadLinesNote());
        if (!run_.stagingFolder.empty())
            for (std::string& n : hooks_.ftp->Notes()) notes.push_back(std::move(n));
        const bool deliveryFailed = !run_.stagingFolder.empty() && hooks_.ftp->Failed();
        reporter_.Completed(notes, deliveryFailed);
    }

    // Waits for the picture work; false when the run was asked to stop.
    // The copies that could not be made are gone: the file counter loses them.
    bool FinishPictures() {
        if (hooks_.pictures->FinishRun(reporter_)) {
            copies_ -= hooks_.pictures->SkippedCopies().count;
            return true;
        }
        Stop();
        return false;
    }

    // What the end says of the picture copies that could not be made.
    std::optional<std::string> SkippedCopiesNoteOfRun() const {
        const ProductPictures::Skipped skipped = hooks_.pictures->SkippedCopies();
        if (skipped.count == 0) return std::nullopt;
        return SkippedCopiesNote(skipped.count, skipped.first, skipped.reason);
    }

    // True when the run stops here.
    bool Stopping() {
        if (!StopAsked()) return false;
        Stop();
        return true;
    }

    // The SQL file is opened and the picture step begun once, before the
    // first product (a streamed catalogue's first offer, or the first row).
    void StartWriting() {
        if (firstFileOpen_) return;
        firstFileOpen_ = true;
        writer_->OpenFirstFile();
        BeginPictures();
    }

    // The YML catalogue: each offer to `offer`, "tree.sql" when asked.
    bool ReadCatalogue(const std::function<void(YmlOffer&)>& offer) {
        std::string source = platform::Trim(s_.InputFile);
        const std::string password = platform::Trim(s_.PassYML);
        if (BeginsWithHttp(source) && s_.SiteOrvalis && !password.empty()) {
            if (!source.empty() && source.back() == '/') source.pop_back();
            source += "?pas=" + password;
        }
        std::vector<YmlCategory> categories;
        ymlPictureFolder_ = hooks_.yml->PictureFolder();
        const bool read = hooks_.yml->Parse(run_, source, offer, categories, reporter_);
        reporter_.UpFormInfo("");
        reporter_.TrayHint(kProgramTitle);
        if (!read) return false;
        if (s_.CreateCatelogs && !categories.empty()) WriteTreeFile(WriteRoot(), s_.UpdateTov, categories);
        return true;
    }

    // The confirmed preview's marked rows; false when it was not confirmed.
    bool WritePreview() {
        PreviewWindow& p = *hooks_.preview;
        const int rowCount = p.RowCount();
        reporter_.Progress(0, std::max(rowCount - 1, 0));
        if (!p.ShowModal()) return false;
        reporter_.StageBegan(RunStage::Writing);
        writer_->OpenFirstFile();
        const int columns = p.ColumnCount();
        // The keys of the preview's columns; the values change row by row.
        std::vector<SqlField> fields;
        std::vector<bool> prices;
        std::vector<bool> notedPrices;
        for (int c = 1; c < columns; ++c) {
            std::string key = LabelKey(platform::Trim(p.ColumnTitle(c)));
            std::string canonical = CanonicalFieldKey(key);
            prices.push_back(CleaningRulesOf(canonical.empty() ? key : canonical).price);
            notedPrices.push_back(prices.back() && NotedPrice(canonical));
            fields.push_back({canonical.empty() ? std::move(key) : std::move(canonical), {}});
        }
        const PictureLookup lookup = PictureStep();
        if (lookup) {
            // The products to be written, for the owners of the pictures.
            std::vector<std::string> articles;
            for (int c = 1; c < columns; ++c) {
                if (fields[c - 1].key != kArticleKey) continue;
                for (int j = 1; j < rowCount; ++j)
                    if (p.Marked(j)) articles.push_back(platform::Trim(p.Cell(j, c)));
            }
            hooks_.pictures->KnowArticles(std::move(articles));
        }
        for (int j = 1; j < rowCount; ++j) {
            if (!p.Marked(j)) continue;
            if (Stopping()) return true;
            reporter_.Progress(j, std::max(rowCount - 1, 1));
            ProductNotes madeZero;  // prices this writing sets to 0
            std::vector<bool> madeZeroIn(static_cast<std::size_t>(columns), false);
            for (int c = 1; c < columns; ++c) {
                std::string& value = fields[c - 1].value;
                value = platform::Trim(p.Cell(j, c));
                if (!prices[c - 1]) continue;
                value = CleanPriceText(std::move(value));
                // A price corrected to words or left blank is 0, as cleaning
                // makes it (an update keeps the store's price for a blank one).
                if (IsNumeric(value) || (s_.UpdateTov && value.empty())) continue;
                if (notedPrices[c - 1]) (value.empty() ? madeZero.zeroFromBlank : madeZero.zeroFromText) = true;
                madeZeroIn[static_cast<std::size_t>(c)] = true;
                value = "0";
            }
            writer_->WriteProduct(fields, lookup);
            ProductNotes notes = writer_->LastNotes();
            notes.zeroFromText = notes.zeroFromText || madeZero.zeroFromText;
            notes.zeroFromBlank = notes.zeroFromBlank || madeZero.zeroFromBlank;
            const PreviewRowNotes* shown =
                j - 1 < static_cast<int>(previewNotes_.size()) ? &previewNotes_[static_cast<std::size_t>(j - 1)] : nullptr;
            // A price that became 0 when the row was read and still reads 0.
            const auto stillZero = [&](int c) {
                return c < columns && !madeZeroIn[static_cast<std::size_t>(c)] &&
                       fields[static_cast<std::size_t>(c - 1)].value == "0";
            };
            if (shown) {
                for (const int c : shown->zeroColumns)
                    if (stillZero(c)) notes.zeroFromText = true;
                for (const int c : shown->blankColumns)
                    if (stillZero(c)) notes.zeroFromBlank = true;
            }
            priceNotes_.Add(shown ? shown->sourceRow : j, notes);
        }
        writer_->Finish(true);
        return true;
    }

    void Deliver() {
        if (!run_.stagingFolder.empty()) {
            if (!FileExists(run_.stagingFolder / "upload_0.sql")) return;
            reporter_.StageBegan(RunStage::Delivery);
            reporter_.Progress(0, FileCounter());
            const bool sqlOk = hooks_.ftp->UploadFiles(run_, FtpDelivery::Kind::Sql, out_.uploadedFiles, reporter_);
            const bool picturesOk =
                sqlOk && hooks_.ftp->UploadFiles(run_, FtpDelivery::Kind::Pictures, out_.uploadedFiles, reporter_);
            if (StopAsked()) {
                const FtpDelivery::Count copied = hooks_.ftp->Copied();
                reporter_.FtpStopped(copied.copied, copied.total);
            } else {
                reporter_.FtpUploaded(sqlOk, picturesOk, FileCounter());
            }
            if (!out_.uploadedFiles.empty()) {
                reporter_.StageBegan(RunStage::Loading);
                hooks_.ftp->RunSiteLoader(run_, out_.uploadedFiles, reporter_);
            }
            // Also after a stopped or failed upload: what it began to put goes.
            hooks_.ftp->DeleteUploadedFiles(run_, out_.uploadedFiles, reporter_);
            return;
        }
        const fs::path folder(platform::Trim(s_.OutFolder));
        if (!FileExists(folder / "upload_0.sql")) return;
        reporter_.DeliveredLocally(folder, FileCounter());
    }

    const PreparedRun& run_;
    const KestrelSettings& s_;
    RunReporter& reporter_;
    const RunHooks& hooks_;
    const bool interactive_;
    // The run shows its rows before it writes them, and writes those the user
    // confirms.
    const bool preview_;
    // What the run's updates did to the store's prices: the rows, counted,
    // the first of them by number.
    struct PriceRows {
        int count = 0;
        std::vector<int> rows;  // at most kNotedRows
    };
    struct PriceNotes {
        PriceRows kept;   // a price kept as the store has it (blank cell)
        PriceRows zero;   // a price set to 0 from a text
        PriceRows blank;  // a price set to 0 for a blank or missing cell
        void Add(int row, const ProductNotes& notes) {
            auto note = [row](PriceRows& r) {
                ++r.count;
                if (r.rows.size() < kNotedRows) r.rows.push_back(row);
            };
            if (notes.keptPrice) note(kept);
            if (notes.zeroFromText) note(zero);
            if (notes.zeroFromBlank) note(blank);
        }
    };
    PriceNotes priceNotes_;
    // Of each preview row: its row in the source and the preview columns
    // whose price became 0 from a text, or (an insert) from a blank cell.
    struct PreviewRowNotes {
        int sourceRow = 0;
        std::vector<int> zeroColumns;
        std::vector<int> blankColumns;
    };
    std::vector<PreviewRowNotes> previewNotes_;
    std::unique_ptr<OutputStaging> output_;  // a local run's new set until the commit
    std::unique_ptr<SqlWriter> writer_;
    fs::path ymlPictureFolder_;
    // A YML offer's picture files: of the offer being written, or by article
    // (the preview's offers).
    const std::vector<std::string>* ymlFiles_ = nullptr;
    std::unordered_map<std::string, std::vector<std::string>> ymlFilesByArticle_;
    bool firstFileOpen_ = false;
    bool picturesBegun_ = false;
    int copies_ = 0;
    RunOutcome out_;
};

}  // namespace

std::vector<std::string> PictureBaseNames(const std::vector<std::string>& entries) {
    std::vector<std::string> names;
    std::unordered_set<std::string> seen;  // lower-case forms
    for (std::string name : entries) {
        EraseAllNoCase(name, "_big.jpg");
        EraseAllNoCase(name, "s.jpg");
        EraseAllNoCase(name, ".jpg");
        // A name that was nothing but the endings would stand for every picture.
        if (name.empty()) continue;
        if (!seen.insert(platform::Utf8Lower(name)).second) continue;
        names.push_back(std::move(name));
    }
    return names;
}

RunOutcome DoProcess(RunControl& control, const RunHooks& hooks) {
    if (!hooks.Complete()) throw std::logic_error("DoProcess: a run is given every step");
    if (!control.Prepared()) throw std::logic_error("DoProcess: the run is prepared first");
    return Runner(control, hooks).Run();
}

}  // namespace kestrel
