// Price-list rows made into product statements by threads of their own: each
// thread in turn takes the next batch of rows from the reader, then maps,
// cleans and builds them with a statement builder of its own while the others
// do the same with theirs, and the statements come back in row order for the
// upload files. For runs whose statements do not depend on the rows before
// them: no pictures looked up, no YML start id (SqlWriter::StatementsStandAlone).
#pragma once

#include <cstddef>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "kestrel/core/readers/price_list_mapping.h"
#include "kestrel/core/readers/run_mode.h"
#include "kestrel/core/sql/sql_writer_settings.h"
#include "kestrel/core/sql/statement_builder.h"
#include "platform/concurrency/ordered_pool.h"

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
    ProductNotes notes;  // what it did to the store's prices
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
    // lives only its threads read `rows`. threads: 0 for two, or one where
    // the process has a single core (the rows are read one thread at a time,
    // so more builders do not help). A stop through `stop` ends a wait in
    // Next at once (it throws platform::Stopped).
    BuiltRows(PriceListRows& rows, const ColumnMapping& mapping, const CleaningOptions& cleaning,
              const SqlWriterSettings& settings, RunMode mode, int threads = 0, std::stop_token stop = {});
    // Stops the threads once each has done the row it works on.
    ~BuiltRows();
    BuiltRows(const BuiltRows&) = delete;
    BuiltRows& operator=(const BuiltRows&) = delete;

    // Moves to the next row; false after the last. Throws what reading,
    // mapping or building threw, at the row where it did.
    bool Next();
    // The current row's number in the price list, and its product (the text
    // valid until the next call).
    int CurrentRow() const;
    // The current row's number in the source as the user sees it there.
    int CurrentSourceRow() const;
    BuiltProduct Product() const;

private:
    struct Row {
        int number = 0;
        int sourceRow = 0;
        std::vector<std::string> taken;  // the mapped columns' texts
        std::string text;                // its statements
        BuiltProduct::State state = BuiltProduct::State::Empty;
        ProductNotes notes;
    };

    bool Take(Row& row);
    platform::OrderedPool<Row>::Work MakeBuilder();

    PriceListRows& rows_;
    const ColumnMapping& mapping_;
    const CleaningOptions& cleaning_;
    const SqlWriterSettings settings_;
    const RunMode mode_;
    const int columns_;
    Row* current_ = nullptr;
    // Rows read in turn, built beside one another, given back in row order.
    platform::OrderedPool<Row> built_;  // last: its threads end before the rest goes
};

}  // namespace kestrel
