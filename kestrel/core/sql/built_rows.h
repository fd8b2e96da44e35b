// Price-list rows made into product statements by threads of their own, while
// the caller writes the statements of the rows before them. Rows go in runs
// of consecutive rows: each thread in turn takes the next run, then maps,
// cleans and builds its rows with a statement builder of its own while the
// others do the same with theirs, and the statements come back in row order
// for the upload files. A text list's runs are the parts its first pass
// found: each thread reads its part of the file itself, and a Windows-1251
// list stays in its own bytes from the file to the statements. For runs whose
// statements do not depend on the rows before them: no pictures looked up, no
// YML start id (SqlWriter::StatementsStandAlone).
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "kestrel/core/readers/price_list_mapping.h"
#include "kestrel/core/readers/price_list_split.h"
#include "kestrel/core/readers/price_list_text.h"
#include "kestrel/core/readers/run_mode.h"
#include "kestrel/core/sql/sql_writer_settings.h"
#include "kestrel/core/sql/statement_builder.h"
#include "kestrel/core/sql/upload_files.h"
#include "platform/concurrency/ordered_pool.h"
#include "platform/text/text_buffer.h"

namespace kestrel {

// One row made into a product.
struct BuiltProduct {
    enum class State {
        Empty,      // no mapping row takes part: nothing to write
        Skipped,    // left out by the statement builder: no article to address it by
        Unchanged,  // an update that would set nothing (every price kept): nothing to write
        Built,      // its statements are `text`
    };
    State state = State::Empty;
    std::string_view text;
    ProductNotes notes;    // what it did to the store's prices
    bool written = false;  // its upload file was written whole by the builders (UploadFiles::WriteWholeFile)
};

// A product made by `builder` (its text valid until the builder's next
// product): Empty without fields, Skipped or Unchanged when the builder
// leaves it out.
BuiltProduct BuildProduct(StatementBuilder& builder, std::span<const ProductField> fields, bool firstProduct,
                          const PictureLookup& pictures);
// The builder's input for a row's mapped values (views into them).
void ProductFieldsOf(std::span<const MappedValue> values, std::vector<ProductField>& fields);

class BuiltRows {
public:
    // `rows`, `mapping` and `cleaning` must outlive this object; while it
    // lives only its threads read `rows`. threads: 0 for the default: one a
    // usable core, up to eight, for a text list whose rows were not read yet
    // (each thread reads its own parts), else two, or one where the process
    // has a single core (the rows are read one thread at a time, so more
    // builders do not help). A stop through `stop` ends a wait in Next at once (it throws
    // platform::Stopped). With `files` (the run's upload files, opened), a
    // create run of a text list, whose every row is one product numbered as
    // the row, has the threads write the files that lie whole in their parts
    // themselves (all but the first and the last); those rows' products come
    // marked as written.
    BuiltRows(PriceListRows& rows, const ColumnMapping& mapping, const CleaningOptions& cleaning,
              const SqlWriterSettings& settings, RunMode mode, int threads = 0, std::stop_token stop = {},
              UploadFiles* files = nullptr);
    // Stops the threads once each has done the row it works on.
    ~BuiltRows();
    BuiltRows(const BuiltRows&) = delete;
    BuiltRows& operator=(const BuiltRows&) = delete;

    // Moves to the next row; false after the last. Throws what reading,
    // mapping or building threw, at the row where it did, and again at every
    // later call.
    bool Next();
    // The current row's number in the price list, and its product (the text
    // valid until the next call).
    int CurrentRow() const { return current_->firstRow + static_cast<int>(index_); }
    // The current row's number in the source as the user sees it there.
    int CurrentSourceRow() const { return current_->firstSourceRow + static_cast<int>(index_); }
    BuiltProduct Product() const;

private:
    // Consecutive rows built together: their statements one after the other.
    struct Batch {
        int firstRow = 0;
        int firstSourceRow = 0;
        struct Row {
            BuiltProduct::State state = BuiltProduct::State::Empty;
            std::size_t end = 0;   // where its text ends in `text`
            ProductNotes notes;
            bool written = false;  // in a file written whole
        };
        std::vector<Row> rows;
        platform::TextBuffer text;
        std::exception_ptr error;  // thrown after the rows
        std::size_t part = 0;      // a text list's part
        std::vector<std::vector<std::string>> taken;  // other lists: the rows' mapped columns' texts
    };
    // What a thread builds with.
    struct Builder;

    bool TakeRows(Batch& batch);
    bool TakePart(Batch& batch);
    platform::OrderedPool<Batch>::Work MakeBuilder();
    void BuildTaken(Builder& builder, Batch& batch);
    void BuildPart(Builder& builder, Batch& batch);
    void BuildLine(Builder& builder, std::string_view line, Batch& batch);
    void Add(Builder& builder, Batch& batch);
    // Writes the upload files that lie whole in the batch's rows.
    void WriteWholeFiles(Batch& batch);
    // Throws the failure the rows came to, once they are all given.
    [[noreturn]] void Fail();

    PriceListRows& rows_;
    const ColumnMapping& mapping_;
    const CleaningOptions& cleaning_;
    const SqlWriterSettings settings_;
    const RunMode mode_;
    const int columns_;
    const TextListParts* parts_;  // a text list read part by part, else null
    UploadFiles* wholeFiles_;     // where threads write whole files, else null
    const long long rowCount_;
    // The mapping rows that take part, in mapping order: their index in
    // mapping_.Rows() and the column their value comes from (0: none).
    struct Taking {
        std::size_t index;
        int column;
        // A raw field of a text list holding none of these needs no work:
        // its value, cleaned, is its bytes, and they go into the literal as
        // they are.
        unsigned char work;
    };
    std::vector<Taking> taking_;
    // What the taking and the caller write, each on cache lines of its own,
    // away from what the threads read.
    alignas(64) std::size_t nextPart_ = 0;
    std::atomic<bool> failed_{false};  // a batch failed: nothing more is taken

    alignas(64) const Batch* current_ = nullptr;
    std::size_t index_ = 0;  // of the current row in current_
    std::exception_ptr failure_;
    // Rows taken in turn, built beside one another, given back in row order.
    platform::OrderedPool<Batch> built_;  // last: its threads end before the rest goes
};

}  // namespace kestrel
