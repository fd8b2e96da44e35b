#include "kestrel/core/sql/built_rows.h"


namespace kestrel {

namespace {

constexpr std::size_t kBatchRows = 512;

}  // namespace

struct BuiltRows::Batch {
    std::size_t seq = 0;
    bool inUse = false;  // read or built for `seq`, or held by the caller
    bool ready = false;  // built: the caller may take it
    std::size_t count = 0;         // rows
    bool last = false;             // no rows after these
    std::exception_ptr error;      // the row after these failed
    std::vector<int> numbers = std::vector<int>(kBatchRows);
    std::vector<std::vector<std::string>> taken = std::vector<std::vector<std::string>>(kBatchRows);
    std::string text;               // the rows' statements one after the other
    std::vector<std::size_t> ends;  // where each row's statements end in `text`
    std::vector<BuiltProduct::State> states;
};

void ProductFieldsOf(std::span<const MappedValue> values, std::vector<ProductField>& fields) {
    fields.clear();
    for (const MappedValue& v : values) fields.push_back({v.key, v.value});
}

BuiltProduct BuildProduct(StatementBuilder& builder, std::span<const ProductField> fields, bool firstProduct,
                          const PictureLookup& pictures) {
    if (fields.empty()) return {};
    if (!builder.Build(fields, firstProduct, pictures)) return {BuiltProduct::State::Skipped, {}};
    return {BuiltProduct::State::Built, builder.Text()};
}

BuiltRows::BuiltRows(PriceListRows& rows, const ColumnMapping& mapping, const CleaningOptions& cleaning,
                     const SqlWriterSettings& settings, RunMode mode, int threads)
    : rows_(rows), mapping_(mapping), cleaning_(cleaning), settings_(settings), mode_(mode),
      columns_(rows.ColumnCount()) {
    if (threads < 1) threads = 1;
    // Each thread holds at most one batch, the caller one, and one waits
    // ready for each.
    for (int i = 0; i < 2 * threads + 2; ++i) slots_.push_back(std::make_unique<Batch>());
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

BuiltRows::~BuiltRows() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void BuiltRows::Work() {
    StatementBuilder builder(settings_, mode_);
    std::vector<MappedValue> values;
    std::vector<ProductField> fields;
    while (true) {
        Batch* b = nullptr;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stop_ || readEnd_ || (!reading_ && !SlotOf(nextRead_).inUse); });
            if (stop_ || readEnd_) return;
            reading_ = true;
            b = &SlotOf(nextRead_);
            b->seq = nextRead_++;
            b->inUse = true;
        }
        // The rows, read by one thread at a time and in order.
        b->count = 0;
        b->last = false;
        b->error = nullptr;
        try {
            while (b->count < kBatchRows) {
                if (!rows_.Next()) {
                    b->last = true;
                    break;
                }
                b->numbers[b->count] = rows_.CurrentRow();
                TakeMappedFields(mapping_, rows_, b->taken[b->count]);
                ++b->count;
            }
        } catch (...) {
            b->error = std::current_exception();
        }
        {
            std::lock_guard lock(mutex_);
            reading_ = false;
            if (b->last || b->error) readEnd_ = true;
        }
        changed_.notify_all();

        // Mapped, cleaned and built beside the other threads.
        b->text.clear();
        b->ends.clear();
        b->states.clear();
        for (std::size_t i = 0; i < b->count; ++i) {
            try {
                MapTakenFields(mapping_, columns_, b->taken[i], cleaning_, values);
                ProductFieldsOf(values, fields);
                const BuiltProduct product = BuildProduct(builder, fields, false, {});
                b->text += product.text;
                b->states.push_back(product.state);
                b->ends.push_back(b->text.size());
            } catch (...) {
                // The rows before it stand; the failure comes after them.
                b->count = i;
                b->last = false;
                b->error = std::current_exception();
                std::lock_guard lock(mutex_);
                readEnd_ = true;
                break;
            }
        }
        {
            std::lock_guard lock(mutex_);
            b->ready = true;
        }
        changed_.notify_all();
    }
}

bool BuiltRows::Next() {
    while (true) {
        if (current_ && row_ + 1 < current_->count) {
            ++row_;
            return true;
        }
        if (current_) {
            if (current_->error) std::rethrow_exception(current_->error);
            if (current_->last) return false;
            {
                std::lock_guard lock(mutex_);
                current_->ready = false;
                current_->inUse = false;
            }
            current_ = nullptr;
            ++taking_;
            changed_.notify_all();
        }
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] {
            const Batch& b = SlotOf(taking_);
            return b.inUse && b.seq == taking_ && b.ready;
        });
        current_ = &SlotOf(taking_);
        row_ = static_cast<std::size_t>(-1);  // before its first row
    }
}

int BuiltRows::CurrentRow() const { return current_->numbers[row_]; }

BuiltProduct BuiltRows::Product() const {
    const std::size_t begin = row_ == 0 ? 0 : current_->ends[row_ - 1];
    return {current_->states[row_], std::string_view(current_->text).substr(begin, current_->ends[row_] - begin)};
}

}  // namespace kestrel
