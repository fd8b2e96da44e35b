// A compound file (OLE2 structured storage) read for the one stream we need:
// the header, the sector allocation table and its extension, the directory,
// the small-stream table and the small-stream container. Every chain is
// bounded by the table's size, so a loop in a hostile file ends.
#include "platform/workbook/xls_container.h"

#include <cstring>
#include <vector>

namespace platform::xls {

namespace {

using Kind = WorkbookError::Kind;

constexpr unsigned char kOle2Magic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
// Both marks lie above any index a real table reaches, so Read's bounds check refuses them
// wherever a chain has to go on.
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFree = 0xFFFFFFFF;
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;

[[noreturn]] void Damaged() { throw WorkbookError(Kind::Damaged, "составной файл повреждён"); }

// Little-endian, from the last byte down: 00 10 00 00 gives 0x1000. The cast keeps bytes from 0x80
// up from being sign-extended. Nothing checks the range, so the caller must know that four bytes
// exist at that place.
std::uint32_t U32(std::string_view d, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(d[at + static_cast<std::size_t>(i)]);
    return v;
}
std::uint16_t U16(std::string_view d, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(d[at]) | (static_cast<unsigned char>(d[at + 1]) << 8));
}

struct Entry {
    std::string name;  // lower-case ASCII; other characters kept as '?'
    int type = 0;      // 1 storage, 2 stream, 5 root
    std::uint32_t left = kNoStream, right = kNoStream, child = kNoStream;
    // A big sector or a 64-byte unit of the small-stream container; Stream decides by size. The
    // root's own start is a big sector.
    std::uint32_t start = kEndOfChain;
    std::uint64_t size = 0;
};

class CompoundFile {
public:
    explicit CompoundFile(std::string_view file) : file_(file) {
        // The header's fields and its 109 sector ids end at 0x4C + 4 * 109 = 512, so the fixed
        // offsets used below need no further checks.
        if (file_.size() < 512) Damaged();
        const int major = U16(file_, 0x1A);
        const int shift = U16(file_, 0x1E);
        if ((major != 3 || shift != 9) && (major != 4 || shift != 12)) Damaged();
        // The unit of small streams, 2 to the 6th = 64 bytes, is a fixed number in Stream.
        if (U16(file_, 0x20) != 6) Damaged();
        sector_ = std::size_t{1} << shift;
        major_ = major;
        miniCutoff_ = U32(file_, 0x38);
        // The order matters: sector_ must be set first, the directory is read through fat_, and
        // the small-stream container is found through the root entry that the directory supplies.
        ReadFat();
        ReadDirectory();
        miniFat_ = Table(U32(file_, 0x3C));
        if (!entries_.empty() && entries_[0].start != kEndOfChain) {
            miniStream_ = Read(entries_[0].start, entries_[0].size, fat_, sector_, true);
        }
    }

    const std::vector<Entry>& entries() const { return entries_; }
    // The streams directly under the root storage.
    std::vector<std::uint32_t> RootStreams() const {
        std::vector<std::uint32_t> out;
        if (entries_.empty() || entries_[0].type != 5) Damaged();
        // The entries of one storage form a binary tree through left and right. The child of an
        // entry met on the way is not followed, so streams inside nested storages are left out.
        // With a stack of its own, a tree grown into one long line does not deepen the call stack.
        std::vector<std::uint32_t> stack{entries_[0].child};
        std::vector<bool> seen(entries_.size(), false);
        while (!stack.empty()) {
            const std::uint32_t id = stack.back();
            stack.pop_back();
            if (id == kNoStream) continue;
            // An id met twice means a loop or a shared branch, not a tree.
            if (id >= entries_.size() || seen[id]) Damaged();
            seen[id] = true;
            const Entry& e = entries_[id];
            if (e.type == 2) out.push_back(id);
            stack.push_back(e.left);
            stack.push_back(e.right);
        }
        return out;
    }

    std::string Stream(const Entry& e, std::size_t maxBytes) const {
        if (e.size > maxBytes) throw WorkbookError(Kind::TooLarge, "слишком большой поток книги");
        // With the cutoff at 4096, a stream of 4095 bytes lies in 64-byte units chained by
        // miniFat_, and one of 4096 bytes in big sectors chained by fat_. The same start number
        // means a different place in each case.
        if (e.size < miniCutoff_) return Read(e.start, e.size, miniFat_, 64, false);
        return Read(e.start, e.size, fat_, sector_, true);
    }

private:
    // Bytes of a big sector; a last sector cut short by the writer is
    // padded with zeros.
    std::string_view Sector(std::uint32_t id) const {
        // The header takes the room of one sector, so with 512-byte sectors id 0 starts at 512 and
        // id 2 at 1536. The sum is done in 64 bits: in 32, id 0xFFFFFFFF would wrap to 0 and
        // return the header.
        const std::uint64_t at = (static_cast<std::uint64_t>(id) + 1) * sector_;
        if (at >= file_.size()) Damaged();
        return file_.substr(static_cast<std::size_t>(at), sector_);
    }

    void ReadFat() {
        const std::uint32_t fatSectors = U32(file_, 0x2C);
        const std::size_t maxSectors = file_.size() / sector_ + 1;
        if (fatSectors > maxSectors) Damaged();
        std::vector<std::uint32_t> ids;
        for (std::size_t i = 0; i < 109 && ids.size() < fatSectors; ++i) ids.push_back(U32(file_, 0x4C + 4 * i));
        std::uint32_t next = U32(file_, 0x44);
        std::size_t steps = 0;
        while (ids.size() < fatSectors && next != kEndOfChain && next != kFree) {
            if (++steps > maxSectors) Damaged();
            const std::string_view s = Sector(next);
            // A 512-byte extension sector holds 127 ids; its last four bytes are the number of the
            // next one.
            const std::size_t per = sector_ / 4 - 1;
            for (std::size_t i = 0; i < per && ids.size() < fatSectors && 4 * i + 4 <= s.size(); ++i) {
                ids.push_back(U32(s, 4 * i));
            }
            next = s.size() >= sector_ ? U32(s, sector_ - 4) : kEndOfChain;
        }
        fat_.reserve(ids.size() * (sector_ / 4));
        for (const std::uint32_t id : ids) {
            const std::string_view s = Sector(id);
            // The position in fat_ is a sector's number and the value is the sector after it, so
            // table sectors must be appended in the order of ids. If the table comes out short,
            // Read refuses the ids beyond it.
            for (std::size_t i = 0; i + 4 <= s.size(); i += 4) fat_.push_back(U32(s, i));
        }
    }

    // A table (the small-stream table) stored in a chain of big sectors.
    std::vector<std::uint32_t> Table(std::uint32_t start) const {
        std::vector<std::uint32_t> table;
        if (start == kEndOfChain || start == kFree) return table;
        const std::string bytes = Read(start, UINT64_MAX, fat_, sector_, true);
        table.reserve(bytes.size() / 4);
        for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) table.push_back(U32(bytes, i));
        return table;
    }

    // A chain's bytes, size of them (a whole chain for UINT64_MAX), through a
    // table: big sectors of the file, or small ones of the small-stream
    // container.
    std::string Read(std::uint32_t start, std::uint64_t size, const std::vector<std::uint32_t>& table,
                     std::size_t unit, bool big) const {
        std::string out;
        if (size != UINT64_MAX) {
            // Checked before reserve, so that a false size cannot ask for more memory than the
            // file's own length.
            if (size > file_.size()) Damaged();
            out.reserve(static_cast<std::size_t>(size));
        }
        std::uint32_t id = start;
        std::size_t steps = 0;
        while (size == UINT64_MAX || out.size() < size) {
            // Only a whole-chain read may stop at the end mark. When a size is given and the chain
            // ends too soon, the mark fails the next check as an index beyond the table. With size
            // 0 the loop is not entered and start is not looked at.
            if (id == kEndOfChain && size == UINT64_MAX) break;
            // A chain without a loop visits each table entry at most once, so more steps than
            // entries prove a loop.
            if (id >= table.size() || ++steps > table.size()) Damaged();
            std::string_view part;
            if (big) {
                part = Sector(id);
            } else {
                const std::uint64_t at = static_cast<std::uint64_t>(id) * unit;
                if (at >= miniStream_.size()) Damaged();
                part = std::string_view(miniStream_).substr(static_cast<std::size_t>(at), unit);
            }
            const std::size_t want = size == UINT64_MAX ? unit : static_cast<std::size_t>(std::min<std::uint64_t>(unit, size - out.size()));
            out.append(part.substr(0, want));
            out.append(want - std::min(want, part.size()), '\0');
            id = table[id];
        }
        return out;
    }

    void ReadDirectory() {
        const std::string dir = Read(U32(file_, 0x30), UINT64_MAX, fat_, sector_, true);
        for (std::size_t at = 0; at + 128 <= dir.size(); at += 128) {
            const std::string_view d = std::string_view(dir).substr(at, 128);
            Entry e;
            // The length counts bytes and includes the closing zero: 10 for "Book". The cap is the
            // size of the name field, so a false length cannot pull the fields after it into the
            // name.
            const std::size_t nameBytes = std::min<std::size_t>(U16(d, 0x40), 64);
            for (std::size_t i = 0; i + 1 < nameBytes; i += 2) {
                const std::uint16_t c = U16(d, i);
                if (c == 0) break;
                e.name += c < 0x80 ? static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) : '?';
            }
            e.type = static_cast<unsigned char>(d[0x42]);
            e.left = U32(d, 0x44);
            e.right = U32(d, 0x48);
            e.child = U32(d, 0x4C);
            e.start = U32(d, 0x74);
            e.size = U32(d, 0x78);
            // Version 3 files may leave garbage in the size's high half.
            if (major_ == 4) e.size |= static_cast<std::uint64_t>(U32(d, 0x7C)) << 32;
            // Unused entries are kept too, because left, right and child are positions in this
            // vector.
            entries_.push_back(std::move(e));
        }
    }

    // A view only: the caller's bytes must outlive this object. Streams are returned as copies.
    std::string_view file_;
    std::size_t sector_ = 512;
    int major_ = 3;
    std::uint32_t miniCutoff_ = 4096;
    std::vector<std::uint32_t> fat_;
    std::vector<std::uint32_t> miniFat_;
    std::string miniStream_;
    std::vector<Entry> entries_;
};

}  // namespace

std::string WorkbookStream(std::string_view file, std::size_t maxBytes) {
    if (file.size() < 8 || std::memcmp(file.data(), kOle2Magic, 8) != 0) {
        // A bare BIFF2-4 stream: the file itself.
        if (file.size() > maxBytes) throw WorkbookError(Kind::TooLarge, "слишком большой поток книги");
        return std::string(file);
    }
    const CompoundFile ole(file);
    // Stream names compare without case ("WORKBOOK" is seen in the wild); the
    // BIFF8 stream wins over a BIFF5 one kept beside it for old programs.
    const Entry* workbook = nullptr;
    const Entry* book = nullptr;
    bool encrypted = false;
    for (const std::uint32_t id : ole.RootStreams()) {
        const Entry& e = ole.entries()[id];
        if (e.name == "workbook" && !workbook) workbook = &e;
        else if (e.name == "book" && !book) book = &e;
        else if (e.name == "encryptedpackage" || e.name == "encryptioninfo") encrypted = true;
    }
    const Entry* pick = workbook ? workbook : book;
    if (!pick) {
        if (encrypted) throw WorkbookError(Kind::PasswordProtected, "книга зашифрована");
        throw WorkbookError(Kind::NotAWorkbook, "в составном файле нет книги");
    }
    return ole.Stream(*pick, maxBytes);
}

}  // namespace platform::xls
