// .xls (BIFF in an OLE2 compound file) through freexl.
#include "platform/workbook_internal.h"

#include <freexl.h>

#include <cstdio>

namespace platform::workbook_detail {

namespace {

using Kind = WorkbookError::Kind;

// freexl gives dates as "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS" or "HH:MM:SS".
double FreexlDateToDays(const char* text, unsigned char type) {
    int y = 1899, mo = 12, d = 30, h = 0, mi = 0, s = 0;
    if (type == FREEXL_CELL_TIME) {
        std::sscanf(text, "%d:%d:%d", &h, &mi, &s);
    } else if (type == FREEXL_CELL_DATETIME) {
        std::sscanf(text, "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s);
    } else {
        std::sscanf(text, "%d-%d-%d", &y, &mo, &d);
    }
    y -= mo <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153LL * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long long unixDays = era * 146097 + doe - 719468;
    return static_cast<double>(unixDays + 25569) + (h * 3600 + mi * 60 + s) / 86400.0;
}

class XlsHandle {
public:
    XlsHandle(const std::filesystem::path& file, const WorkbookLimits& limits) : name_(file.string()) {
        std::error_code ec;
        const auto size = std::filesystem::file_size(file, ec);
        if (ec) throw WorkbookError(Kind::FileMissing, "Файл не найден: " + name_);
        if (size > limits.maxXlsFileBytes) {
            throw WorkbookError(Kind::TooLarge, "Книга Excel слишком велика: " + name_);
        }
        const int rc = freexl_open(name_.c_str(), &handle_);
        if (rc != FREEXL_OK) {
            if (handle_) freexl_close(handle_);
            handle_ = nullptr;
            if (rc == FREEXL_FILE_NOT_FOUND) throw WorkbookError(Kind::FileMissing, "Файл не найден: " + name_);
            if (rc == FREEXL_INSUFFICIENT_MEMORY) throw WorkbookError(Kind::TooLarge, "Книга Excel слишком велика: " + name_);
            throw WorkbookError(Kind::NotAWorkbook, "Файл не является книгой Excel: " + name_);
        }
    }
    ~XlsHandle() {
        if (handle_) freexl_close(handle_);
    }
    XlsHandle(const XlsHandle&) = delete;
    XlsHandle& operator=(const XlsHandle&) = delete;
    const void* get() const { return handle_; }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    const void* handle_ = nullptr;
};

class XlsSheet : public SheetReader {
public:
    XlsSheet(std::shared_ptr<XlsHandle> xls, unsigned int rows, unsigned short columns)
        : xls_(std::move(xls)), rows_(rows), columns_(columns) {
        // Rows and columns are counts: the last used row and column.
        extent_.lastRow = static_cast<int>(rows_);
        extent_.lastColumn = static_cast<int>(columns_);
        if (extent_.lastRow == 0 || extent_.lastColumn == 0) extent_ = {};
    }

    SheetExtent Extent() const override { return extent_; }

    bool NextRow(int& row, std::vector<CellValue>& cells) override {
        cells.clear();
        if (next_ >= rows_ || extent_.lastColumn == 0) return false;
        const unsigned int r = next_++;
        row = static_cast<int>(r) + 1;
        for (unsigned short c = 0; c < columns_; ++c) {
            FreeXL_CellValue v;
            if (freexl_get_cell_value(xls_->get(), r, c, &v) != FREEXL_OK) {
                throw WorkbookError(Kind::Damaged, "Книга Excel повреждена: " + xls_->name());
            }
            CellValue cell;
            switch (v.type) {
                case FREEXL_CELL_INT: cell = CellValue::MakeNumber(v.value.int_value); break;
                case FREEXL_CELL_DOUBLE: cell = CellValue::MakeNumber(v.value.double_value); break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                    cell = CellValue::MakeText(v.value.text_value ? v.value.text_value : "");
                    break;
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                case FREEXL_CELL_TIME:
                    if (v.value.text_value) cell = CellValue::MakeDate(FreexlDateToDays(v.value.text_value, v.type));
                    break;
                default: break;
            }
            if (cell.type != CellValue::Type::Empty) {
                cells.resize(static_cast<std::size_t>(c) + 1);
                cells[c] = std::move(cell);
            }
        }
        return true;
    }

private:
    std::shared_ptr<XlsHandle> xls_;
    unsigned int rows_;
    unsigned short columns_;
    unsigned int next_ = 0;
    SheetExtent extent_;
};

class XlsWorkbook : public Workbook {
public:
    XlsWorkbook(const std::filesystem::path& file, const WorkbookLimits& limits)
        : xls_(std::make_shared<XlsHandle>(file, limits)) {
        unsigned int count = 0;
        if (freexl_get_info(xls_->get(), FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK) {
            throw WorkbookError(Kind::Damaged, "Книга Excel повреждена: " + xls_->name());
        }
        count_ = static_cast<int>(count);
    }

    WorkbookKind kind() const override { return WorkbookKind::Xls; }
    int WorksheetCount() const override { return count_; }

    std::unique_ptr<SheetReader> OpenSheet(int number) override {
        if (number < 1 || number > count_) {
            throw WorkbookError(Kind::SheetOutOfRange,
                                "В книге нет листа с номером " + std::to_string(number) + ": " + xls_->name());
        }
        if (freexl_select_active_worksheet(xls_->get(), static_cast<unsigned short>(number - 1)) != FREEXL_OK) {
            throw WorkbookError(Kind::Damaged, "Книга Excel повреждена: " + xls_->name());
        }
        unsigned int rows = 0;
        unsigned short columns = 0;
        if (freexl_worksheet_dimensions(xls_->get(), &rows, &columns) != FREEXL_OK) {
            throw WorkbookError(Kind::Damaged, "Книга Excel повреждена: " + xls_->name());
        }
        return std::make_unique<XlsSheet>(xls_, rows, columns);
    }

private:
    std::shared_ptr<XlsHandle> xls_;
    int count_ = 0;
};

}  // namespace

std::unique_ptr<Workbook> OpenXls(const std::filesystem::path& file, const WorkbookLimits& limits) {
    return std::make_unique<XlsWorkbook>(file, limits);
}

}  // namespace platform::workbook_detail
