#include "kestrel/core/sql/built_rows.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/concurrency/process_workers.h"
#include "platform/text/text.h"

namespace kestrel {

namespace {

// Rows of a list other than a text list that a thread reads in one turn, and
// hands on together.
constexpr std::size_t kBatchRows = 512;

// The statements of a text list's part mostly take less than four times its
// bytes.
constexpr std::size_t kPartTextRoom = 4 * TextListParts::kPartBytes;

const PictureLookup kNoPictures;

// A text list's parts: a thread a usable core, up to eight (the batches in
// flight, and so the memory, grow with the threads) and no more than parts.
// Other lists: two.
int DefaultThreads(const TextListParts* parts) {
    constexpr int kMostPartThreads = 8;
    const int cores = platform::UsableCores();
    if (parts == nullptr) return std::min(2, cores);
    const auto most = static_cast<std::size_t>(std::min(cores, kMostPartThreads));
    return static_cast<int>(std::clamp<std::size_t>(parts->Parts().size(), 1, most));
}

// The state of a product the builder left out.
BuiltProduct::State LeftOutState(const StatementBuilder& builder) {
    return builder.LeftOutReason() == StatementBuilder::LeftOut::NothingToSet ? BuiltProduct::State::Unchanged
                                                                             : BuiltProduct::State::Skipped;
}

}  // namespace

void ProductFieldsOf(std::span<const MappedValue> values, std::vector<ProductField>& fields) {
    fields.clear();
    for (const MappedValue& v : values) fields.push_back({v.key, v.value, v.blank, v.zeroFromText});
}

BuiltProduct BuildProduct(StatementBuilder& builder, std::span<const ProductField> fields, bool firstProduct,
                          const PictureLookup& pictures) {
    if (fields.empty()) return {};
    if (!builder.Build(fields, firstProduct, pictures)) return {LeftOutState(builder), {}, builder.Notes()};
    return {BuiltProduct::State::Built, builder.Text(), builder.Notes()};
}

struct BuiltRows::Builder {
    Builder(const SqlWriterSettings& settings, RunMode mode, ValueBytes values, const CleaningOptions& cleaning)
        : builder(settings, mode, values), cleaning(cleaning) {}
    StatementBuilder builder;
    std::vector<ProductField> fields;  // of the row being built
    // Rows of other lists: their mapped values.
    std::vector<MappedValue> values;
    // A text list's rows: the line's fields, and by taking-part mapping row
    // the room of its value and of its cleaned value.
    std::optional<TextListParts::Reader> reader;
    std::vector<RawField> raw;
    std::vector<std::string> valueRoom;
    std::vector<std::string> cleanRoom;
    // What every row of a text list reads, the thread's own copy: read from
    // memory that the run's other threads write beside, each field would
    // wait for the processor to fetch it again.
    struct Taken {
        MappingRow row;
        int column;
        unsigned char work;
    };
    std::vector<Taken> taken;  // by taking-part mapping row
    const CleaningOptions cleaning;
    bool semicolon = true;
    bool cp1251 = false;
    bool trim = false;  // the interactive run trims the lines
};

BuiltRows::BuiltRows(PriceListRows& rows, const ColumnMapping& mapping, const CleaningOptions& cleaning,
                     const SqlWriterSettings& settings, RunMode mode, int threads, std::stop_token stop,
                     UploadFiles* files)
    : rows_(rows), mapping_(mapping), cleaning_(cleaning), settings_(settings), mode_(mode),
      columns_(rows.ColumnCount()), parts_(TextPartsOf(rows)), wholeFiles_(nullptr), rowCount_(rows.RowCount()),
      // Each thread holds at most one batch, the caller one, and one waits
      // ready for each.
      built_({.workers = threads > 0 ? threads : DefaultThreads(parts_), .batchItems = 1},
             [this](Batch& batch) { return parts_ ? TakePart(batch) : TakeRows(batch); },
             [this] { return MakeBuilder(); }, std::move(stop)) {
    const bool utf8 = parts_ && parts_->Utf8();
    ForEachTakingPart(mapping_, columns_, [&](std::size_t index, int column, bool) {
        const CleaningRules& rules = mapping_.Rows()[index].cleaning;
        unsigned work = kMarkValue | kMarkEscape;
        if (rules.html) work |= kMarkHtml;
        if (rules.price) work |= kMarkPrice | kMarkHigh;
        if (utf8) work |= kMarkHigh;
        taking_.push_back({index, column, static_cast<unsigned char>(work)});
    });
    // In a create run every row gives one product (an update may leave rows
    // out), so the threads know each product's file.
    if (files != nullptr && parts_ != nullptr && !settings_.updateMode && !taking_.empty()) wholeFiles_ = files;
}

BuiltRows::~BuiltRows() = default;

bool BuiltRows::TakePart(Batch& batch) {
    if (failed_.load(std::memory_order_relaxed) || nextPart_ >= parts_->Parts().size()) return false;
    batch.part = nextPart_++;
    batch.firstRow = parts_->Parts()[batch.part].firstRow;
    batch.firstSourceRow = parts_->SourceRow(batch.firstRow);
    return true;
}

bool BuiltRows::TakeRows(Batch& batch) {
    if (failed_.load(std::memory_order_relaxed)) return false;
    batch.firstRow = rows_.CurrentRow() + 1;
    batch.firstSourceRow = rows_.SourceRow() + 1;
    batch.error = nullptr;
    std::size_t count = 0;
    try {
        while (count < kBatchRows && rows_.Next()) {
            if (count == batch.taken.size()) batch.taken.emplace_back();
            TakeMappedFields(mapping_, rows_, batch.taken[count]);
            ++count;
        }
    } catch (...) {
        // The rows before come first.
        batch.error = std::current_exception();
        failed_ = true;
    }
    batch.taken.resize(count);
    return count > 0 || batch.error;
}

platform::OrderedPool<BuiltRows::Batch>::Work BuiltRows::MakeBuilder() {
    const ValueBytes values = parts_ && !parts_->Utf8() ? ValueBytes::Cp1251 : ValueBytes::Utf8;
    auto own = std::make_shared<Builder>(settings_, mode_, values, cleaning_);
    if (parts_) {
        own->reader.emplace(*parts_);
        own->valueRoom.resize(taking_.size());
        own->cleanRoom.resize(taking_.size());
        own->fields.resize(taking_.size());  // a row's fields, by taking-part mapping row
        for (const Taking& t : taking_) own->taken.push_back({mapping_.Rows()[t.index], t.column, t.work});
        for (std::size_t k = 0; k < taking_.size(); ++k)
            own->fields[k].keyNumber = own->builder.KeyNumber(own->taken[k].row.key);
        own->semicolon = parts_->SemicolonDelimiter();
        own->cp1251 = !parts_->Utf8();
        own->trim = parts_->Mode() == RunMode::Interactive;
    }
    return [this, own](Batch& batch) {
        batch.rows.clear();
        batch.text.Clear();
        try {
            if (parts_) BuildPart(*own, batch);
            else BuildTaken(*own, batch);
        } catch (...) {
            // The rows built stand; the failure comes after them.
            if (!batch.error) batch.error = std::current_exception();
            failed_ = true;
        }
    };
}

void BuiltRows::Add(Builder& builder, Batch& batch) {
    Batch::Row row;
    if (builder.fields.empty()) {
        row.state = BuiltProduct::State::Empty;
    } else {
        const bool built = builder.builder.Build(builder.fields, false, kNoPictures, batch.text);
        row.state = built ? BuiltProduct::State::Built : LeftOutState(builder.builder);
        row.notes = builder.builder.Notes();
    }
    row.end = batch.text.Size();
    batch.rows.push_back(row);
}

void BuiltRows::BuildTaken(Builder& builder, Batch& batch) {
    for (const std::vector<std::string>& taken : batch.taken) {
        MapTakenFields(mapping_, columns_, taken, cleaning_, builder.values);
        ProductFieldsOf(builder.values, builder.fields);
        Add(builder, batch);
    }
}

void BuiltRows::BuildPart(Builder& builder, Batch& batch) {
    // Room for what a part's statements mostly take at once, so that the
    // buffer is not grown step by step.
    batch.text.Room(kPartTextRoom);
    builder.reader->Read(batch.part, [&](int, std::string_view line) { BuildLine(builder, line, batch); });
    if (wholeFiles_ != nullptr) WriteWholeFiles(batch);
}

void BuiltRows::WriteWholeFiles(Batch& batch) {
    // Row j is product j - 1.
    const long long first = batch.firstRow - 1;
    const long long end = first + static_cast<long long>(batch.rows.size());
    if (end <= first) return;
    UploadFiles& files = *wholeFiles_;
    const int lastFile = files.FileOfProduct(rowCount_ - 1);
    const auto rowOf = [&](long long product) -> Batch::Row& {
        return batch.rows[static_cast<std::size_t>(product - first)];
    };
    for (int f = files.FileOfProduct(first); f <= files.FileOfProduct(end - 1); ++f) {
        const auto [a, b] = files.ProductsOf(f);
        // The first file is open already, the last one gets the run's tail,
        // and one that begins or ends in another part is written in order.
        if (f == 0 || f >= lastFile || a >= b || a < first || b > end) continue;
        bool built = true;
        for (long long p = a; p < b; ++p) built = built && rowOf(p).state == BuiltProduct::State::Built;
        if (!built) continue;
        const std::size_t from = a == first ? 0 : rowOf(a - 1).end;
        const std::size_t to = rowOf(b - 1).end;
        if (!files.WriteWholeFile(f, batch.text.View().substr(from, to - from))) return;
        for (long long p = a; p < b; ++p) rowOf(p).written = true;
    }
}

void BuiltRows::BuildLine(Builder& builder, std::string_view line, Batch& batch) {
    const bool semicolon = builder.semicolon;
    const bool cp1251 = builder.cp1251;
    if (builder.trim) line = platform::TrimView(line);
    SplitRawFields(line, semicolon, builder.raw);
    const auto fieldOf = [&](int column) {
        return column >= 1 && static_cast<std::size_t>(column) <= builder.raw.size()
                   ? builder.raw[static_cast<std::size_t>(column - 1)]
                   : RawField{{}, false, 0};  // the empty text
    };
    // A value longer than a run takes stops it here, as the rows' reading
    // would (its bytes are never fewer than its characters, and a field's
    // value never more bytes than the line).
    const int row = batch.firstRow + static_cast<int>(batch.rows.size());
    if (line.size() > kMaxValueChars) {
        CheckMappedFieldLengths(mapping_, columns_, parts_->SourceRow(row), [&](int column) {
            const RawField field = fieldOf(column);
            if (field.bytes.size() <= kMaxValueChars) return false;
            std::string room;
            const std::string_view value = RawFieldValue(field, semicolon, room);
            return value.size() > kMaxValueChars && (cp1251 || Utf8CharCount(value) > kMaxValueChars);
        });
    }
    const ValueBytes bytes = cp1251 ? ValueBytes::Cp1251 : ValueBytes::Utf8;
    for (std::size_t k = 0; k < builder.taken.size(); ++k) {
        const Builder::Taken& t = builder.taken[k];
        const MappingRow& m = t.row;
        const RawField field = fieldOf(t.column);
        // Most fields need no work: their bytes are their value and clean.
        const bool plain = (field.marks & t.work) == 0;
        const std::string_view value = plain ? field.bytes : RawFieldValue(field, semicolon, builder.valueRoom[k]);
        bool marksCategory = false;
        bool zeroFromText = false;
        const std::string_view cleaned = CleanValueView(m.cleaning, value, builder.cleaning, bytes, builder.cleanRoom[k],
                                                        marksCategory, plain, &zeroFromText);
        // Member by member: a whole new field, made and copied at once, makes
        // the processor wait for its parts.
        ProductField& f = builder.fields[k];
        f.key = m.key;
        f.value = cleaned;
        f.blank = platform::TrimView(value).empty();
        f.zeroFromText = zeroFromText;
        f.verbatim = plain && (cleaned.data() == value.data() || cleaned == "0");
    }
    Add(builder, batch);
}

bool BuiltRows::Next() {
    if (failure_) std::rethrow_exception(failure_);
    if (current_ && ++index_ < current_->rows.size()) return true;
    for (;;) {
        if (current_ && current_->error) Fail();
        current_ = built_.Next();
        index_ = 0;
        if (current_ == nullptr) return false;
        if (!current_->rows.empty()) return true;
    }
}

void BuiltRows::Fail() {
    failure_ = current_->error;
    std::rethrow_exception(failure_);
}

BuiltProduct BuiltRows::Product() const {
    const Batch::Row& row = current_->rows[index_];
    if (row.state != BuiltProduct::State::Built) return {row.state, {}, row.notes};
    const std::size_t start = index_ == 0 ? 0 : current_->rows[index_ - 1].end;
    return {row.state, current_->text.View().substr(start, row.end - start), row.notes, row.written};
}

}  // namespace kestrel
