#include "kestrel/core/sql/built_rows.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "platform/concurrency/process_workers.h"

namespace kestrel {

namespace {

// Rows a thread reads in one turn, and hands on together.
constexpr std::size_t kBatchRows = 512;

}  // namespace

void ProductFieldsOf(std::span<const MappedValue> values, std::vector<ProductField>& fields) {
    fields.clear();
    for (const MappedValue& v : values) fields.push_back({v.key, v.value, v.blank, v.zeroFromText});
}

BuiltProduct BuildProduct(StatementBuilder& builder, std::span<const ProductField> fields, bool firstProduct,
                          const PictureLookup& pictures) {
    if (fields.empty()) return {};
    if (!builder.Build(fields, firstProduct, pictures)) {
        const bool unchanged = builder.LeftOutReason() == StatementBuilder::LeftOut::NothingToSet;
        return {unchanged ? BuiltProduct::State::Unchanged : BuiltProduct::State::Skipped, {}, builder.Notes()};
    }
    return {BuiltProduct::State::Built, builder.Text(), builder.Notes()};
}

BuiltRows::BuiltRows(PriceListRows& rows, const ColumnMapping& mapping, const CleaningOptions& cleaning,
                     const SqlWriterSettings& settings, RunMode mode, int threads, std::stop_token stop)
    : rows_(rows), mapping_(mapping), cleaning_(cleaning), settings_(settings), mode_(mode),
      columns_(rows.ColumnCount()),
      // Each thread holds at most one batch, the caller one, and one waits
      // ready for each.
      built_({.workers = threads > 0 ? threads : std::min(2, platform::UsableCores()), .batchItems = kBatchRows},
             [this](Row& row) { return Take(row); }, [this] { return MakeBuilder(); }, std::move(stop)) {}

BuiltRows::~BuiltRows() = default;

bool BuiltRows::Take(Row& row) {
    if (!rows_.Next()) return false;
    row.number = rows_.CurrentRow();
    row.sourceRow = rows_.SourceRow();
    TakeMappedFields(mapping_, rows_, row.taken);
    return true;
}

platform::OrderedPool<BuiltRows::Row>::Work BuiltRows::MakeBuilder() {
    // Each thread maps, cleans and builds with a builder of its own.
    struct Builder {
        Builder(const SqlWriterSettings& settings, RunMode mode) : builder(settings, mode) {}
        StatementBuilder builder;
        std::vector<MappedValue> values;
        std::vector<ProductField> fields;
    };
    auto own = std::make_shared<Builder>(settings_, mode_);
    return [this, own](Row& row) {
        MapTakenFields(mapping_, columns_, row.taken, cleaning_, own->values);
        ProductFieldsOf(own->values, own->fields);
        const BuiltProduct product = BuildProduct(own->builder, own->fields, false, {});
        row.text.assign(product.text);
        row.state = product.state;
        row.notes = product.notes;
    };
}

bool BuiltRows::Next() {
    current_ = built_.Next();
    return current_ != nullptr;
}

int BuiltRows::CurrentRow() const { return current_->number; }

int BuiltRows::CurrentSourceRow() const { return current_->sourceRow; }

BuiltProduct BuiltRows::Product() const { return {current_->state, current_->text, current_->notes}; }

}  // namespace kestrel
