/*
 * Reads a worksheet as consecutive price-list rows. OpenSpreadsheetPriceList opens the workbook,
 * settles the row range from the settings and the sheet's extent, and hands book and sheet reader
 * to SheetPriceList. Its LoadRow matches the row numbers the sheet reader reports with the rows
 * Next() asks for, giving no fields where the sheet has none. Workbook errors leave here as
 * PriceListError with their text unchanged.
 */
#include "kestrel/core/readers/price_list_sheet.h"

#include "platform/text/text.h"
#include "platform/workbook/workbook.h"

#include <algorithm>
#include <filesystem>

namespace kestrel {

namespace {

PriceListError FromWorkbookError(const platform::WorkbookError& e) {
    using K = platform::WorkbookError::Kind;
    using P = PriceListError::Kind;
    switch (e.kind()) {
        case K::FileMissing: return PriceListError(P::FileMissing, e.what());
        case K::NotAWorkbook:
        case K::PasswordProtected:
        case K::WebPage:
        case K::XmlSpreadsheet: return PriceListError(P::NotAWorkbook, e.what());
        case K::SheetOutOfRange: return PriceListError(P::SheetOutOfRange, e.what());
        // Both kinds leave the switch for the return below it.
        case K::Damaged:
        case K::TooLarge: break;
    }
    return PriceListError(P::Damaged, e.what());
}

class SheetPriceList : public PriceListRows {
public:
    SheetPriceList(std::unique_ptr<platform::Workbook> book, std::unique_ptr<platform::SheetReader> sheet,
                   int first, int rowCount, int columnCount, RunMode mode)
        : PriceListRows(rowCount, columnCount), book_(std::move(book)), sheet_(std::move(sheet)),
          first_(first), mode_(mode) {}
    void SetUsed(int columns) { SetUsedColumnCount(columns); }

protected:
    void LoadRow(int j, std::vector<std::string>& fields) override {
        fields.clear();
        const long long target = static_cast<long long>(first_) + j - 1;
        try {
            // pendingRow_ starts at 0, below any target, so the first call reads, and rows before
            // first_ are passed over here. A row beyond the target stays pending: if the sheet
            // reader gives rows 2 and 5, rows 3 and 4 come out empty and 5 is used when its turn
            // comes.
            while (!ended_ && pendingRow_ < target) {
                if (!sheet_->NextRow(pendingRow_, pending_)) ended_ = true;
            }
        } catch (const platform::WorkbookError& e) {
            throw FromWorkbookError(e);
        }
        if (ended_ || pendingRow_ != target) return;  // a row that holds nothing
        // Cells beyond the column count are dropped; a shorter row just gives fewer fields, which
        // Field() reads as empty.
        const std::size_t count = std::min(pending_.size(), static_cast<std::size_t>(ColumnCount()));
        fields.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            // The mark is needed because the kept beginning may be exactly kMaxValueChars long, or
            // shorter once trimmed, and would then pass as a whole value. Field numbers start at
            // 1, hence the + 1.
            if (pending_[i].cut) MarkFieldCut(static_cast<int>(i) + 1);
            std::string text = platform::CellText(pending_[i]);
            if (mode_ == RunMode::Interactive) text = platform::Trim(text);
            fields.push_back(std::move(text));
        }
    }

private:
    // Declared before sheet_, so the sheet reader is destroyed before the workbook that opened it.
    std::unique_ptr<platform::Workbook> book_;
    std::unique_ptr<platform::SheetReader> sheet_;
    int first_;
    RunMode mode_;
    int pendingRow_ = 0;
    std::vector<platform::CellValue> pending_;
    bool ended_ = false;
};

}  // namespace

std::unique_ptr<PriceListRows> OpenSpreadsheetPriceList(const PriceListOptions& options) {
    const int sheetNumber = ToInteger(options.NomLista, kSheetNumberField);
    const std::filesystem::path file(platform::Trim(options.InputFile));
    std::unique_ptr<platform::Workbook> book;
    std::unique_ptr<platform::SheetReader> sheet;
    try {
        // A cell's text is kept up to the longest value a run takes.
        platform::WorkbookLimits limits;
        limits.maxCellTextChars = kMaxValueChars;
        book = platform::Workbook::Open(file, limits);
        sheet = book->OpenSheet(sheetNumber);
    } catch (const platform::WorkbookError& e) {
        throw FromWorkbookError(e);
    }
    // The last used cell of an empty sheet is A1.
    const platform::SheetExtent extent = sheet->Extent();
    // An empty sheet still gets one column here, while SetUsed below reports 0 used columns for
    // it.
    const int columns = std::max(1, extent.lastColumn);
    // The last row first: its error is the one a run with both wrong reports.
    const int last = RowNumberOr(options.NomLastStr, std::max(1, extent.lastRow), kLastRowField);
    const int first = RowNumberOr(options.NomFirstStr, 1, kFirstRowField);
    // A sheet has rows 1 to 1048576.
    constexpr int kSheetRows = 1 << 20;
    for (const int row : {first, last}) {
        if (row < 1 || row > kSheetRows) {
            throw PriceListError(PriceListError::Kind::BadRange, "Неверный номер строки: " + std::to_string(row));
        }
    }
    // A last row before the first gives an empty list, not an error: first 5 and last 3 make -1,
    // raised to 0, and Next() returns false at once.
    const int rows = std::max(0, last - first + 1);
    auto list = std::make_unique<SheetPriceList>(std::move(book), std::move(sheet), first, rows, columns, options.mode);
    list->SetUsed(std::max(0, extent.lastColumn));
    list->SetFirstSourceRow(first);
    return list;
}

}  // namespace kestrel
