#include "platform/workbook/xlsx_shared_strings.h"

#include "platform/workbook/xlsx_values.h"
#include "platform/workbook/xml_part.h"
#include "platform/workbook/xml_scan.h"

#include <unistd.h>

#include <algorithm>
#include <optional>

namespace platform::workbook_detail {

SharedStrings::SharedStrings(std::size_t spillBytes) : spillBytes_(spillBytes) {
    // Room for the whole bound at once: no copies while the table grows, and
    // the pages not written to take no memory.
    pool_.reserve(std::min<std::size_t>(spillBytes_, 64u << 20));
}

SharedStrings::~SharedStrings() {
    if (file_) std::fclose(file_);
}

bool SharedStrings::Add(std::string_view s, bool cut) {
    if (cut) cut_.push_back(count_);
    if (count_ % kGroup == 0) groupOffsets_.push_back(size_);
    if (count_ % kChunk == 0) lengths_.emplace_back(std::make_unique_for_overwrite<std::uint8_t[]>(kChunk));
    std::uint8_t& length = lengths_.back()[count_ % kChunk];
    if (s.size() < 255) {
        length = static_cast<std::uint8_t>(s.size());
    } else {
        length = 255;
        longLengths_.emplace_back(count_, s.size());
    }
    ++count_;
    // Written out before the buffer would have to grow (growing copies it).
    if (!pool_.empty() && pool_.size() + s.size() > (file_ ? kFlushBytes : spillBytes_) && !Flush()) return false;
    pool_.append(s);
    size_ += s.size();
    return true;
}

std::uint64_t SharedStrings::Length(std::size_t i) const {
    const std::uint8_t length = lengths_[i / kChunk][i % kChunk];
    if (length < 255) return length;
    const auto it = std::lower_bound(longLengths_.begin(), longLengths_.end(), std::make_pair(i, std::uint64_t{0}));
    return it->second;
}

bool SharedStrings::Finish() {
    if (file_ && !Flush()) return false;
    if (file_) std::string().swap(pool_);  // in memory the table keeps its buffer: a copy would double it for a moment
    return true;
}

bool SharedStrings::Get(std::size_t i, std::string& out) const {
    std::uint64_t begin = groupOffsets_[i / kGroup];
    for (std::size_t j = i - i % kGroup; j < i; ++j) begin += Length(j);
    const std::uint64_t end = begin + Length(i);
    if (!file_) {
        out.assign(pool_, static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
        return true;
    }
    // Unique strings are mostly asked for in the order of the table and
    // repeated ones from a few places, so a few windows of the file are
    // kept, the least recently used one read anew.
    const std::uint64_t length = end - begin;
    Window* use = nullptr;
    for (Window& w : windows_) {
        if (begin >= w.begin && end <= w.begin + w.bytes.size() && !w.bytes.empty()) {
            use = &w;
            break;
        }
    }
    if (!use) {
        use = &windows_[0];
        for (Window& w : windows_) {
            if (w.lastUse < use->lastUse) use = &w;
        }
        use->bytes.resize(static_cast<std::size_t>(std::max<std::uint64_t>(kWindowBytes, length)));
        const ssize_t got = ::pread(fileno(file_), use->bytes.data(), use->bytes.size(), static_cast<off_t>(begin));
        if (got < static_cast<ssize_t>(length)) {
            use->bytes.clear();
            return false;
        }
        use->bytes.resize(static_cast<std::size_t>(got));
        use->begin = begin;
    }
    use->lastUse = ++clock_;
    out.assign(use->bytes, static_cast<std::size_t>(begin - use->begin), static_cast<std::size_t>(length));
    return true;
}

bool SharedStrings::Cut(std::size_t i) const { return std::binary_search(cut_.begin(), cut_.end(), i); }

bool SharedStrings::Flush() {
    const bool first = !file_;
    if (first) {
        file_ = std::tmpfile();  // unnamed: removed when closed, never seen by others
        if (!file_) return false;
    }
    const bool ok = std::fwrite(pool_.data(), 1, pool_.size(), file_) == pool_.size() && std::fflush(file_) == 0;
    if (first) {
        // The memory the table held up to its bound goes back: from now on
        // only a small buffer fills before each write.
        std::string().swap(pool_);
        pool_.reserve(kFlushBytes);
    } else {
        pool_.clear();
    }
    return ok;
}

namespace {

// The text of every <si> (its <t> runs, without phonetic runs).
class StringsSink final : public SaxSink {
public:
    StringsSink(SharedStrings& strings, std::uint64_t maxCount, std::size_t maxChars)
        : strings_(strings), maxCount_(maxCount), maxChars_(maxChars), rawCap_(RawTextCap(maxChars)) {}
    bool tooMany = false;
    bool spillFailed = false;

    bool Start(std::string_view name, const SaxAttribute*, int) override {
        if (name == "si") {
            text_.clear();
            phonetic_ = 0;
        } else if (name == "rPh") {
            ++phonetic_;
        } else if (name == "t" && phonetic_ == 0) {
            capture_ = true;
        }
        return true;
    }
    bool End(std::string_view name) override {
        if (name == "t") {
            capture_ = false;
        } else if (name == "rPh") {
            --phonetic_;
        } else if (name == "si") {
            if (strings_.size() >= maxCount_) {
                tooMany = true;
                return false;
            }
            DecodeEscapes(text_);
            const bool cut = CutToChars(text_, maxChars_);
            if (!strings_.Add(text_, cut)) {
                spillFailed = true;
                return false;
            }
        }
        return true;
    }
    void Text(const char* text, int length) override {
        // A string's text is kept only as far as a cell may hold it.
        if (capture_) AppendCapped(text_, text, static_cast<std::size_t>(length), rawCap_);
    }

private:
    SharedStrings& strings_;
    std::uint64_t maxCount_;
    std::size_t maxChars_;
    std::size_t rawCap_;
    std::string text_;
    int phonetic_ = 0;
    bool capture_ = false;
};

}  // namespace

std::shared_ptr<const SharedStrings> LoadSharedStrings(const ZipArchive& zip, const std::string& part,
                                                       const WorkbookLimits& limits, bool scan) {
    auto strings = std::make_shared<SharedStrings>(limits.sharedStringsInMemoryBytes);
    const auto spillFailed = [&] {
        throw WorkbookError(WorkbookError::Kind::TooLarge,
                            "Нет места для строк книги Excel во временной папке: " + zip.name());
    };
    const auto index = part.empty() ? std::nullopt : zip.Find(part);
    if (index) {
        StringsSink sink(*strings, limits.maxSharedStrings, limits.maxCellTextChars);
        try {
            // A large table is scanned in place; one in another encoding
            // than UTF-8 is parsed.
            std::optional<XmlScan> scanner;
            if (scan) scanner.emplace(zip, *index, part, limits.maxSharedStringsBytes);
            if (scanner && scanner->Readable()) {
                while (scanner->Feed(sink)) {
                }
            } else {
                SaxPart(zip, *index, part, limits.maxSharedStringsBytes, sink).ParseAll();
            }
        } catch (const WorkbookError&) {
            if (sink.spillFailed) spillFailed();
            if (sink.tooMany) {
                throw WorkbookError(WorkbookError::Kind::TooLarge,
                                    "Книга Excel слишком велика (" + part + "): " + zip.name());
            }
            throw;
        }
    }
    if (!strings->Finish()) spillFailed();
    return strings;
}

}  // namespace platform::workbook_detail
