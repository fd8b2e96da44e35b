/*
 * Turns the XML of a worksheet into numbered rows of typed cells, handed out one at a time. A
 * reader, scanner or parser, pushes tags and text into the Sink, which builds one row and queues
 * it at the row's end tag. Next pulls from that queue and feeds another piece of the part only
 * while the queue is empty. False from the Sink's Start or End makes the reader refuse the part.
 * Cell buffers pass from the caller back to the Sink for reuse.
 */
#include "platform/workbook/xlsx_rows.h"

#include "platform/text/text.h"
#include "platform/workbook/xlsx_values.h"
#include "platform/workbook/xml_part.h"
#include "platform/workbook/xml_scan.h"

#include <algorithm>
#include <deque>

namespace platform::workbook_detail {

namespace {

// The cell types of the "t" attribute; any other reads as a number.
enum class CellType : unsigned char { Number, Shared, Str, Boolean, Error, Date, Inline };

CellType TypeOf(std::string_view t) {
    if (t == "s") return CellType::Shared;
    if (t == "str") return CellType::Str;
    if (t == "b") return CellType::Boolean;
    if (t == "e") return CellType::Error;
    if (t == "d") return CellType::Date;
    if (t == "inlineStr") return CellType::Inline;
    return CellType::Number;
}

}  // namespace

// Rows with their cells, queued as the pieces of the part are read.
class SheetRows::Sink final : public SaxSink {
public:
    // Index 0 is column A. Gaps before the last cell hold default values; nothing is stored after
    // it.
    struct Row {
        int number = 0;
        std::vector<CellValue> cells;
    };

    Sink(const SharedStrings& strings, const std::vector<NumberFormatKind>& styleKinds, bool date1904,
         const WorkbookLimits& limits)
        : strings_(strings), styleKinds_(styleKinds), date1904_(date1904), limits_(limits),
          rawCap_(RawTextCap(limits.maxCellTextChars)) {}

    std::deque<Row> ready;
    // Enough rows queued: the scanner stops there (what a row's cells take
    // stays bounded however many rows a piece of the part holds).
    bool Full() const { return ready.size() >= 64; }
    // The cells of a row handed over, for the next row to fill.
    std::vector<CellValue> spare;

    bool Start(std::string_view name, const SaxAttribute* attrs, int count) override {
        // Within a phonetic run other tags are ignored, so its <t> never reaches the cell's text.
        // Nested runs are counted so that only the outermost end tag resumes normal reading.
        if (phonetic_ > 0) {
            if (name == "rPh") ++phonetic_;
            return true;
        }
        if (name == "c" && inRow_) {
            int c = column_ + 1;
            type_ = CellType::Number;
            style_ = 0;
            for (int i = 0; i < count; ++i) {
                const auto& a = attrs[i];
                if (a.name.size() != 1) continue;
                if (a.name[0] == 'r') {
                    int rr = 0, cc = 0;
                    // Only the column of the reference counts; its row is dropped. After a cell in
                    // B, r="D4" gives column 4 and a next cell without a usable reference gets 5.
                    if (ParseCellRef(a.value, rr, cc)) c = cc;
                } else if (a.name[0] == 't') {
                    type_ = TypeOf(a.value);
                } else if (a.name[0] == 's') {
                    std::uint64_t u = 0;
                    // An unusable index leaves style 0; one past the style table is handled in
                    // FinishCell.
                    if (ParseUnsigned(a.value, u) && u < (1u << 24)) style_ = static_cast<std::size_t>(u);
                }
            }
            // Columns must rise strictly: after column 3, another 3 or a 2 refuses the part.
            // FinishCell relies on this.
            if (c <= column_ || c > limits_.maxColumn) return false;
            column_ = c;
            inCell_ = true;
            hasValue_ = hasInline_ = false;
            value_.clear();
            inline_.clear();
        } else if (name == "row") {
            int r = lastRow_ + 1;
            for (int i = 0; i < count; ++i) {
                std::uint64_t u = 0;
                if (attrs[i].name == "r") {
                    if (!ParseUnsigned(attrs[i].value, u) || u < 1) return false;
                    // Capped before narrowing to int: 4294967298 would otherwise wrap to row 2,
                    // while maxRow + 1 is refused below.
                    r = static_cast<int>(std::min<std::uint64_t>(u, limits_.maxRow + 1ull));
                }
            }
            // Numbers must rise strictly, so no row comes twice; skipped numbers simply yield no
            // row.
            if (r <= lastRow_ || r > limits_.maxRow) return false;
            lastRow_ = r;
            row_.number = r;
            // Takes the buffer that Next set aside; clearing drops the old values but keeps the
            // capacity.
            row_.cells.swap(spare);
            row_.cells.clear();
            // Rows of a sheet are mostly alike: room for as many cells as the last.
            row_.cells.reserve(lastCells_);
            column_ = 0;
            inRow_ = true;
        } else if (inCell_) {
            if (name == "v") {
                capture_ = &value_;
                hasValue_ = true;
            } else if (name == "is") {
                inInline_ = true;
                hasInline_ = true;
            } else if (name == "t" && inInline_) {
                // Formatted text may come in several <t> runs; they are joined, as inline_ is
                // cleared only at the start of a cell.
                capture_ = &inline_;
            } else if (name == "rPh") {
                phonetic_ = 1;
            }
        }
        return true;
    }

    bool End(std::string_view name) override {
        if (phonetic_ > 0) {
            if (name == "rPh") --phonetic_;
            return true;
        }
        if (name == "v" || name == "t") {
            capture_ = nullptr;
        } else if (name == "c") {
            // The end of a <c> that Start passed over because no row was open.
            if (!inCell_) return true;
            inCell_ = false;
            capture_ = nullptr;
            return FinishCell();
        } else if (name == "is") {
            inInline_ = false;
        } else if (name == "row" && inRow_) {
            inRow_ = false;
            // Counted before the move below empties the row.
            lastCells_ = row_.cells.size();
            ready.push_back(std::move(row_));
        }
        return true;
    }

    // A value's text is kept only as far as a cell may hold it.
    void Text(const char* text, int length) override {
        if (capture_) AppendCapped(*capture_, text, static_cast<std::size_t>(length), rawCap_);
    }

private:
    // Makes the value from the type and the collected text and stores it at the cell's column. A
    // bad shared string index, a string that cannot be read back or a malformed number refuses the
    // part; an unreadable date only leaves the cell empty.
    bool FinishCell() {
        CellValue cell;
        if (type_ == CellType::Inline) {
            if (hasInline_) {
                // Decoded before the cut, since the limit counts the characters of the finished
                // text.
                DecodeEscapes(inline_);
                const bool cut = CutToChars(inline_, limits_.maxCellTextChars);
                cell = CellValue::MakeText(std::move(inline_));
                // Set last, because assigning the new value replaces the whole cell.
                cell.cut = cut;
            } else if (hasValue_) {
                const bool cut = CutToChars(value_, limits_.maxCellTextChars);
                cell = CellValue::MakeText(std::move(value_));
                cell.cut = cut;
            }
        } else if (!hasValue_ || (type_ != CellType::Str && TrimView(value_).empty())) {
            // A formatted cell without a value, a formula never calculated, or
            // an empty <v/> some writers leave.
        } else if (type_ == CellType::Shared) {
            std::uint64_t i = 0;
            // Indexes start at 0: with three strings, 2 is the last valid one.
            if (!ParseUnsigned(value_, i) || i >= strings_.size()) return false;
            cell.type = CellValue::Type::Text;
            if (!strings_.Get(i, cell.text)) return false;
            // The table decoded and shortened its strings when it was loaded, so only the flag is
            // carried over.
            cell.cut = strings_.Cut(i);
        } else if (type_ == CellType::Str) {
            // A value of blanks alone is kept as text here, where a number or a date would count
            // as empty.
            DecodeEscapes(value_);
            const bool cut = CutToChars(value_, limits_.maxCellTextChars);
            cell = CellValue::MakeText(std::move(value_));
            cell.cut = cut;
        } else if (type_ == CellType::Boolean) {
            cell = CellValue::MakeBoolean(value_ == "1" || value_ == "true");
        } else if (type_ == CellType::Error) {
            // Error values show as empty text.
        } else if (type_ == CellType::Date) {
            if (auto days = ParseIsoDate(value_)) cell = CellValue::MakeDate(*days);
        } else {
            double number = 0;
            if (!ParseDouble(value_, number)) return false;
            const NumberFormatKind kind = style_ < styleKinds_.size() ? styleKinds_[style_] : NumberFormatKind::Plain;
            cell = NumberCell(number, kind, date1904_);
        }
        auto& cells = row_.cells;
        // Never below cells.size(), as columns rise. With A and B stored, a cell in E gives 4: the
        // vector grows to 5 and indexes 2 and 3 stay empty.
        const auto at = static_cast<std::size_t>(column_ - 1);
        if (at == cells.size()) {
            cells.push_back(std::move(cell));
        } else {
            if (at > cells.size()) cells.resize(at + 1);
            cells[at] = std::move(cell);
        }
        return true;
    }

    // Kept by reference, like the style kinds and the limits: all three must outlive the
    // SheetRows.
    const SharedStrings& strings_;
    const std::vector<NumberFormatKind>& styleKinds_;
    bool date1904_;
    const WorkbookLimits& limits_;
    std::size_t rawCap_;  // of a value's text before its escapes are decoded
    Row row_;
    int lastRow_ = 0;
    std::size_t lastCells_ = 0;
    int column_ = 0;
    bool inRow_ = false;
    bool inCell_ = false;
    bool inInline_ = false;
    bool hasValue_ = false;
    bool hasInline_ = false;
    int phonetic_ = 0;
    CellType type_ = CellType::Number;
    std::size_t style_ = 0;
    std::string value_;
    std::string inline_;
    // Where Text appends, value_ or inline_; null drops the text, such as blanks between tags.
    std::string* capture_ = nullptr;
};

// Leaves exactly one of scan_ and parser_ set, which Next relies on to choose its source.
SheetRows::SheetRows(const ZipArchive& zip, zip_uint64_t index, const std::string& part,
                     const SharedStrings& strings, const std::vector<NumberFormatKind>& styleKinds, bool date1904,
                     const WorkbookLimits& limits, Reader reader)
    : sink_(std::make_unique<Sink>(strings, styleKinds, date1904, limits)) {
    if (reader == Reader::Scan) {
        scan_ = std::make_unique<XmlScan>(zip, index, part, limits.maxPartBytes);
        if (!scan_->Readable()) scan_.reset();
    }
    if (!scan_) parser_ = std::make_unique<SaxPart>(zip, index, part, limits.maxPartBytes, *sink_);
    // The first piece now: a part refused from its start (a document type
    // declaration, no XML at all) is refused when the sheet is opened.
    if (scan_) scan_->Feed(*sink_);
    else parser_->Feed();
}

// Defined here because deleting the Sink and the readers needs their complete types, which the
// header only declares.
SheetRows::~SheetRows() = default;

bool SheetRows::Next(int& row, std::vector<CellValue>& cells) {
    // One piece may end no row at all, when a long row spans several, so feeding goes on until a
    // row is ready.
    while (sink_->ready.empty()) {
        const bool more = scan_ ? scan_->Feed(*sink_) : parser_->Feed();
        // The last piece may report the end and still have queued rows; those are handed out
        // first.
        if (!more && sink_->ready.empty()) {
            cells.clear();
            return false;
        }
    }
    Sink::Row& next = sink_->ready.front();
    row = next.number;
    // The caller's previous vector becomes the spare, so its old contents are gone after each
    // call.
    cells.swap(next.cells);
    sink_->spare.swap(next.cells);
    sink_->ready.pop_front();
    return true;
}

}  // namespace platform::workbook_detail
