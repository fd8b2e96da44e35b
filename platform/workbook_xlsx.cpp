// .xlsx: a zip of XML parts, each read as a stream with libxml2's reader.
#include "platform/workbook_internal.h"

#include "platform/cp1251.h"
#include "platform/date_time.h"
#include "platform/text.h"

#include <libxml/parser.h>
#include <libxml/xmlreader.h>
#include <zip.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <optional>

namespace platform::workbook_detail {

namespace {

using Kind = WorkbookError::Kind;
using NumberFormatKind = workbook_detail::NumberFormatKind;

// Errors leave this code as a WorkbookError whose kind lets callers tell a missing file from a
// damaged or oversized one. Because it does not return, a check such as "if (!index) Fail(...)"
// may be followed directly by the use of the value.
[[noreturn]] void Fail(Kind kind, const std::string& message) { throw WorkbookError(kind, message); }

// ---- zip ---------------------------------------------------------------

class ZipArchive {
public:
    explicit ZipArchive(const std::filesystem::path& file) : name_(file.string()) {
        int err = 0;
        zip_ = zip_open(name_.c_str(), ZIP_RDONLY, &err);
        if (!zip_) {
            // These three codes mean the file could not be reached or read. The remaining ones,
            // such as a file that is no zip, count as a wrong format. In both cases zip_ is null
            // and the destructor does not run, so nothing is left to close.
            if (err == ZIP_ER_NOENT || err == ZIP_ER_OPEN || err == ZIP_ER_READ) {
                Fail(Kind::FileMissing, "Файл не найден: " + name_);
            }
            Fail(Kind::NotAWorkbook, "Файл не является книгой Excel: " + name_);
        }
        // Some Windows exporters write "\" between the folders of a part's
        // name: such names are found under their "/" form.
        const zip_int64_t count = zip_get_num_entries(zip_, 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            // The raw flag returns the stored bytes without a character set conversion. A null
            // name is skipped by the next check.
            const char* n = zip_get_name(zip_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
            if (!n || !std::strchr(n, '\\')) continue;
            std::string name = AsciiLower(n);
            std::replace(name.begin(), name.end(), '\\', '/');
            // emplace keeps the first entry when two names fold to the same key. A part stored as
            // "xl\Styles.xml" is filed under "xl/styles.xml".
            backslashed_.emplace(std::move(name), static_cast<zip_uint64_t>(i));
        }
    }
    // Discarding closes the archive without writing. It also invalidates files opened from it, so
    // a PartStream must be gone before its ZipArchive.
    ~ZipArchive() { zip_discard(zip_); }
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // Index of a part (names compare without case, as package parts do).
    std::optional<zip_uint64_t> Find(const std::string& part) const {
        // The ordinary lookup goes first, so a name stored with "/" wins over a backslashed entry
        // for the same path.
        const zip_int64_t i = zip_name_locate(zip_, part.c_str(), ZIP_FL_NOCASE);
        if (i >= 0) return static_cast<zip_uint64_t>(i);
        if (!backslashed_.empty()) {
            const auto it = backslashed_.find(AsciiLower(part));
            if (it != backslashed_.end()) return it->second;
        }
        return std::nullopt;
    }
    zip_t* get() const { return zip_; }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    zip_t* zip_ = nullptr;
    std::map<std::string, zip_uint64_t> backslashed_;
};

// ---- one part's inflated bytes ----------------------------------------------

// The bytes of one part of the package, counted against a cap on what it may
// inflate to.
class PartStream {
public:
    // The part and archive names are copied for later error messages, but the open entry still
    // belongs to the archive, which must outlive this stream. A throw in here leaves no open entry
    // behind, since opening it is the last step that can succeed.
    PartStream(const ZipArchive& zip, zip_uint64_t index, const std::string& part, std::uint64_t cap)
        : part_(part), cap_(cap), archive_(zip.name()) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip.get(), index, 0, &st) != 0) Damaged();
        // Refuses an oversized part before inflating it, if the directory states a size. That
        // figure may be absent or differ from the data, so Read() counts the real bytes as well. A
        // part of exactly cap_ bytes is accepted.
        if ((st.valid & ZIP_STAT_SIZE) && st.size > cap_) TooLarge();
        file_ = zip_fopen_index(zip.get(), index, 0);
        if (!file_) Damaged();
    }
    ~PartStream() { zip_fclose(file_); }
    PartStream(const PartStream&) = delete;
    PartStream& operator=(const PartStream&) = delete;

    // Up to size bytes into buffer: the count (0 at the end), or -1 when the
    // part cannot be read or grows beyond the cap. Never throws, so a parser's
    // read callback can call it; ThrowFailure() tells the failure afterwards.
    zip_int64_t Read(char* buffer, zip_uint64_t size) {
        const zip_int64_t n = zip_fread(file_, buffer, size);
        if (n < 0) {
            readError_ = true;
            return -1;
        }
        // The count is raised before the test, so the chunk that crosses the cap is reported as a
        // failure. With a cap of 100 and reads of 64 bytes, the first gives 64 and the second
        // makes 128 and returns -1.
        total_ += static_cast<std::uint64_t>(n);
        if (total_ > cap_) {
            tooLarge_ = true;
            return -1;
        }
        return n;
    }
    bool Failed() const { return readError_ || tooLarge_; }
    // Call it after Failed() or a negative Read(). The cap is tested first to keep "too large"
    // apart from "damaged"; without its flag the failure is reported as damage.
    [[noreturn]] void ThrowFailure() const {
        if (tooLarge_) TooLarge();
        Damaged();
    }

    [[noreturn]] void Damaged() const {
        Fail(Kind::Damaged, "Книга Excel повреждена (" + part_ + "): " + archive_);
    }
    [[noreturn]] void TooLarge() const {
        Fail(Kind::TooLarge, "Книга Excel слишком велика (" + part_ + "): " + archive_);
    }

private:
    std::string part_;
    std::uint64_t cap_;
    std::string archive_;
    zip_file_t* file_ = nullptr;
    std::uint64_t total_ = 0;
    bool readError_ = false;
    bool tooLarge_ = false;
};

// ---- XML part reader -------------------------------------------------------

class XmlPart {
public:
    // The stream is opened before the reader is created, and libxml2 keeps this object's address
    // for its callback. That is why the object cannot be copied.
    XmlPart(const ZipArchive& zip, zip_uint64_t index, const std::string& part, std::uint64_t cap)
        : stream_(zip, index, part, cap) {
        // The close callback is null because stream_ closes the zip entry itself.
        reader_ = xmlReaderForIO(&XmlPart::ReadCb, nullptr, this, nullptr, nullptr,
                                 XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                                     XML_PARSE_COMPACT);
        if (!reader_) Damaged();
    }
    // The destructor body runs before members are destroyed, so the reader is freed while the
    // stream it reads from still exists.
    ~XmlPart() { xmlFreeTextReader(reader_); }
    XmlPart(const XmlPart&) = delete;
    XmlPart& operator=(const XmlPart&) = delete;

    // Next node; false at the end of the part.
    bool Read() {
        const int rc = xmlTextReaderRead(reader_);
        if (rc == 1) {
            type_ = xmlTextReaderNodeType(reader_);
            // A DOCTYPE comes before the root element, so such a part is refused before the caller
            // sees any of its elements.
            if (type_ == XML_READER_TYPE_DOCUMENT_TYPE) Damaged();
            return true;
        }
        type_ = XML_READER_TYPE_NONE;
        // Read errors and the cap are noted in the stream, as an exception must not pass through
        // libxml2's C code. This test has to precede the rc test, or an oversized part would be
        // reported as damaged.
        if (stream_.Failed()) stream_.ThrowFailure();
        if (rc < 0) Damaged();
        return false;
    }
    int Type() const { return type_; }
    bool IsStart() const { return Type() == XML_READER_TYPE_ELEMENT; }
    bool IsEnd() const { return Type() == XML_READER_TYPE_END_ELEMENT; }
    // An element written as "<a/>" gives a start node and no end node, so code that waits for
    // IsEnd() has to ask this first.
    bool IsEmptyElement() const { return xmlTextReaderIsEmptyElement(reader_) == 1; }
    // Gives the name without its namespace prefix, so "r:id" reads as "id". On an attribute it
    // names the attribute. The view points into the reader's memory: copy what must outlast the
    // next Read().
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
        // Moving to an attribute makes Name() and Value() speak of it instead of the element,
        // which is how f gets its two arguments.
        while (xmlTextReaderMoveToNextAttribute(reader_) == 1) {
            f(Name(), Value());
        }
        // Puts the reader back on the element, so Name() and IsEmptyElement() describe the element
        // again after the loop.
        xmlTextReaderMoveToElement(reader_);
    }

    [[noreturn]] void Damaged() const { stream_.Damaged(); }
    [[noreturn]] void TooLarge() const { stream_.TooLarge(); }

private:
    // Called from inside libxml2. It relies on PartStream::Read() not throwing; -1 makes the
    // parser stop, and XmlPart::Read() then raises the stored failure.
    static int ReadCb(void* ctx, char* buffer, int len) {
        auto* self = static_cast<XmlPart*>(ctx);
        return static_cast<int>(self->stream_.Read(buffer, static_cast<zip_uint64_t>(len)));
    }

    PartStream stream_;
    xmlTextReaderPtr reader_ = nullptr;
    int type_ = XML_READER_TYPE_NONE;
};

// ---- small helpers ---------------------------------------------------------

std::string DirOf(const std::string& part) {
    // Keeps the trailing slash so that a name can be appended directly: "xl/workbook.xml" gives
    // "xl/", and "workbook.xml" gives an empty string.
    const auto slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// Target of a relationship, relative to the folder of its source part.
std::string ResolveTarget(const std::string& baseDir, std::string_view target) {
    // A leading "/" means the path starts at the package root, so baseDir is ignored. Otherwise
    // "xl/" with "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml".
    std::string path = (!target.empty() && target[0] == '/') ? std::string(target.substr(1))
                                                              : baseDir + std::string(target);
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The path is rebuilt piece by piece to drop empty and "." pieces and resolve "..". From
    // "xl/../docProps/app.xml" the "xl" is pushed, then popped, and "docProps/app.xml" remains. A
    // start equal to the size yields one empty piece and ends the loop.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string piece = path.substr(start, end - start);
        if (piece == "..") {
            // A ".." with nothing left to remove is ignored, so the result cannot climb above the
            // package root.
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

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Characters XML cannot carry are written "_xHHHH_" in spreadsheet strings.
void DecodeEscapes(std::string& s) {
    // Strings without an escape leave here untouched, with no copy made. Otherwise the text before
    // the first "_x" is taken over as it is.
    const auto first = s.find("_x");
    if (first == std::string::npos) return;
    std::string out = s.substr(0, first);
    for (std::size_t i = first; i < s.size();) {
        // An escape takes seven characters, so i + 6 must still be inside the string. Text that
        // only resembles one, such as "_x12G4_", fails at the hex test and is copied a character
        // at a time.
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
                AppendUtf8(out, static_cast<char32_t>(cp));
                // Skipping the whole escape keeps its result from being scanned again.
                // "_x005F_x000D_" becomes "_" followed by the plain text "x000D_", which is how a
                // literal "_x000D_" is written.
                i += 7;
                continue;
            }
        }
        out += s[i++];
    }
    s = std::move(out);
}

// The result holds only when true is returned. from_chars does not depend on the locale, which
// keeps "." as the decimal point, but it refuses a leading "+", hence its removal. The whole text
// must be consumed: "1.5x" fails.
bool ParseDouble(std::string_view text, double& value) {
    text = TrimView(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    return res.ec == std::errc() && res.ptr == text.data() + text.size();
}

// Stricter than ParseDouble: blanks and signs are not skipped, so " 5", "+5" and "-5" fail. A
// number too large for 64 bits fails as well.
bool ParseUnsigned(std::string_view text, std::uint64_t& value) {
    if (text.empty()) return false;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    return res.ec == std::errc() && res.ptr == text.data() + text.size();
}

// "2024-03-05T10:30:00", "2024-03-05" or a time alone "10:30:00" (cells of
// type "d") to days since 30.12.1899.
std::optional<double> ParseIsoDate(std::string_view s) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
    double sec = 0;
    const std::string text(TrimView(s));
    // A colon as the third character marks a time alone, since a date with a four-digit year has a
    // digit there.
    if (text.size() >= 3 && text[2] == ':') {
        const int n = std::sscanf(text.c_str(), "%d:%d:%lf", &h, &mi, &sec);
        // Two fields are enough, so "10:30" is accepted. Seconds may run up to just below 61,
        // which admits a leap second.
        if (n < 2 || h < 0 || h > 23 || mi < 0 || mi > 59 || sec < 0 || sec >= 61) return std::nullopt;
        // The time becomes a fraction of a day: 10:30:00 is 37800 seconds, and 37800 / 86400 gives
        // 0.4375.
        return (h * 3600.0 + mi * 60.0 + sec) / 86400.0;
    }
    const int n = std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%lf", &y, &mo, &d, &h, &mi, &sec);
    // Three fields are enough: a date alone leaves the time at zero.
    if (n < 3 || mo < 1 || mo > 12 || d < 1 || d > 31) return std::nullopt;
    const double whole = std::floor(sec);
    // DateTime is given whole seconds, so the rest is added as a fraction of a day: 12.5 seconds
    // pass as 12 plus 0.5 / 86400.
    return ToDayCount(DateTime{y, mo, d, h, mi, static_cast<int>(whole)}) + (sec - whole) / 86400.0;
}

// ---- shared strings ------------------------------------------------------------

// The string table. Small tables stay in memory; a large one moves its text
// to an unnamed temporary file, so a big workbook's strings do not stay
// resident: only an offset per string is kept.
class SharedStrings {
public:
    // spillBytes is the amount of text at which the table moves from memory to a file. The order
    // of use is Add() for each string, then Finish(), then Get().
    explicit SharedStrings(std::size_t spillBytes) : spillBytes_(spillBytes) {}
    ~SharedStrings() {
        if (file_) std::fclose(file_);
    }
    SharedStrings(const SharedStrings&) = delete;
    SharedStrings& operator=(const SharedStrings&) = delete;

    // False when the temporary file cannot be written or the text outgrows
    // the offsets.
    bool Add(std::string_view s) {
        // A new block is needed for string 0 and again at each multiple of kBlock. Filled blocks
        // stay where they are, so growth does not copy the offsets.
        if (count_ % kBlock == 0) offsets_.emplace_back(std::make_unique<std::uint32_t[]>(kBlock));
        // Stores where the string starts; its end is the start of the next one. After "ab" and
        // "cde" the offsets are 0 and 2 and size_ is 5, so Get(0) takes 2 bytes and Get(1) takes
        // 3.
        offsets_.back()[count_ % kBlock] = static_cast<std::uint32_t>(size_);
        ++count_;
        pool_.append(s);
        size_ += s.size();
        // Offsets are kept in 32 bits. Stopping here ensures that the cast above does not cut off
        // the start of a later string.
        if (size_ > UINT32_MAX) return false;
        // Before the file exists the limit is spillBytes_; afterwards pool_ is just a write
        // buffer, emptied at kFlushBytes.
        if (pool_.size() >= (file_ ? kFlushBytes : spillBytes_)) return Flush();
        return true;
    }
    // Ends the table: what is buffered goes to the file when there is one.
    bool Finish() {
        // Once there is a file, Get() reads from it alone. Without this last flush the strings
        // still in pool_ could not be found.
        if (file_ && !Flush()) return false;
        pool_.shrink_to_fit();
        return true;
    }
    std::size_t size() const { return count_; }
    // False when the temporary file cannot be read.
    bool Get(std::size_t i, std::string& out) const {
        // i must be below size(); there is no check here, and RowSink::FinishCell() makes it
        // before calling.
        const std::uint64_t begin = Offset(i);
        const std::uint64_t end = i + 1 < count_ ? Offset(i + 1) : size_;
        if (!file_) {
            out.assign(pool_, begin, end - begin);
            return true;
        }
        // Unique strings are mostly asked for in the order of the table and
        // repeated ones from a few places, so a few windows of the file are
        // kept, the least recently used one read anew.
        const std::uint64_t length = end - begin;
        Window* use = nullptr;
        for (Window& w : windows_) {
            // The window must hold the whole string, not just its start. Windows that are unused
            // or were cleared by a failed read have no bytes and are passed over.
            if (begin >= w.begin && end <= w.begin + w.bytes.size() && !w.bytes.empty()) {
                use = &w;
                break;
            }
        }
        if (!use) {
            use = &windows_[0];
            for (Window& w : windows_) {
                // Unused windows have lastUse 0, so they are taken before one that holds data is
                // replaced.
                if (w.lastUse < use->lastUse) use = &w;
            }
            // A window is normally 16 KiB, but a longer string gets one of its own length, so it
            // can be served in one piece.
            use->bytes.resize(std::max<std::uint64_t>(kWindowBytes, length));
            const ssize_t got = ::pread(fileno(file_), use->bytes.data(), use->bytes.size(), static_cast<off_t>(begin));
            // Near the end of the file fewer bytes than requested are normal. It is a failure only
            // when the string itself is not covered.
            if (got < static_cast<ssize_t>(length)) {
                // Clearing keeps the lookup above from matching a window whose contents are not
                // valid.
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

private:
    static constexpr std::size_t kFlushBytes = 256 << 10;
    static constexpr std::size_t kWindowBytes = 16 << 10;
    static constexpr std::size_t kBlock = 16384;  // offsets per block: no doubling copies

    // Finds the block, then the place in it: string 20000 lies in block 1 at position 3616.
    std::uint64_t Offset(std::size_t i) const { return offsets_[i / kBlock][i % kBlock]; }

    // Creates the file on the first call and appends pool_ on each one. The fflush matters because
    // Get() uses pread on the descriptor, which does not see bytes still in the stdio buffer.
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
    // Read windows over the file (one sheet reader uses a table at a time).
    struct Window {
        std::uint64_t begin = 0;
        std::string bytes;
        std::uint64_t lastUse = 0;
    };
    // Mutable because Get() is const yet refills windows and advances clock_. Even Get() therefore
    // must not run on two threads at once for the same table.
    mutable std::array<Window, 16> windows_;
    mutable std::uint64_t clock_ = 0;
};

struct SheetInfo {
    std::string name;
    // Path from the package root, already resolved by ResolveTarget(), in the form
    // ZipArchive::Find() expects.
    std::string part;
};

// ---- SAX reading of worksheets ---------------------------------------------
//
// A worksheet can be large; its rows are parsed with libxml2's push parser
// (no node tree), fed from the zip entry a chunk at a time.

struct SaxAttribute {
    // Both views point into the parser's memory and hold only during the Start() call, so a sink
    // copies what it wants to keep.
    std::string_view name;
    std::string_view value;
};

class SaxSink {
public:
    virtual ~SaxSink() = default;
    // False stops the parse: the part is damaged.
    virtual bool Start(std::string_view name, const SaxAttribute* attrs, int count) = 0;
    virtual bool End(std::string_view name) = 0;
    // The text of one element may arrive in several calls, for instance when a chunk ends inside
    // it. Sinks must append and not assign.
    virtual void Text(const char* text, int length) = 0;
};

class SaxPart {
public:
    // The sink is held by reference and must outlive this object. Its methods are called from
    // within Feed().
    SaxPart(const ZipArchive& zip, zip_uint64_t index, const std::string& part, std::uint64_t cap, SaxSink& sink)
        : stream_(zip, index, part, cap), sink_(sink) {
        xmlSAXHandler handler;
        // Handlers left null are not called, so comments and processing instructions pass without
        // effect.
        std::memset(&handler, 0, sizeof handler);
        // This mark makes libxml2 use the namespace-aware element callbacks; without it
        // startElementNs and endElementNs would be ignored.
        handler.initialized = XML_SAX2_MAGIC;
        handler.startElementNs = &SaxPart::OnStart;
        handler.endElementNs = &SaxPart::OnEnd;
        handler.characters = &SaxPart::OnText;
        handler.cdataBlock = &SaxPart::OnText;
        handler.internalSubset = &SaxPart::OnDoctype;  // refused: no declarations, no entities
        // libxml2 copies the handler table, so the local variable may go out of scope. The this
        // pointer comes back as ctx in the callbacks.
        ctxt_ = xmlCreatePushParserCtxt(&handler, this, nullptr, 0, nullptr);
        if (!ctxt_) Damaged();
        xmlCtxtUseOptions(ctxt_, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    }
    ~SaxPart() { xmlFreeParserCtxt(ctxt_); }
    SaxPart(const SaxPart&) = delete;
    SaxPart& operator=(const SaxPart&) = delete;

    // Parses the next chunk; false once the whole part was parsed.
    bool Feed() {
        // Further calls after the end are harmless: NextRow() may be asked again once the rows
        // have run out.
        if (ended_) return false;
        char buffer[1 << 16];
        const zip_int64_t n = stream_.Read(buffer, sizeof buffer);
        if (n < 0) stream_.ThrowFailure();
        // A read of zero bytes becomes the closing call, in which the parser checks that the
        // document is complete. A part cut off in the middle of a row is thus reported as damaged.
        const int terminate = n == 0 ? 1 : 0;
        const int rc = xmlParseChunk(ctxt_, buffer, static_cast<int>(n), terminate);
        // A sink's refusal turns into an exception here, after xmlParseChunk has returned, so that
        // no exception is thrown through libxml2's frames.
        if (rc != 0 || rejected_ || !ctxt_->wellFormed) Damaged();
        if (terminate) ended_ = true;
        return !ended_;
    }
    void ParseAll() {
        while (Feed()) {
        }
    }

    [[noreturn]] void Damaged() const { stream_.Damaged(); }

private:
    static std::string_view View(const xmlChar* s) {
        return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
    }
    void Reject() {
        // The flag is needed beside xmlStopParser: it silences callbacks that may still arrive
        // from the current chunk, and it tells Feed() that the part was refused.
        rejected_ = true;
        xmlStopParser(ctxt_);
    }
    static void OnStart(void* ctx, const xmlChar* localname, const xmlChar*, const xmlChar*, int, const xmlChar**,
                        int count, int, const xmlChar** attributes) {
        auto* self = static_cast<SaxPart*>(ctx);
        if (self->rejected_) return;
        SaxAttribute attrs[32];
        int used = 0;
        // Attributes beyond the 32nd are dropped without an error, which keeps the array on the
        // stack.
        for (int i = 0; i < count && used < 32; ++i) {
            // libxml2 passes five pointers per attribute: local name, prefix, namespace, start of
            // value and end of value. The value has no terminating zero, so its length is a[4] -
            // a[3].
            const xmlChar* const* a = attributes + 5 * i;
            attrs[used++] = {View(a[0]), std::string_view(reinterpret_cast<const char*>(a[3]),
                                                          static_cast<std::size_t>(a[4] - a[3]))};
        }
        if (!self->sink_.Start(View(localname), attrs, used)) self->Reject();
    }
    static void OnEnd(void* ctx, const xmlChar* localname, const xmlChar*, const xmlChar*) {
        auto* self = static_cast<SaxPart*>(ctx);
        if (self->rejected_) return;
        if (!self->sink_.End(View(localname))) self->Reject();
    }
    static void OnText(void* ctx, const xmlChar* text, int length) {
        auto* self = static_cast<SaxPart*>(ctx);
        if (!self->rejected_) self->sink_.Text(reinterpret_cast<const char*>(text), length);
    }
    static void OnDoctype(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
        static_cast<SaxPart*>(ctx)->Reject();
    }

    PartStream stream_;
    SaxSink& sink_;
    xmlParserCtxtPtr ctxt_ = nullptr;
    bool rejected_ = false;
    bool ended_ = false;
};

// First pass over a worksheet: the last used row and column, from every
// stored cell (with a value or a format) and every formatted row.
class ExtentSink : public SaxSink {
public:
    explicit ExtentSink(const WorkbookLimits& limits) : limits_(limits) {}
    SheetExtent extent;

    // Rows and cells are numbered here as RowSink numbers them. The order is not checked in this
    // pass; the maxima come out right regardless of it.
    bool Start(std::string_view name, const SaxAttribute* attrs, int count) override {
        if (name == "row") {
            // A row without an "r" attribute follows the previous one.
            int r = row_ + 1;
            bool formatted = false;
            for (int i = 0; i < count; ++i) {
                std::uint64_t u = 0;
                if (attrs[i].name == "r") {
                    if (!ParseUnsigned(attrs[i].value, u) || u < 1) return false;
                    // The clamp makes the cast to int fit while still marking the row as out of
                    // range. With maxRow 1000, r="5000000000" becomes 1001 and is refused below.
                    r = static_cast<int>(std::min<std::uint64_t>(u, limits_.maxRow + 1ull));
                } else if (attrs[i].name == "customFormat") {
                    formatted = attrs[i].value == "1" || attrs[i].value == "true";
                }
            }
            if (r > limits_.maxRow) return false;
            row_ = r;
            column_ = 0;
            // An empty row counts only if it carries a format of its own. Other rows count through
            // their cells.
            if (formatted) extent.lastRow = std::max(extent.lastRow, row_);
        } else if (name == "c") {
            int c = column_ + 1;
            for (int i = 0; i < count; ++i) {
                int rr = 0, cc = 0;
                // A missing or unreadable reference leaves the column after the previous cell.
                if (attrs[i].name == "r" && ParseCellRef(attrs[i].value, rr, cc)) c = cc;
            }
            if (c > limits_.maxColumn) return false;
            column_ = c;
            extent.lastRow = std::max(extent.lastRow, row_);
            extent.lastColumn = std::max(extent.lastColumn, column_);
        }
        return true;
    }
    bool End(std::string_view) override { return true; }
    void Text(const char*, int) override {}

private:
    const WorkbookLimits& limits_;
    int row_ = 0;
    int column_ = 0;
};

// Second pass: rows with their cells, queued as the chunks are parsed.
class RowSink : public SaxSink {
public:
    struct Row {
        // Row number counted from 1, while cells[0] is column 1. The vector ends at the last
        // stored cell of the row, so rows may differ in length.
        int number = 0;
        std::vector<CellValue> cells;
    };

    // The table, the styles and the limits are kept by reference and must outlive the sink.
    RowSink(const SharedStrings& strings, const std::vector<NumberFormatKind>& styleKinds, bool date1904,
            const WorkbookLimits& limits)
        : strings_(strings), styleKinds_(styleKinds), date1904_(date1904), limits_(limits) {}

    // Filled by End() at each closing row tag and emptied from the front by XlsxSheet::NextRow().
    // One chunk may add many rows or none.
    std::deque<Row> ready;

    bool Start(std::string_view name, const SaxAttribute* attrs, int count) override {
        // Inside a phonetic run nothing is captured, so its <t> text does not mix with the cell's
        // own. Counting the depth lets nested runs close properly.
        if (phonetic_ > 0) {
            if (name == "rPh") ++phonetic_;
            return true;
        }
        if (name == "row") {
            int r = lastRow_ + 1;
            for (int i = 0; i < count; ++i) {
                std::uint64_t u = 0;
                if (attrs[i].name == "r") {
                    if (!ParseUnsigned(attrs[i].value, u) || u < 1) return false;
                    r = static_cast<int>(std::min<std::uint64_t>(u, limits_.maxRow + 1ull));
                }
            }
            // Row numbers must rise. A repeated or earlier row could not be delivered in order,
            // because rows already queued may have been handed out, so the part is refused.
            if (r <= lastRow_ || r > limits_.maxRow) return false;
            lastRow_ = r;
            row_ = Row{r, {}};
            column_ = 0;
            inRow_ = true;
        } else if (name == "c" && inRow_) {
            int c = column_ + 1;
            type_.clear();
            // A cell without an "s" attribute uses format 0; an unreadable or huge index falls
            // back to it too.
            style_ = 0;
            for (int i = 0; i < count; ++i) {
                const auto& a = attrs[i];
                if (a.name == "r") {
                    int rr = 0, cc = 0;
                    if (ParseCellRef(a.value, rr, cc)) c = cc;
                } else if (a.name == "t") {
                    type_.assign(a.value);
                } else if (a.name == "s") {
                    std::uint64_t u = 0;
                    if (ParseUnsigned(a.value, u) && u < (1u << 24)) style_ = static_cast<std::size_t>(u);
                }
            }
            // Columns must rise within a row, so a repeated cell is refused. FinishCell() relies
            // on this to write at the end of the vector.
            if (c <= column_ || c > limits_.maxColumn) return false;
            column_ = c;
            inCell_ = true;
            // These fields are shared by successive cells. Without the reset, an empty cell would
            // take over the value of the one before it.
            hasValue_ = hasInline_ = false;
            value_.clear();
            inline_.clear();
        } else if (inCell_) {
            if (name == "v") {
                capture_ = &value_;
                hasValue_ = true;
            } else if (name == "is") {
                inInline_ = true;
                hasInline_ = true;
            } else if (name == "t" && inInline_) {
                // Rich text has several <t> runs inside one <is>. They are appended to the same
                // string and so form one text.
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
        } else if (name == "is") {
            inInline_ = false;
        } else if (name == "c" && inCell_) {
            inCell_ = false;
            // Text between cells must not be added to a value that is already finished.
            capture_ = nullptr;
            return FinishCell();
        } else if (name == "row" && inRow_) {
            inRow_ = false;
            // row_ is left moved-from here; the next <row> assigns it afresh before it is used.
            ready.push_back(std::move(row_));
        }
        return true;
    }

    void Text(const char* text, int length) override {
        if (capture_) capture_->append(text, static_cast<std::size_t>(length));
    }

private:
    // Turns the collected text into a value according to the cell's type, then stores it.
    // Returning false makes the whole part count as damaged.
    bool FinishCell() {
        CellValue cell;
        if (type_ == "inlineStr") {
            if (hasInline_) {
                DecodeEscapes(inline_);
                cell = CellValue::MakeText(inline_);
            } else if (hasValue_) {
                cell = CellValue::MakeText(value_);
            }
        } else if (!hasValue_ || (type_ != "str" && TrimView(value_).empty())) {
            // A formatted cell without a value, a formula never calculated, or
            // an empty <v/> some writers leave.
        } else if (type_ == "s") {
            std::uint64_t i = 0;
            // The value is an index into the shared table and must be below its size. A book
            // without a table therefore refuses such a cell.
            if (!ParseUnsigned(value_, i) || i >= strings_.size()) return false;
            std::string text;
            if (!strings_.Get(i, text)) return false;
            cell = CellValue::MakeText(std::move(text));
        } else if (type_ == "str") {
            DecodeEscapes(value_);
            cell = CellValue::MakeText(value_);
        } else if (type_ == "b") {
            cell = CellValue::MakeBoolean(value_ == "1" || value_ == "true");
        } else if (type_ == "e") {
            // Error values show as empty text.
        } else if (type_ == "d") {
            // A date that cannot be read leaves the cell empty, while a number that cannot be read
            // refuses the part.
            if (auto days = ParseIsoDate(value_)) cell = CellValue::MakeDate(*days);
        } else {
            double number = 0;
            if (!ParseDouble(value_, number)) return false;
            // Dates are stored as plain numbers, so the cell's format decides how to read them. A
            // style index outside the table, or a book without styles, gives a plain number.
            const NumberFormatKind kind = style_ < styleKinds_.size() ? styleKinds_[style_] : NumberFormatKind::Plain;
            cell = NumberCell(number, kind, date1904_);
        }
        auto& cells = row_.cells;
        // Skipped columns become empty cells: after A1 and D1 the vector has four entries, the
        // middle two default. A cell without a value also lengthens the row.
        if (static_cast<std::size_t>(column_) > cells.size()) cells.resize(static_cast<std::size_t>(column_));
        cells[static_cast<std::size_t>(column_ - 1)] = std::move(cell);
        return true;
    }

    const SharedStrings& strings_;
    const std::vector<NumberFormatKind>& styleKinds_;
    bool date1904_;
    const WorkbookLimits& limits_;
    Row row_;
    int lastRow_ = 0;
    int column_ = 0;
    bool inRow_ = false;
    bool inCell_ = false;
    bool inInline_ = false;
    bool hasValue_ = false;
    bool hasInline_ = false;
    int phonetic_ = 0;
    std::string type_;
    std::size_t style_ = 0;
    std::string value_;
    std::string inline_;
    // Points to value_ or inline_ while their element is open, and is null otherwise. As it points
    // into this object, a copy or move of the sink would leave it aimed at the old one.
    std::string* capture_ = nullptr;
};

class XlsxSheet : public SheetReader {
public:
    // rows_ refers to *strings_, *styleKinds_ and limits_, so these must be declared before it.
    // The shared pointers and the copied limits let the reader outlive the workbook that made it.
    XlsxSheet(std::shared_ptr<const ZipArchive> zip, zip_uint64_t index, std::string part,
              std::shared_ptr<const SharedStrings> strings, std::shared_ptr<const std::vector<NumberFormatKind>> styleKinds,
              bool date1904, const WorkbookLimits& limits)
        : zip_(std::move(zip)), strings_(std::move(strings)), styleKinds_(std::move(styleKinds)), limits_(limits),
          rows_(*strings_, *styleKinds_, date1904, limits_) {
        ExtentSink scan(limits_);
        // The whole part is parsed once here, so the extent is known before the first row is asked
        // for, and malformed XML is reported on opening. The price is that the part is inflated
        // twice.
        SaxPart(*zip_, index, part, limits_.maxPartBytes, scan).ParseAll();
        extent_ = scan.extent;
        // Opens the part again from its beginning; the rows are parsed later, as NextRow() asks
        // for them.
        parser_ = std::make_unique<SaxPart>(*zip_, index, part, limits_.maxPartBytes, rows_);
    }

    SheetExtent Extent() const override { return extent_; }

    bool NextRow(int& row, std::vector<CellValue>& cells) override {
        while (rows_.ready.empty()) {
            // The last Feed() can return false and still have completed rows, so the queue is
            // looked at again before the end is reported.
            if (!parser_->Feed() && rows_.ready.empty()) {
                cells.clear();
                return false;
            }
        }
        RowSink::Row& next = rows_.ready.front();
        row = next.number;
        // Hands over the row's storage without copying. The caller's old cells go into the queued
        // row and are freed by pop_front().
        cells.swap(next.cells);
        rows_.ready.pop_front();
        return true;
    }

private:
    std::shared_ptr<const ZipArchive> zip_;
    std::shared_ptr<const SharedStrings> strings_;
    std::shared_ptr<const std::vector<NumberFormatKind>> styleKinds_;
    WorkbookLimits limits_;
    RowSink rows_;
    SheetExtent extent_;
    // Declared last and so destroyed first, while rows_ and zip_ that it uses still exist.
    std::unique_ptr<SaxPart> parser_;
};

class XlsxWorkbook : public Workbook {
public:
    // The order matters: the package relationships name the workbook part, that part's own
    // relationships name the sheets, strings and styles, and only then can those be read. The
    // strings wait until the first OpenSheet().
    XlsxWorkbook(const std::filesystem::path& file, const WorkbookLimits& limits)
        : zip_(std::make_shared<ZipArchive>(file)), limits_(limits) {
        // The usual place, used when the package relationships are missing or name no main
        // document.
        std::string workbookPart = "xl/workbook.xml";
        for (const auto& rel : ReadRelationships("_rels/.rels", "")) {
            // Just the end of the type is compared, since the standard's strict and transitional
            // forms use different beginnings.
            if (rel.type.ends_with("/officeDocument")) {
                workbookPart = rel.target;
                break;
            }
        }
        const auto index = zip_->Find(workbookPart);
        if (!index) {
            Fail(Kind::NotAWorkbook, "Файл не является книгой Excel: " + zip_->name());
        }
        const std::string dir = DirOf(workbookPart);
        // Relationships of a part lie in a "_rels" folder beside it: "xl/workbook.xml" has
        // "xl/_rels/workbook.xml.rels".
        const std::string relsPart = dir + "_rels/" + workbookPart.substr(dir.size()) + ".rels";
        std::map<std::string, Relationship> rels;
        for (auto& rel : ReadRelationships(relsPart, dir)) {
            if (rel.type.ends_with("/sharedStrings")) stringsPart_ = rel.target;
            if (rel.type.ends_with("/styles")) stylesPart_ = rel.target;
            rels[rel.id] = rel;
        }
        ReadWorkbook(*index, workbookPart, rels);
        ReadStyles();
    }

    WorkbookKind kind() const override { return WorkbookKind::Xlsx; }
    int WorksheetCount() const override { return static_cast<int>(sheets_.size()); }

    std::unique_ptr<SheetReader> OpenSheet(int number) override {
        // Sheets are numbered from 1, counting just those that ReadWorkbook() kept.
        if (number < 1 || number > WorksheetCount()) {
            Fail(Kind::SheetOutOfRange, "В книге нет листа с номером " + std::to_string(number) + ": " + zip_->name());
        }
        const SheetInfo& sheet = sheets_[static_cast<std::size_t>(number - 1)];
        const auto index = zip_->Find(sheet.part);
        if (!index) Fail(Kind::Damaged, "Книга Excel повреждена (" + sheet.part + "): " + zip_->name());
        // The table is read once and shared by later sheets. If loading throws, strings_ stays
        // null and the next call tries again.
        if (!strings_) LoadStrings();
        return std::make_unique<XlsxSheet>(zip_, *index, sheet.part, strings_, styleKinds_, date1904_, limits_);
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
        // A missing relationships part is no error: the caller gets an empty list and goes on with
        // its defaults.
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
            // An external target is an address outside the package, so it cannot be resolved to a
            // part.
            if (external) continue;
            rel.target = ResolveTarget(baseDir, rel.target);
            out.push_back(std::move(rel));
        }
        return out;
    }

    void ReadWorkbook(zip_uint64_t index, const std::string& part, const std::map<std::string, Relationship>& rels) {
        // A binary workbook (.xlsb) or another kind of package (a text
        // document) is no workbook we can read.
        if (!AsciiLower(part).ends_with(".xml")) {
            Fail(Kind::NotAWorkbook, "Файл не является книгой Excel: " + zip_->name());
        }
        XmlPart x(*zip_, index, part, limits_.maxSmallPartBytes);
        bool root = true;
        while (x.Read()) {
            if (!x.IsStart()) continue;
            const std::string_view n = x.Name();
            if (root) {
                // The first element decides: a package whose main part has another root is not a
                // workbook, even if it is valid XML.
                if (n != "workbook") Fail(Kind::NotAWorkbook, "Файл не является книгой Excel: " + zip_->name());
                root = false;
            }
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
                if (it == rels.end() || !it->second.type.ends_with("/worksheet")) continue;
                info.part = it->second.target;
                sheets_.push_back(std::move(info));
            }
        }
    }

    // Builds a table in which position i tells how a cell with s="i" shows its number, so one
    // entry is needed for each <xf>, in file order.
    void ReadStyles() {
        std::vector<NumberFormatKind> kinds;
        const auto index = stylesPart_.empty() ? std::nullopt : zip_->Find(stylesPart_);
        if (index) {
            XmlPart x(*zip_, *index, stylesPart_, limits_.maxSmallPartBytes);
            std::map<long, std::string> custom;
            bool inCellXfs = false;
            while (x.Read()) {
                const std::string_view n = x.Name();
                // <xf> elements occur in other lists of the part too. Counting those would shift
                // the positions that cells refer to.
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
                    // Custom codes come before cellXfs in a styles part, so the map is filled by
                    // the time the <xf> elements look into it.
                    if (id >= 0) custom[id] = std::move(code);
                } else if (n == "cellXfs") {
                    // An empty list has no end node; setting the flag for it would let later <xf>
                    // elements in.
                    inCellXfs = !x.IsEmptyElement();
                } else if (n == "xf" && inCellXfs) {
                    long id = 0;
                    x.ForEachAttribute([&](std::string_view an, std::string_view av) {
                        std::uint64_t u = 0;
                        if (an == "numFmtId" && ParseUnsigned(av, u) && u < 100000) id = static_cast<long>(u);
                    });
                    const auto it = custom.find(id);
                    // A null code means the book defines none for this id, leaving the id alone to
                    // go by.
                    kinds.push_back(ClassifyNumberFormat(static_cast<int>(id), it != custom.end() ? &it->second : nullptr));
                    // The same bound as for a cell's style index in RowSink::Start().
                    if (kinds.size() > (1u << 24)) x.TooLarge();
                }
            }
        }
        styleKinds_ = std::make_shared<const std::vector<NumberFormatKind>>(std::move(kinds));
    }

    // The string table: the text of every <si> (its <t> runs, without
    // phonetic runs).
    class StringsSink : public SaxSink {
    public:
        StringsSink(SharedStrings& strings, std::uint64_t maxCount) : strings_(strings), maxCount_(maxCount) {}
        // Returning false from End() surfaces as plain damage. These two flags tell LoadStrings()
        // the real reason.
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
                // Tested before adding, so a table of exactly maxCount_ strings is accepted and
                // the next one is refused.
                if (strings_.size() >= maxCount_) {
                    tooMany = true;
                    return false;
                }
                DecodeEscapes(text_);
                // An empty <si> is added as well. Skipping it would shift the indexes of the
                // strings after it.
                if (!strings_.Add(text_)) {
                    spillFailed = true;
                    return false;
                }
            }
            return true;
        }
        void Text(const char* text, int length) override {
            if (capture_) text_.append(text, static_cast<std::size_t>(length));
        }

    private:
        SharedStrings& strings_;
        std::uint64_t maxCount_;
        std::string text_;
        int phonetic_ = 0;
        bool capture_ = false;
    };

    // Fills a local table and publishes it in strings_ only when complete, so a failed load leaves
    // no half-read table. A book without a strings part gets an empty one.
    void LoadStrings() {
        auto strings = std::make_shared<SharedStrings>(limits_.sharedStringsInMemoryBytes);
        const auto index = stringsPart_.empty() ? std::nullopt : zip_->Find(stringsPart_);
        if (index) {
            StringsSink sink(*strings, limits_.maxSharedStrings);
            try {
                SaxPart(*zip_, *index, stringsPart_, limits_.maxSharedStringsBytes, sink).ParseAll();
            } catch (const WorkbookError&) {
                // The error from SaxPart calls the part damaged; it is replaced when the sink
                // stopped for lack of space or too many strings. Other errors pass on unchanged.
                if (sink.spillFailed) SpillFailed();
                if (sink.tooMany) {
                    Fail(Kind::TooLarge, "Книга Excel слишком велика (" + stringsPart_ + "): " + zip_->name());
                }
                throw;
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
    std::shared_ptr<const std::vector<NumberFormatKind>> styleKinds_;
    std::shared_ptr<const SharedStrings> strings_;
};

}  // namespace

// The constructor does the opening and the reading of the sheet list and styles, so a bad file
// throws WorkbookError here. Strings and worksheets are read in OpenSheet(), which can therefore
// still fail.
std::unique_ptr<Workbook> OpenXlsx(const std::filesystem::path& file, const WorkbookLimits& limits) {
    return std::make_unique<XlsxWorkbook>(file, limits);
}

}  // namespace platform::workbook_detail
