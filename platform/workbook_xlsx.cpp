// .xlsx: a zip of XML parts, each read as a stream with libxml2's reader.
#include "platform/workbook_internal.h"

#include <libxml/xmlreader.h>
#include <zip.h>

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>

namespace platform::workbook_detail {

namespace {

using Kind = WorkbookError::Kind;

[[noreturn]] void Fail(Kind kind, const std::string& message) { throw WorkbookError(kind, message); }

// ---- zip ---------------------------------------------------------------

class ZipArchive {
public:
    explicit ZipArchive(const std::filesystem::path& file) : name_(file.string()) {
        int err = 0;
        zip_ = zip_open(name_.c_str(), ZIP_RDONLY, &err);
        if (!zip_) {
            if (err == ZIP_ER_NOENT || err == ZIP_ER_OPEN || err == ZIP_ER_READ) {
                Fail(Kind::FileMissing, "Файл не найден: " + name_);
            }
            Fail(Kind::NotAWorkbook, "Файл не является книгой Excel: " + name_);
        }
    }
    ~ZipArchive() { zip_discard(zip_); }
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // Index of a part (names compare without case, as package parts do).
    std::optional<zip_uint64_t> Find(const std::string& part) const {
        const zip_int64_t i = zip_name_locate(zip_, part.c_str(), ZIP_FL_NOCASE);
        if (i < 0) return std::nullopt;
        return static_cast<zip_uint64_t>(i);
    }
    zip_t* get() const { return zip_; }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    zip_t* zip_ = nullptr;
};

// ---- XML part reader -------------------------------------------------------

class XmlPart {
public:
    XmlPart(const ZipArchive& zip, zip_uint64_t index, const std::string& part, std::uint64_t cap)
        : part_(part), cap_(cap), archive_(zip.name()) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip.get(), index, 0, &st) != 0) Damaged();
        if ((st.valid & ZIP_STAT_SIZE) && st.size > cap_) TooLarge();
        file_ = zip_fopen_index(zip.get(), index, 0);
        if (!file_) Damaged();
        reader_ = xmlReaderForIO(&XmlPart::ReadCb, nullptr, this, nullptr, nullptr,
                                 XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                                     XML_PARSE_COMPACT);
        if (!reader_) {
            zip_fclose(file_);
            Damaged();
        }
    }
    ~XmlPart() {
        xmlFreeTextReader(reader_);
        zip_fclose(file_);
    }
    XmlPart(const XmlPart&) = delete;
    XmlPart& operator=(const XmlPart&) = delete;

    // Next node; false at the end of the part.
    bool Read() {
        const int rc = xmlTextReaderRead(reader_);
        if (rc == 1) {
            type_ = xmlTextReaderNodeType(reader_);
            if (type_ == XML_READER_TYPE_DOCUMENT_TYPE) Damaged();
            return true;
        }
        type_ = XML_READER_TYPE_NONE;
        if (tooLarge_) TooLarge();
        if (rc < 0 || readError_) Damaged();
        return false;
    }
    int Type() const { return type_; }
    bool IsStart() const { return Type() == XML_READER_TYPE_ELEMENT; }
    bool IsEnd() const { return Type() == XML_READER_TYPE_END_ELEMENT; }
    bool IsEmptyElement() const { return xmlTextReaderIsEmptyElement(reader_) == 1; }
    bool IsText() const {
        const int t = Type();
        return t == XML_READER_TYPE_TEXT || t == XML_READER_TYPE_CDATA ||
               t == XML_READER_TYPE_WHITESPACE || t == XML_READER_TYPE_SIGNIFICANT_WHITESPACE;
    }
    std::string_view Name() const {
        const xmlChar* n = xmlTextReaderConstLocalName(reader_);
        return n ? std::string_view(reinterpret_cast<const char*>(n)) : std::string_view();
    }
    std::string_view Value() const {
        const xmlChar* v = xmlTextReaderConstValue(reader_);
        return v ? std::string_view(reinterpret_cast<const char*>(v)) : std::string_view();
    }
    int Depth() const { return xmlTextReaderDepth(reader_); }

    // Calls f(localName, value) for every attribute of the current element.
    template <typename F>
    void ForEachAttribute(F&& f) {
        if (xmlTextReaderHasAttributes(reader_) != 1) return;
        while (xmlTextReaderMoveToNextAttribute(reader_) == 1) {
            f(Name(), Value());
        }
        xmlTextReaderMoveToElement(reader_);
    }

    // Text content up to the end of the current element (which must be a start
    // element); leaves the reader on its end element.
    std::string ReadText() {
        std::string text;
        if (IsEmptyElement()) return text;
        const int depth = Depth();
        while (Read()) {
            if (IsText()) text += Value();
            else if (IsEnd() && Depth() == depth) break;
        }
        return text;
    }

    [[noreturn]] void Damaged() const {
        Fail(Kind::Damaged, "Книга Excel повреждена (" + part_ + "): " + archive_);
    }
    [[noreturn]] void TooLarge() const {
        Fail(Kind::TooLarge, "Книга Excel слишком велика (" + part_ + "): " + archive_);
    }

private:
    static int ReadCb(void* ctx, char* buffer, int len) {
        auto* self = static_cast<XmlPart*>(ctx);
        const zip_int64_t n = zip_fread(self->file_, buffer, static_cast<zip_uint64_t>(len));
        if (n < 0) {
            self->readError_ = true;
            return -1;
        }
        self->total_ += static_cast<std::uint64_t>(n);
        if (self->total_ > self->cap_) {
            self->tooLarge_ = true;
            return -1;
        }
        return static_cast<int>(n);
    }

    std::string part_;
    std::uint64_t cap_;
    std::string archive_;
    zip_file_t* file_ = nullptr;
    xmlTextReaderPtr reader_ = nullptr;
    std::uint64_t total_ = 0;
    bool readError_ = false;
    bool tooLarge_ = false;
    int type_ = XML_READER_TYPE_NONE;
};

// ---- small helpers ---------------------------------------------------------

std::string DirOf(const std::string& part) {
    const auto slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// Target of a relationship, relative to the folder of its source part.
std::string ResolveTarget(const std::string& baseDir, std::string_view target) {
    std::string path = (!target.empty() && target[0] == '/') ? std::string(target.substr(1))
                                                              : baseDir + std::string(target);
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string piece = path.substr(start, end - start);
        if (piece == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!piece.empty() && piece != ".") {
            parts.push_back(piece);
        }
        start = end + 1;
    }
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out += '/';
        out += p;
    }
    return out;
}

bool EndsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Characters XML cannot carry are written "_xHHHH_" in spreadsheet strings.
void DecodeEscapes(std::string& s) {
    const auto first = s.find("_x");
    if (first == std::string::npos) return;
    std::string out = s.substr(0, first);
    for (std::size_t i = first; i < s.size();) {
        if (s[i] == '_' && i + 6 < s.size() && s[i + 1] == 'x' && s[i + 6] == '_') {
            int cp = 0;
            bool ok = true;
            for (int k = 2; k < 6; ++k) {
                const int h = HexDigit(s[i + k]);
                if (h < 0) {
                    ok = false;
                    break;
                }
                cp = cp * 16 + h;
            }
            if (ok) {
                if (cp < 0x80) {
                    out += static_cast<char>(cp);
                } else if (cp < 0x800) {
                    out += static_cast<char>(0xC0 | (cp >> 6));
                    out += static_cast<char>(0x80 | (cp & 0x3F));
                } else {
                    out += static_cast<char>(0xE0 | (cp >> 12));
                    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
                    out += static_cast<char>(0x80 | (cp & 0x3F));
                }
                i += 7;
                continue;
            }
        }
        out += s[i++];
    }
    s = std::move(out);
}

bool ParseDouble(std::string_view text, double& value) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    return res.ec == std::errc() && res.ptr == text.data() + text.size();
}

bool ParseUnsigned(std::string_view text, std::uint64_t& value) {
    if (text.empty()) return false;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    return res.ec == std::errc() && res.ptr == text.data() + text.size();
}

// "2024-03-05T10:30:00" (cells of type "d") to days since 30.12.1899.
std::optional<double> ParseIsoDate(std::string_view s) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
    double sec = 0;
    const std::string text(s);
    const int n = std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%lf", &y, &mo, &d, &h, &mi, &sec);
    if (n < 3 || mo < 1 || mo > 12 || d < 1 || d > 31) return std::nullopt;
    // days_from_civil
    y -= mo <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153LL * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long long unixDays = era * 146097 + doe - 719468;
    return static_cast<double>(unixDays + 25569) + (h * 3600 + mi * 60 + sec) / 86400.0;
}

// ---- shared strings ------------------------------------------------------------

// The string table. Small tables stay in memory; a large one moves its text
// to an unnamed temporary file, so a big workbook's strings do not stay
// resident: only an offset per string is kept.
class SharedStrings {
public:
    explicit SharedStrings(std::size_t spillBytes) : spillBytes_(spillBytes) {}
    ~SharedStrings() {
        if (file_) std::fclose(file_);
    }
    SharedStrings(const SharedStrings&) = delete;
    SharedStrings& operator=(const SharedStrings&) = delete;

    // False when the temporary file cannot be written or the text outgrows
    // the offsets.
    bool Add(std::string_view s) {
        if (count_ % kBlock == 0) offsets_.emplace_back(std::make_unique<std::uint32_t[]>(kBlock));
        offsets_.back()[count_ % kBlock] = static_cast<std::uint32_t>(size_);
        ++count_;
        pool_.append(s);
        size_ += s.size();
        if (size_ > UINT32_MAX) return false;
        if (pool_.size() >= (file_ ? kFlushBytes : spillBytes_)) return Flush();
        return true;
    }
    // Ends the table: what is buffered goes to the file when there is one.
    bool Finish() {
        if (file_ && !Flush()) return false;
        pool_.shrink_to_fit();
        return true;
    }
    std::size_t size() const { return count_; }
    // False when the temporary file cannot be read.
    bool Get(std::size_t i, std::string& out) const {
        const std::uint64_t begin = Offset(i);
        const std::uint64_t end = i + 1 < count_ ? Offset(i + 1) : size_;
        if (!file_) {
            out.assign(pool_, begin, end - begin);
            return true;
        }
        // Strings are mostly asked for in the order of the table, so a window
        // of the file is read at once.
        const std::uint64_t length = end - begin;
        if (begin < windowBegin_ || end > windowBegin_ + window_.size()) {
            window_.resize(std::max<std::uint64_t>(kWindowBytes, length));
            const ssize_t got = ::pread(fileno(file_), window_.data(), window_.size(), static_cast<off_t>(begin));
            if (got < static_cast<ssize_t>(length)) {
                window_.clear();
                return false;
            }
            window_.resize(static_cast<std::size_t>(got));
            windowBegin_ = begin;
        }
        out.assign(window_, static_cast<std::size_t>(begin - windowBegin_), static_cast<std::size_t>(length));
        return true;
    }

private:
    static constexpr std::size_t kFlushBytes = 256 << 10;
    static constexpr std::size_t kWindowBytes = 64 << 10;
    static constexpr std::size_t kBlock = 16384;  // offsets per block: no doubling copies

    std::uint64_t Offset(std::size_t i) const { return offsets_[i / kBlock][i % kBlock]; }

    bool Flush() {
        if (!file_) {
            file_ = std::tmpfile();  // unnamed: removed when closed, never seen by others
            if (!file_) return false;
        }
        const bool ok = std::fwrite(pool_.data(), 1, pool_.size(), file_) == pool_.size() &&
                        std::fflush(file_) == 0;
        pool_.clear();
        return ok;
    }

    std::size_t spillBytes_;
    std::string pool_;
    std::uint64_t size_ = 0;
    std::size_t count_ = 0;
    std::vector<std::unique_ptr<std::uint32_t[]>> offsets_;
    std::FILE* file_ = nullptr;
    // Read window over the file (one sheet reader uses a table at a time).
    mutable std::string window_;
    mutable std::uint64_t windowBegin_ = 0;
};

// Text of an <si> or <is> element: its <t> runs, without phonetic runs.
std::string ReadRichText(XmlPart& x) {
    std::string text;
    if (x.IsEmptyElement()) return text;
    const int depth = x.Depth();
    while (x.Read()) {
        if (x.IsStart()) {
            const std::string_view n = x.Name();
            if (n == "t") {
                text += x.ReadText();
            } else if (n == "rPh" || n == "phoneticPr") {
                x.ReadText();  // skipped
            }
        } else if (x.IsEnd() && x.Depth() == depth) {
            break;
        }
    }
    DecodeEscapes(text);
    return text;
}

// ---- the workbook ------------------------------------------------------------

struct SheetInfo {
    std::string name;
    std::string part;
};

class XlsxWorkbook;

class XlsxSheet : public SheetReader {
public:
    XlsxSheet(std::shared_ptr<const ZipArchive> zip, zip_uint64_t index, std::string part,
              std::shared_ptr<const SharedStrings> strings, std::shared_ptr<const std::vector<bool>> dateStyles,
              bool date1904, const WorkbookLimits& limits)
        : zip_(std::move(zip)), index_(index), part_(std::move(part)), strings_(std::move(strings)),
          dateStyles_(std::move(dateStyles)), date1904_(date1904), limits_(limits) {
        Scan();
        xml_ = std::make_unique<XmlPart>(*zip_, index_, part_, limits_.maxPartBytes);
    }

    SheetExtent Extent() const override { return extent_; }

    bool NextRow(int& row, std::vector<CellValue>& cells) override {
        cells.clear();
        if (done_) return false;
        XmlPart& x = *xml_;
        // Find the next <row>.
        while (true) {
            if (!x.Read()) {
                done_ = true;
                return false;
            }
            if (x.IsStart() && x.Name() == "row") break;
            if (x.IsEnd() && x.Name() == "sheetData") {
                done_ = true;
                return false;
            }
        }
        int r = lastRow_ + 1;
        x.ForEachAttribute([&](std::string_view n, std::string_view v) {
            std::uint64_t u = 0;
            if (n == "r" && ParseUnsigned(v, u) && u >= 1) r = static_cast<int>(std::min<std::uint64_t>(u, limits_.maxRow + 1ull));
        });
        if (r <= lastRow_ || r > limits_.maxRow) x.Damaged();
        lastRow_ = r;
        row = r;
        if (x.IsEmptyElement()) return true;
        const int depth = x.Depth();
        int column = 0;
        while (x.Read()) {
            if (x.IsEnd() && x.Depth() == depth) break;
            if (x.IsStart() && x.Name() == "c") ReadCell(x, column, cells);
        }
        return true;
    }

private:
    // First pass: the last used row and column, from every stored cell.
    void Scan() {
        XmlPart x(*zip_, index_, part_, limits_.maxPartBytes);
        int row = 0;
        int column = 0;
        while (x.Read()) {
            if (!x.IsStart()) continue;
            const std::string_view n = x.Name();
            if (n == "row") {
                int r = row + 1;
                bool formatted = false;
                x.ForEachAttribute([&](std::string_view an, std::string_view av) {
                    std::uint64_t u = 0;
                    if (an == "r" && ParseUnsigned(av, u) && u >= 1) r = static_cast<int>(std::min<std::uint64_t>(u, limits_.maxRow + 1ull));
                    if (an == "customFormat" && (av == "1" || av == "true")) formatted = true;
                });
                if (r > limits_.maxRow) x.Damaged();
                row = r;
                column = 0;
                if (formatted) extent_.lastRow = std::max(extent_.lastRow, row);
            } else if (n == "c") {
                int c = column + 1;
                x.ForEachAttribute([&](std::string_view an, std::string_view av) {
                    int rr = 0, cc = 0;
                    if (an == "r" && ParseCellRef(av, rr, cc)) c = cc;
                });
                if (c > limits_.maxColumn) x.Damaged();
                column = c;
                extent_.lastRow = std::max(extent_.lastRow, row);
                extent_.lastColumn = std::max(extent_.lastColumn, column);
            }
        }
    }

    void ReadCell(XmlPart& x, int& column, std::vector<CellValue>& cells) {
        int c = column + 1;
        std::string_view type;
        std::string typeBuf;
        long style = 0;
        x.ForEachAttribute([&](std::string_view n, std::string_view v) {
            if (n == "r") {
                int rr = 0, cc = 0;
                if (ParseCellRef(v, rr, cc)) c = cc;
            } else if (n == "t") {
                typeBuf.assign(v);
            } else if (n == "s") {
                std::uint64_t u = 0;
                if (ParseUnsigned(v, u) && u < (1u << 24)) style = static_cast<long>(u);
            }
        });
        type = typeBuf;
        if (c <= column || c > limits_.maxColumn) x.Damaged();
        column = c;

        std::string value;
        std::string inlineText;
        bool hasValue = false;
        bool hasInline = false;
        if (!x.IsEmptyElement()) {
            const int depth = x.Depth();
            while (x.Read()) {
                if (x.IsEnd() && x.Depth() == depth) break;
                if (!x.IsStart()) continue;
                const std::string_view n = x.Name();
                if (n == "v") {
                    value = x.ReadText();
                    hasValue = true;
                } else if (n == "is") {
                    inlineText = ReadRichText(x);
                    hasInline = true;
                } else {
                    x.ReadText();  // <f> and anything else: skipped
                }
            }
        }

        CellValue cell;
        if (type == "inlineStr") {
            if (hasInline) cell = CellValue::MakeText(std::move(inlineText));
            else if (hasValue) cell = CellValue::MakeText(std::move(value));
        } else if (!hasValue) {
            // A formatted cell without a value, or a formula never calculated.
        } else if (type == "s") {
            std::uint64_t i = 0;
            if (!ParseUnsigned(value, i) || i >= strings_->size()) x.Damaged();
            std::string text;
            if (!strings_->Get(i, text)) x.Damaged();
            cell = CellValue::MakeText(std::move(text));
        } else if (type == "str") {
            DecodeEscapes(value);
            cell = CellValue::MakeText(std::move(value));
        } else if (type == "b") {
            cell = CellValue::MakeBoolean(value == "1" || value == "true");
        } else if (type == "e") {
            // Error values show as empty text.
        } else if (type == "d") {
            if (auto days = ParseIsoDate(value)) cell = CellValue::MakeDate(*days);
        } else {
            double number = 0;
            if (!ParseDouble(value, number)) x.Damaged();
            const bool isDate = style >= 0 && static_cast<std::size_t>(style) < dateStyles_->size() &&
                                (*dateStyles_)[static_cast<std::size_t>(style)];
            cell = isDate ? CellValue::MakeDate(SerialToDays(number, date1904_)) : CellValue::MakeNumber(number);
        }
        if (static_cast<std::size_t>(c) > cells.size()) cells.resize(static_cast<std::size_t>(c));
        cells[static_cast<std::size_t>(c - 1)] = std::move(cell);
    }

    std::shared_ptr<const ZipArchive> zip_;
    zip_uint64_t index_;
    std::string part_;
    std::shared_ptr<const SharedStrings> strings_;
    std::shared_ptr<const std::vector<bool>> dateStyles_;
    bool date1904_;
    WorkbookLimits limits_;
    SheetExtent extent_;
    std::unique_ptr<XmlPart> xml_;
    int lastRow_ = 0;
    bool done_ = false;
};

class XlsxWorkbook : public Workbook {
public:
    XlsxWorkbook(const std::filesystem::path& file, const WorkbookLimits& limits)
        : zip_(std::make_shared<ZipArchive>(file)), limits_(limits) {
        std::string workbookPart = "xl/workbook.xml";
        for (const auto& rel : ReadRelationships("_rels/.rels", "")) {
            if (EndsWith(rel.type, "/officeDocument")) {
                workbookPart = rel.target;
                break;
            }
        }
        const auto index = zip_->Find(workbookPart);
        if (!index) {
            Fail(Kind::NotAWorkbook, "Файл не является книгой Excel: " + zip_->name());
        }
        const std::string dir = DirOf(workbookPart);
        const std::string relsPart = dir + "_rels/" + workbookPart.substr(dir.size()) + ".rels";
        std::map<std::string, Relationship> rels;
        for (auto& rel : ReadRelationships(relsPart, dir)) {
            if (EndsWith(rel.type, "/sharedStrings")) stringsPart_ = rel.target;
            if (EndsWith(rel.type, "/styles")) stylesPart_ = rel.target;
            rels[rel.id] = rel;
        }
        ReadWorkbook(*index, workbookPart, rels);
        ReadStyles();
    }

    WorkbookKind kind() const override { return WorkbookKind::Xlsx; }
    int WorksheetCount() const override { return static_cast<int>(sheets_.size()); }

    std::unique_ptr<SheetReader> OpenSheet(int number) override {
        if (number < 1 || number > WorksheetCount()) {
            Fail(Kind::SheetOutOfRange, "В книге нет листа с номером " + std::to_string(number) + ": " + zip_->name());
        }
        const SheetInfo& sheet = sheets_[static_cast<std::size_t>(number - 1)];
        const auto index = zip_->Find(sheet.part);
        if (!index) Fail(Kind::Damaged, "Книга Excel повреждена (" + sheet.part + "): " + zip_->name());
        if (!strings_) LoadStrings();
        return std::make_unique<XlsxSheet>(zip_, *index, sheet.part, strings_, dateStyles_, date1904_, limits_);
    }

private:
    struct Relationship {
        std::string id;
        std::string type;
        std::string target;
    };

    std::vector<Relationship> ReadRelationships(const std::string& part, const std::string& baseDir) {
        std::vector<Relationship> out;
        const auto index = zip_->Find(part);
        if (!index) return out;
        XmlPart x(*zip_, *index, part, limits_.maxSmallPartBytes);
        while (x.Read()) {
            if (!x.IsStart() || x.Name() != "Relationship") continue;
            Relationship rel;
            bool external = false;
            x.ForEachAttribute([&](std::string_view n, std::string_view v) {
                if (n == "Id") rel.id = v;
                else if (n == "Type") rel.type = v;
                else if (n == "Target") rel.target = v;
                else if (n == "TargetMode") external = (v == "External");
            });
            if (external) continue;
            rel.target = ResolveTarget(baseDir, rel.target);
            out.push_back(std::move(rel));
        }
        return out;
    }

    void ReadWorkbook(zip_uint64_t index, const std::string& part, const std::map<std::string, Relationship>& rels) {
        XmlPart x(*zip_, index, part, limits_.maxSmallPartBytes);
        while (x.Read()) {
            if (!x.IsStart()) continue;
            const std::string_view n = x.Name();
            if (n == "workbookPr") {
                x.ForEachAttribute([&](std::string_view an, std::string_view av) {
                    if (an == "date1904") date1904_ = (av == "1" || av == "true");
                });
            } else if (n == "sheet") {
                SheetInfo info;
                std::string id;
                x.ForEachAttribute([&](std::string_view an, std::string_view av) {
                    if (an == "name") info.name = av;
                    else if (an == "id") id = av;
                });
                const auto it = rels.find(id);
                // Only worksheets count; chart and dialog sheets do not.
                if (it == rels.end() || !EndsWith(it->second.type, "/worksheet")) continue;
                info.part = it->second.target;
                sheets_.push_back(std::move(info));
            }
        }
    }

    void ReadStyles() {
        std::vector<bool> dates;
        const auto index = stylesPart_.empty() ? std::nullopt : zip_->Find(stylesPart_);
        if (index) {
            XmlPart x(*zip_, *index, stylesPart_, limits_.maxSmallPartBytes);
            std::map<long, bool> customDate;
            bool inCellXfs = false;
            while (x.Read()) {
                const std::string_view n = x.Name();
                if (x.IsEnd() && n == "cellXfs") inCellXfs = false;
                if (!x.IsStart()) continue;
                if (n == "numFmt") {
                    long id = -1;
                    std::string code;
                    x.ForEachAttribute([&](std::string_view an, std::string_view av) {
                        std::uint64_t u = 0;
                        if (an == "numFmtId" && ParseUnsigned(av, u) && u < 100000) id = static_cast<long>(u);
                        else if (an == "formatCode") code = av;
                    });
                    if (id >= 0) customDate[id] = IsDateFormatCode(code);
                } else if (n == "cellXfs") {
                    inCellXfs = !x.IsEmptyElement();
                } else if (n == "xf" && inCellXfs) {
                    long id = 0;
                    x.ForEachAttribute([&](std::string_view an, std::string_view av) {
                        std::uint64_t u = 0;
                        if (an == "numFmtId" && ParseUnsigned(av, u) && u < 100000) id = static_cast<long>(u);
                    });
                    const auto it = customDate.find(id);
                    dates.push_back(it != customDate.end() ? it->second : IsBuiltInDateFormat(static_cast<int>(id)));
                    if (dates.size() > (1u << 24)) x.TooLarge();
                }
            }
        }
        dateStyles_ = std::make_shared<const std::vector<bool>>(std::move(dates));
    }

    void LoadStrings() {
        auto strings = std::make_shared<SharedStrings>(limits_.sharedStringsInMemoryBytes);
        const auto index = stringsPart_.empty() ? std::nullopt : zip_->Find(stringsPart_);
        if (index) {
            XmlPart x(*zip_, *index, stringsPart_, limits_.maxSharedStringsBytes);
            while (x.Read()) {
                if (x.IsStart() && x.Name() == "si") {
                    if (strings->size() >= limits_.maxSharedStrings) x.TooLarge();
                    if (!strings->Add(ReadRichText(x))) SpillFailed();
                }
            }
        }
        if (!strings->Finish()) SpillFailed();
        strings_ = std::move(strings);
    }

    [[noreturn]] void SpillFailed() const {
        Fail(Kind::TooLarge, "Нет места для строк книги Excel во временной папке: " + zip_->name());
    }

    std::shared_ptr<const ZipArchive> zip_;
    WorkbookLimits limits_;
    std::vector<SheetInfo> sheets_;
    std::string stringsPart_;
    std::string stylesPart_;
    bool date1904_ = false;
    std::shared_ptr<const std::vector<bool>> dateStyles_;
    std::shared_ptr<const SharedStrings> strings_;
};

}  // namespace

std::unique_ptr<Workbook> OpenXlsx(const std::filesystem::path& file, const WorkbookLimits& limits) {
    return std::make_unique<XlsxWorkbook>(file, limits);
}

}  // namespace platform::workbook_detail
