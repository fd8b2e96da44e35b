#include "kestrel/core/price_list.h"

#include "kestrel/core/price_list_split.h"
#include "platform/cp1251.h"
#include "platform/text.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <limits>

namespace kestrel {

int ToInteger(std::string_view text) {
    const std::string_view t = platform::TrimView(text);
    std::string_view digits = t;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    long long value = 0;
    bool ok = !digits.empty();
    for (char c : digits) {
        if (c < '0' || c > '9') {
            ok = false;
            break;
        }
        value = value * 10 + (c - '0');
        if (value > static_cast<long long>(std::numeric_limits<int>::max()) + 1) {
            ok = false;
            break;
        }
    }
    if (negative) value = -value;
    if (!ok || value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min()) {
        throw PriceListError(PriceListError::Kind::NotAnInteger, "'" + std::string(text) + "' is not a valid integer value");
    }
    return static_cast<int>(value);
}

bool PriceListRows::Next() {
    if (current_ >= rowCount_) return false;
    ++current_;
    fields_.clear();
    LoadRow(current_, fields_);
    return true;
}

const std::string& PriceListRows::Field(int n) const {
    static const std::string empty;
    if (n < 1 || n > columnCount_ || static_cast<std::size_t>(n) > fields_.size()) return empty;
    return fields_[static_cast<std::size_t>(n - 1)];
}

namespace {

// Splits a text row as the reader does: trimmed in the interactive run, blanks
// protected, comma-text split.
void SplitRow(std::string_view line, RunMode mode, std::vector<std::string>& fields) {
    if (mode == RunMode::Interactive) line = platform::TrimView(line);
    SplitPriceLine(line, fields);
}

// Reads a single-byte text file line by line; a line ends with CR LF, LF or a
// lone CR. Lines come out in UTF-8.
class LineReader {
public:
    explicit LineReader(const std::filesystem::path& file) : name_(file.string()) {
        std::error_code ec;
        if (std::filesystem::is_directory(file, ec)) Missing();
        f_ = std::fopen(name_.c_str(), "rb");
        if (!f_) Missing();
        // A UTF-8 byte order mark says the file is UTF-8, not Windows-1251.
        unsigned char bom[3] = {};
        const std::size_t got = std::fread(bom, 1, 3, f_);
        if (got == 3 && bom[0] == 0xEF && bom[1] == 0xBB && bom[2] == 0xBF) {
            utf8_ = true;
        } else {
            std::rewind(f_);
        }
    }
    ~LineReader() {
        if (f_) std::fclose(f_);
    }
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    bool Next(std::string& line) {
        raw_.clear();
        bool any = false;
        while (true) {
            if (pos_ == len_) {
                len_ = std::fread(buf_, 1, sizeof buf_, f_);
                pos_ = 0;
                if (len_ == 0) {
                    if (std::ferror(f_)) {
                        throw PriceListError(PriceListError::Kind::FileMissing, "Ошибка чтения файла: " + name_);
                    }
                    break;
                }
            }
            const char c = buf_[pos_++];
            if (skipLf_) {
                skipLf_ = false;
                if (c == '\n') continue;
            }
            any = true;
            if (c == '\n') break;
            if (c == '\r') {
                skipLf_ = true;
                break;
            }
            raw_ += c;
        }
        if (!any) return false;
        line = utf8_ ? raw_ : platform::FromCp1251(raw_);
        return true;
    }

private:
    [[noreturn]] void Missing() const {
        throw PriceListError(PriceListError::Kind::FileMissing, "Файл не найден: " + name_);
    }

    std::string name_;
    std::FILE* f_ = nullptr;
    bool utf8_ = false;
    bool skipLf_ = false;
    char buf_[1 << 16];
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    std::string raw_;
};

struct TextRange {
    long long first;
    long long last;
};

TextRange TextLines(const PriceListOptions& o) {
    TextRange r{1, kDefaultLastTextLine};
    if (!platform::Trim(o.NomLastStr).empty()) {
        const int v = ToInteger(o.NomLastStr);
        if (v != 0) r.last = v;
    }
    if (!platform::Trim(o.NomFirstStr).empty()) {
        const int v = ToInteger(o.NomFirstStr);
        if (v != 0) r.first = v;
    }
    return r;
}

class TextPriceList : public PriceListRows {
public:
    TextPriceList(const std::filesystem::path& file, const TextRange& range, bool semicolon, RunMode mode,
                  int rowCount, int columnCount)
        : PriceListRows(rowCount, columnCount), reader_(file), range_(range), semicolon_(semicolon), mode_(mode) {}

protected:
    void LoadRow(int, std::vector<std::string>& fields) override {
        std::string line;
        while (lineNumber_ + 1 < range_.first) {
            if (!reader_.Next(line)) return;
            ++lineNumber_;
        }
        if (!reader_.Next(line)) return;
        ++lineNumber_;
        SplitRow(ConvertDelimitedLine(std::move(line), semicolon_), mode_, fields);
    }

private:
    LineReader reader_;
    TextRange range_;
    bool semicolon_;
    RunMode mode_;
    long long lineNumber_ = 0;
};

class LinePriceList : public PriceListRows {
public:
    LinePriceList(std::vector<std::string> lines, int columnCount, RunMode mode)
        : PriceListRows(static_cast<int>(lines.size()), columnCount), lines_(std::move(lines)), mode_(mode) {}

protected:
    void LoadRow(int j, std::vector<std::string>& fields) override {
        SplitRow(lines_[static_cast<std::size_t>(j - 1)], mode_, fields);
    }

private:
    std::vector<std::string> lines_;
    RunMode mode_;
};

}  // namespace

std::unique_ptr<PriceListRows> OpenTextPriceList(const PriceListOptions& options) {
    const TextRange range = TextLines(options);
    const bool semicolon = platform::Trim(options.Delimiter) == ";";
    const std::filesystem::path file(platform::Trim(options.InputFile));

    // First pass: how many lines are taken and their largest field count.
    LineReader reader(file);
    std::string line;
    long long number = 0;
    int rows = 0;
    std::size_t columns = kMinTextColumnCount;
    while (number < range.last && reader.Next(line)) {
        ++number;
        if (number < range.first) continue;
        ++rows;
        columns = std::max(columns, CountCommaTextFields(ConvertDelimitedLine(std::move(line), semicolon)));
    }
    const int columnCount = static_cast<int>(std::min<std::size_t>(columns, std::numeric_limits<int>::max()));
    return std::make_unique<TextPriceList>(file, range, semicolon, options.mode, rows, columnCount);
}

std::unique_ptr<PriceListRows> MakeLinePriceList(std::vector<std::string> lines, int columnCount, RunMode mode) {
    return std::make_unique<LinePriceList>(std::move(lines), columnCount, mode);
}

std::unique_ptr<PriceListRows> OpenPriceList(std::string_view inputKind, const PriceListOptions& options) {
    if (inputKind == "xls") return OpenSpreadsheetPriceList(options);
    return OpenTextPriceList(options);
}

}  // namespace kestrel
