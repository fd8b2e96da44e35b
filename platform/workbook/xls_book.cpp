/*
 * Reads the record stream of an Excel book, BIFF2 to BIFF8, held in memory as one string. Book
 * goes through the globals once for the version, code page, date system, shared strings, styles
 * and the offsets of the worksheets. Opening a sheet scans its records and notes only where each
 * cell lies; values are decoded from the stream row by row as they are asked for. Sheet readers
 * refer to their Book, so it must outlive them, and they share its current code page and text
 * converter.
 */
#include "platform/workbook/xls_book.h"

#include "platform/text/cp1251.h"

#include <iconv.h>

#include <algorithm>
#include <cstring>

namespace platform::xls {

namespace {

using Kind = WorkbookError::Kind;
using workbook_detail::NumberFormatKind;

// Record ids.
enum : std::uint16_t {
    // One reader serves all the versions, so the ids of the same record from several of them stand
    // side by side; a digit at the end of a name tells the versions.
    kBof2 = 0x0009, kBof3 = 0x0209, kBof4 = 0x0409, kBof58 = 0x0809,
    kEof = 0x000A,
    kCodePage = 0x0042, kDateMode = 0x0022, kFilePass = 0x002F,
    kFormat23 = 0x001E, kFormat458 = 0x041E,
    kXf2 = 0x0043, kXf3 = 0x0243, kXf4 = 0x0443, kXf58 = 0x00E0, kIxfe2 = 0x0044,
    kBoundSheet = 0x0085, kSst = 0x00FC, kContinue = 0x003C, kWsBool = 0x0081,
    kBlank2 = 0x0001, kInteger2 = 0x0002, kNumber2 = 0x0003, kLabel2 = 0x0004, kBoolErr2 = 0x0005,
    kFormula258 = 0x0006, kString2 = 0x0007, kRow2 = 0x0008,
    kBlank = 0x0201, kNumber = 0x0203, kLabel = 0x0204, kBoolErr = 0x0205, kFormula3 = 0x0206,
    kFormula4 = 0x0406, kString = 0x0207, kRow = 0x0208, kRk = 0x027E,
    kMulRk = 0x00BD, kMulBlank = 0x00BE, kLabelSst = 0x00FD, kRString = 0x00D6,
    kShrFmla = 0x04BC, kArray = 0x0221, kArray2 = 0x0021, kTable = 0x0236, kTable2 = 0x0036,
};

// BOF substream types.
constexpr std::uint16_t kWorksheet = 0x0010;
// Marks a BIFF4 stream that holds several sheets; a BIFF2-4 stream with another type is a single
// sheet.
constexpr std::uint16_t kWorkbookGlobals4 = 0x0100;

[[noreturn, gnu::cold]] void Damaged(const char* why) { throw WorkbookError(Kind::Damaged, why); }

// Little-endian whatever the machine: bytes 34 12 give 0x1234. Nothing is checked here, so the
// caller must know that at + 2 bytes are there.
std::uint16_t U16(std::string_view d, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(d[at]) | (static_cast<unsigned char>(d[at + 1]) << 8));
}
std::uint32_t U32(std::string_view d, std::size_t at) {
    return U16(d, at) | (static_cast<std::uint32_t>(U16(d, at + 2)) << 16);
}
// The bits are put together first and then copied, which needs no alignment in the stream.
double F64(std::string_view d, std::size_t at) {
    std::uint64_t bits = U32(d, at) | (static_cast<std::uint64_t>(U32(d, at + 4)) << 32);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

bool IsBof(std::uint16_t id) { return id == kBof2 || id == kBof3 || id == kBof4 || id == kBof58; }

// data is a view into the book's stream, so it is valid as long as the Book is.
struct Record {
    std::uint16_t id = 0;
    std::string_view data;
    std::size_t offset = 0;  // of the header
    std::size_t end = 0;     // of the data
};

// Reads the record at offset; false at the end of the stream. A record that
// runs past the end is damage.
[[gnu::always_inline]] inline bool RecordAt(std::string_view stream, std::size_t offset, Record& r) {
    // A header takes 4 bytes; fewer left over count as the end, not as damage.
    if (offset + 4 > stream.size()) return false;
    r.id = U16(stream, offset);
    const std::size_t length = U16(stream, offset + 2);
    if (offset + 4 + length > stream.size()) [[unlikely]] Damaged("запись книги обрезана");
    r.data = stream.substr(offset + 4, length);
    r.offset = offset;
    // With the header at 20 and a length of 10, the data is [24, 34) and the next record starts at
    // 34.
    r.end = offset + 4 + length;
    return true;
}

// Writes code point cp as UTF-8 at w (room for 4 bytes); returns the end.
inline char* PutUtf8(char* w, char32_t cp) {
    // U+0416 takes the second branch and gives D0 96. Surrogates are not looked for, so callers
    // must pair or replace them first.
    if (cp < 0x80) {
        *w++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *w++ = static_cast<char>(0xC0 | (cp >> 6));
        *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *w++ = static_cast<char>(0xE0 | (cp >> 12));
        *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *w++ = static_cast<char>(0xF0 | (cp >> 18));
        *w++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *w++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return w;
}

// Bytes of a record and the CONTINUE records after it, read across their
// borders. Characters of a BIFF8 string that cross a border are preceded by a
// new option byte telling their width.
class Segments {
public:
    explicit Segments(std::vector<std::string_view> segments) : segs_(std::move(segments)) {}

    // Also moves on to the next segment that has bytes, passing empty ones. Chars() tests for a
    // border itself, because there an option byte has to be read.
    bool AtEnd() {
        while (seg_ < segs_.size() && pos_ == segs_[seg_].size()) {
            ++seg_;
            pos_ = 0;
        }
        return seg_ >= segs_.size();
    }
    // Crosses a border without expecting an option byte, as only the characters of a string have
    // one there.
    bool Byte(unsigned char& b) {
        if (AtEnd()) return false;
        b = static_cast<unsigned char>(segs_[seg_][pos_++]);
        return true;
    }
    // The two bytes may lie in different records. On false, a part may already have been consumed.
    bool U16(std::uint16_t& v) {
        unsigned char a, b;
        if (!Byte(a) || !Byte(b)) return false;
        v = static_cast<std::uint16_t>(a | (b << 8));
        return true;
    }
    bool U32(std::uint32_t& v) {
        std::uint16_t a, b;
        if (!U16(a) || !U16(b)) return false;
        v = a | (static_cast<std::uint32_t>(b) << 16);
        return true;
    }
    // Counts only data bytes, so runs and phonetic data that go over a border are passed without
    // an option byte.
    bool Skip(std::uint64_t n) {
        while (n > 0) {
            if (AtEnd()) return false;
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, segs_[seg_].size() - pos_));
            pos_ += take;
            n -= take;
        }
        return true;
    }
    // cch characters, 8-bit (Latin-1) or UTF-16, to UTF-8, appended to out:
    // each record's part is written into room made for its longest form
    // (2 bytes a Latin-1 character, 3 a UTF-16 unit), then cut to what it took.
    bool Chars(std::size_t cch, bool wide, std::string& out) {
        // A high surrogate waiting for its other half; kept outside the loop because the pair may
        // be split between two records.
        char16_t pendingHigh = 0;
        while (cch > 0) {
            // Looked at only while characters are still due: a string that ends exactly at the
            // border must not take the next record's first byte for an option byte.
            if (seg_ < segs_.size() && pos_ == segs_[seg_].size()) {
                // A border inside the characters: the next record starts
                // with their option byte.
                ++seg_;
                pos_ = 0;
                unsigned char flags;
                if (!Byte(flags)) return false;
                // The width can change within one string: 10 characters may come as 6 of 8 bits
                // and, after the border, 4 of 16 bits.
                wide = (flags & 1) != 0;
            }
            if (seg_ >= segs_.size()) return false;
            const std::string_view s = segs_[seg_];
            const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + pos_;
            const std::size_t at = out.size();
            if (!wide) {
                const std::size_t take = std::min(cch, s.size() - pos_);
                out.resize(at + 2 * take);
                char* w = out.data() + at;
                // A Latin-1 byte is its own code point, so it needs no table.
                for (std::size_t i = 0; i < take; ++i) w = PutUtf8(w, p[i]);
                out.resize(static_cast<std::size_t>(w - out.data()));
                pos_ += take;
                cch -= take;
                continue;
            }
            // The whole UTF-16 units of this record, at most cch of them. A
            // high surrogate left from the record before may end as U+FFFD:
            // 3 bytes more.
            const std::size_t units = std::min(cch, (s.size() - pos_) / 2);
            // A single byte is left where a 16-bit unit is due, so the string is cut; without this
            // return the loop would not move on.
            if (units == 0) return false;
            out.resize(at + 3 * units + 3);
            char* w = out.data() + at;
            for (std::size_t i = 0; i < units; ++i) {
                const char16_t u = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
                if (pendingHigh) {
                    if (u >= 0xDC00 && u <= 0xDFFF) {
                        // Units D83D DE00 give 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
                        w = PutUtf8(w, 0x10000 + ((static_cast<char32_t>(pendingHigh) - 0xD800) << 10) + (u - 0xDC00));
                        pendingHigh = 0;
                        continue;
                    }
                    // The high surrogate had no partner and becomes U+FFFD; the present unit is
                    // then handled on its own below.
                    w = PutUtf8(w, 0xFFFD);
                    pendingHigh = 0;
                }
                if (u >= 0xD800 && u <= 0xDBFF) pendingHigh = u;
                else if (u >= 0xDC00 && u <= 0xDFFF) w = PutUtf8(w, 0xFFFD);
                else w = PutUtf8(w, u);
            }
            out.resize(static_cast<std::size_t>(w - out.data()));
            pos_ += 2 * units;
            cch -= units;
        }
        // The characters ended on a high surrogate, with nothing left to pair it with.
        if (pendingHigh) {
            char tail[4];
            out.append(tail, PutUtf8(tail, 0xFFFD));
        }
        return true;
    }
    // A BIFF8 string: its length (lengthBytes wide), option byte, rich-text
    // and phonetic sizes, characters, then the runs and phonetic data skipped.
    bool UnicodeString(int lengthBytes, std::string& out) {
        std::uint16_t cch = 0;
        if (lengthBytes == 1) {
            unsigned char c;
            if (!Byte(c)) return false;
            cch = c;
        } else if (!U16(cch)) {
            return false;
        }
        unsigned char flags;
        if (!Byte(flags)) return false;
        std::uint16_t runs = 0;
        std::uint32_t ext = 0;
        // The sizes come in this order, runs before phonetic data, and both before the characters,
        // so they must be read even though the data itself is thrown away.
        if ((flags & 0x08) && !U16(runs)) return false;
        if ((flags & 0x04) && !U32(ext)) return false;
        // On failure out may already hold part of the text; a caller that goes on must cut it
        // back, as ReadSharedStrings() does.
        if (!Chars(cch, (flags & 1) != 0, out)) return false;
        // A formatting run takes 4 bytes, so 3 runs skip 12, then the phonetic block. Without this
        // the next shared string would start at the wrong place.
        return Skip(4ull * runs) && Skip(ext);
    }

private:
    std::vector<std::string_view> segs_;
    std::size_t seg_ = 0;
    std::size_t pos_ = 0;
};

// The body of a record and the CONTINUE records right after it.
std::vector<std::string_view> WithContinues(std::string_view stream, const Record& first) {
    // Only views are gathered, nothing is copied.
    std::vector<std::string_view> segs{first.data};
    Record r;
    std::size_t at = first.end;
    while (RecordAt(stream, at, r) && r.id == kContinue) {
        segs.push_back(r.data);
        at = r.end;
    }
    return segs;
}

// An RK number: a 30-bit integer or the top of a double, maybe divided by 100.
double RkValue(std::uint32_t rk) {
    double v;
    if (rk & 2) {
        // Bit 1 marks an integer in the upper 30 bits, and the signed shift keeps its sign. 4939
        // is 1234 * 4 + 3: the integer 1234, divided by 100 below to 12.34.
        v = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
    } else {
        // The two flag bits are masked out and the rest becomes the top half of a double:
        // 0x3FF00000 gives 1.0.
        const std::uint64_t bits = static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&v, &bits, sizeof v);
    }
    return (rk & 1) ? v / 100 : v;
}

// Applies one FORMAT or XF record to the styles.
void StyleRecord(const Book& book, const Record& r, Styles& styles) {
    const int biff = book.biff();
    const std::string_view d = r.data;
    if (r.id == kFormat23 || r.id == kFormat458) {
        int id = 0;
        std::string code;
        if (biff >= 5) {
            if (d.size() < 3) return;
            id = U16(d, 0);
            if (biff == 8) {
                Segments s({d.substr(2)});
                // A format that can't be read is passed over, and its cells are then classified by
                // the id alone.
                if (!s.UnicodeString(2, code)) return;
            } else {
                const std::size_t n = static_cast<unsigned char>(d[2]);
                // substr() stops at the end of the record, so a length that is too large gives a
                // shorter code.
                code = book.Decode8(d.substr(3, n));
            }
        } else {
            // BIFF4 has two bytes before the length, BIFF2 and 3 start with it.
            const std::size_t at = biff == 4 ? 2 : 0;
            if (d.size() <= at) return;
            // These versions write no id: a format's number is its place among the FORMAT records.
            id = styles.implicitFormats++;
            code = book.Decode8(d.substr(at + 1, static_cast<unsigned char>(d[at])));
        }
        styles.formats.emplace_back(id, std::move(code));
    } else if (r.id == kXf58 || r.id == kXf4 || r.id == kXf3 || r.id == kXf2) {
        // Where an XF keeps its format number depends on the version. One too short to hold it
        // still gets an entry, with format 0, because cells name an XF by its position and a gap
        // would shift those after it.
        std::uint16_t format = 0;
        if (biff >= 5 && d.size() >= 4) format = U16(d, 2);
        else if ((biff == 3 || biff == 4) && d.size() >= 2) format = static_cast<unsigned char>(d[1]);
        else if (biff == 2 && d.size() >= 3) format = static_cast<unsigned char>(d[2]) & 0x3F;
        // Cells name their XF with 16 bits, so entries past 65536 could not be reached.
        if (styles.xfFormat.size() < 65536) styles.xfFormat.push_back(format);
    }
}

bool IsStyleRecord(std::uint16_t id) {
    return id == kFormat23 || id == kFormat458 || id == kXf58 || id == kXf4 || id == kXf3 || id == kXf2;
}

// ---- one worksheet --------------------------------------------------------------

struct CellRef {
    std::uint32_t row;     // 0-based
    std::uint16_t column;  // 0-based
    std::uint16_t xf;
    // 32 bits are enough because Book refuses a longer stream.
    std::uint32_t offset;  // of the record
    std::uint16_t item;    // index inside MULRK / MULBLANK
};

// Scan() finds the places of the cells and puts them in order; NextRow() then moves through them
// once, decoding one row at a time.
class XlsSheetReader : public SheetReader {
public:
    XlsSheetReader(const Book& book, std::size_t offset) : book_(book) { Scan(offset); }

    SheetExtent Extent() const override { return extent_; }

    // The row's cells go into the caller's vector in place: the texts of the
    // row before lend their room to this row's.
    bool NextRow(int& row, std::vector<CellValue>& cells) override {
        // next_ only goes forward, so a sheet can't be read twice with the same reader.
        if (next_ >= refs_.size()) {
            cells.clear();
            return false;
        }
        const std::uint32_t r = refs_[next_].row;
        row = static_cast<int>(r) + 1;
        std::size_t width = 0;  // cells [0, width) hold this row's values
        for (; next_ < refs_.size() && refs_[next_].row == r; ++next_) {
            const CellRef& ref = refs_[next_];
            // Only grows here. Slots from width on may still hold the row before, which is why
            // they are emptied or cut off below.
            if (cells.size() <= ref.column) cells.resize(static_cast<std::size_t>(ref.column) + 1);
            if (!DecodeInto(ref, cells[ref.column])) continue;
            // Empties the columns between two values: with values in columns 0 and 3, columns 1
            // and 2 are emptied and width becomes 4. A cell that read empty lies in such a gap and
            // is covered too.
            for (std::size_t c = width; c < ref.column; ++c) MakeEmpty(cells[c]);
            width = static_cast<std::size_t>(ref.column) + 1;
        }
        // Cuts off empty cells at the end. A row of nothing but blank cells gives an empty vector,
        // yet still counts as a row.
        cells.resize(width);
        return true;
    }

private:
    void Add(std::uint32_t row, std::uint32_t column, std::uint16_t xf, const Record& r, std::uint16_t item) {
        // Checked before the column is narrowed to 16 bits and before the place is kept.
        if (column >= static_cast<std::uint32_t>(book_.limits().maxColumn) ||
            row >= static_cast<std::uint32_t>(book_.limits().maxRow)) {
            Damaged("ячейка вне листа");
        }
        // The same column again also clears the flag, so that a cell written twice goes through
        // the pass that removes duplicates.
        if (!refs_.empty() && (row < refs_.back().row || (row == refs_.back().row && column <= refs_.back().column))) {
            sorted_ = false;
        }
        refs_.push_back({row, static_cast<std::uint16_t>(column), xf, static_cast<std::uint32_t>(r.offset), item});
        // Blank cells widen the extent too, as their contents are not looked at here.
        extent_.lastRow = std::max(extent_.lastRow, static_cast<int>(row) + 1);
        extent_.lastColumn = std::max(extent_.lastColumn, static_cast<int>(column) + 1);
    }

    // The cells' places (not their values) and the sheet's own styles.
    void Scan(std::size_t offset) {
        const std::string_view stream = book_.stream();
        const int biff = book_.biff();
        // A copy, because a BIFF2-4 sheet adds formats and XFs of its own that must not reach the
        // other sheets.
        Styles styles = book_.styles();
        int depth = 0;
        int ixfe = -1;  // BIFF2: the XF of the next cell when its own field says 63
        // Room for a cell every ten bytes of what follows: the places grow
        // without copies, and the room no cell uses takes no memory.
        refs_.reserve(std::min<std::size_t>((stream.size() - offset) / 10, std::size_t{1} << 26));
        Record r;
        for (std::size_t at = offset; RecordAt(stream, at, r); at = r.end) {
            // The first BOF is the sheet's own and makes depth 1; a chart inside raises it to 2
            // until its EOF.
            if (IsBof(r.id)) {
                ++depth;
                continue;
            }
            if (r.id == kEof) {
                if (--depth <= 0) break;
                continue;
            }
            if (depth != 1) continue;  // an embedded chart
            const std::string_view d = r.data;
            if (biff <= 4) {
                if (IsStyleRecord(r.id)) {
                    StyleRecord(book_, r, styles);
                    continue;
                }
                // Passed on to the Book because Decode8() reads it there, both for the formats met
                // next and for the cell texts later.
                if (r.id == kCodePage && d.size() >= 2) book_.SetCodePage(U16(d, 0));
                if (r.id == kIxfe2 && d.size() >= 2) {
                    ixfe = U16(d, 0);
                    continue;
                }
            }
            // Row, column and XF of an ordinary cell record.
            auto cell = [&](std::size_t minSize) {
                // Decode() and DecodeInto() read fixed offsets without checking, so the minimum
                // sizes given below must cover them.
                if (d.size() < minSize) Damaged("запись ячейки обрезана");
                std::uint16_t xf;
                // BIFF2 cells have three attribute bytes at 4 where later versions have a 16-bit
                // XF. The low 6 bits of the first are the XF, and the value starts at 7 instead of
                // 6.
                if (biff == 2 && r.id <= kString2) {
                    xf = static_cast<unsigned char>(d[4]) & 0x3F;
                    if (xf == 63 && ixfe >= 0) xf = static_cast<std::uint16_t>(ixfe);
                } else {
                    xf = U16(d, 4);
                }
                Add(U16(d, 0), U16(d, 2), xf, r, 0);
            };
            switch (r.id) {
                case kBlank2: case kBlank: cell(6); break;
                case kInteger2: cell(9); break;
                // 7 bytes before the value and 8 of a double; the later form below has 6 before
                // it, hence 14.
                case kNumber2: cell(15); break;
                case kNumber: cell(14); break;
                case kLabel2: case kLabel: case kRString: cell(8); break;
                case kLabelSst: cell(10); break;
                case kBoolErr2: cell(9); break;
                case kBoolErr: cell(8); break;
                case kRk: cell(10); break;
                case kFormula258: cell(biff == 2 ? 15 : 14); break;
                case kFormula3: case kFormula4: cell(14); break;
                case kMulRk:
                case kMulBlank: {
                    // Each cell has a 2-byte XF and, in MULRK, a 4-byte number. The other 6 bytes
                    // are the row, the first column and the last column.
                    const std::size_t width = r.id == kMulRk ? 6 : 2;
                    if (d.size() < 6) Damaged("запись ячеек обрезана");
                    // A MULRK of 24 bytes holds (24 - 6) / 6 = 3 cells. The count follows from the
                    // size; the last column in the record is not used.
                    const std::size_t count = (d.size() - 6) / width;
                    const std::uint32_t first = U16(d, 2);
                    for (std::size_t i = 0; i < count; ++i) {
                        Add(U16(d, 0), first + static_cast<std::uint32_t>(i), U16(d, 4 + i * width), r,
                            static_cast<std::uint16_t>(i));
                    }
                    break;
                }
                case kRow:
                    // A row with a format of its own counts as used.
                    if (d.size() >= 14 && (U16(d, 12) & 0x80)) {
                        extent_.lastRow = std::max(extent_.lastRow, U16(d, 0) + 1);
                    }
                    break;
                default: break;
            }
            // The XF from an IXFE record serves the cell after it and must not reach later ones.
            if (r.id != kIxfe2) ixfe = -1;
        }
        // Writers that store cells out of order, and a cell written twice
        // (the later one stands).
        if (!sorted_) {
            // Stable, so that two records of the same cell stay in stream order and the later one
            // replaces the earlier below.
            std::stable_sort(refs_.begin(), refs_.end(), [](const CellRef& a, const CellRef& b) {
                return a.row != b.row ? a.row < b.row : a.column < b.column;
            });
            std::vector<CellRef> unique;
            unique.reserve(refs_.size());
            for (const CellRef& ref : refs_) {
                if (!unique.empty() && unique.back().row == ref.row && unique.back().column == ref.column) {
                    unique.back() = ref;
                } else {
                    unique.push_back(ref);
                }
            }
            refs_.swap(unique);
        }
        // Done last, when all the styles of the sheet are known.
        kinds_ = styles.Kinds();
    }

    CellValue Number(double v, std::uint16_t xf) const {
        // A cell may name an XF that the book does not have; its number then stays a plain one.
        const NumberFormatKind kind = xf < kinds_.size() ? kinds_[xf] : NumberFormatKind::Plain;
        return workbook_detail::NumberCell(v, kind, book_.date1904());
    }

    // An 8-bit or BIFF8 string at the start of data (length lengthBytes wide).
    std::string Text(std::string_view data, int lengthBytes, const Record* continues = nullptr) const {
        std::string out;
        if (book_.biff() == 8) {
            Segments s = continues ? Segments(WithContinues(book_.stream(), *continues)) : Segments({data});
            // Passes the fields before the string: data must be a view into the record's own data,
            // and the distance is 6 for a LABEL and 0 for a STRING.
            if (continues) s.Skip(static_cast<std::size_t>(data.data() - continues->data.data()));
            if (!s.UnicodeString(lengthBytes, out)) Damaged("текст ячейки обрезан");
            return out;
        }
        if (data.size() < static_cast<std::size_t>(lengthBytes)) Damaged("текст ячейки обрезан");
        const std::size_t n = lengthBytes == 1 ? static_cast<unsigned char>(data[0]) : U16(data, 0);
        // Checked before decoding, as substr() would quietly shorten the text.
        if (data.size() < lengthBytes + n) Damaged("текст ячейки обрезан");
        return book_.Decode8(data.substr(static_cast<std::size_t>(lengthBytes), n));
    }

    // The STRING record holding a formula's text result: after the formula,
    // past its shared-formula, array or table records.
    std::string FormulaText(const Record& formula) const {
        const std::string_view stream = book_.stream();
        Record r;
        for (std::size_t at = formula.end; RecordAt(stream, at, r); at = r.end) {
            if (r.id == kString || r.id == kString2) {
                return Text(r.data, book_.biff() == 2 ? 1 : 2, &r);
            }
            // Any other record ends the search, so that the text of a later formula is not taken
            // for this one.
            if (r.id != kShrFmla && r.id != kArray && r.id != kArray2 && r.id != kTable && r.id != kTable2 &&
                r.id != kContinue) {
                break;
            }
        }
        // A formula that promises a text but has no STRING record reads as empty text.
        return {};
    }

    // clear() keeps the room of the text for the rows to come.
    static void MakeEmpty(CellValue& cell) {
        cell.type = CellValue::Type::Empty;
        cell.text.clear();
        cell.number = 0;
        cell.boolean = false;
    }

    // The cell's value put into cell (a shared string into the room its text
    // has); false when it reads empty.
    bool DecodeInto(const CellRef& ref, CellValue& cell) const {
        Record r;
        // The result needs no check: Scan() has already read this record at the same offset.
        RecordAt(book_.stream(), ref.offset, r);
        const std::string_view d = r.data;
        double number;
        // The frequent kinds are written straight into the cell, which keeps the room of its text;
        // the others go through Decode() and a new CellValue.
        switch (r.id) {
            case kLabelSst:
                if (!book_.SharedString(U32(d, 6), cell.text)) Damaged("нет строки в таблице строк");
                cell.type = CellValue::Type::Text;
                cell.number = 0;
                cell.boolean = false;
                return true;
            case kNumber: number = F64(d, 6); break;
            case kRk: number = RkValue(U32(d, 6)); break;
            // The numbers lie 6 bytes apart from offset 6 on: item 2 is read at 18.
            case kMulRk: number = RkValue(U32(d, 6 + 6u * ref.item)); break;
            default:
                cell = Decode(ref);
                return cell.type != CellValue::Type::Empty;
        }
        const CellValue value = Number(number, ref.xf);
        cell.type = value.type;
        cell.text.clear();
        cell.number = value.number;
        cell.boolean = false;
        return true;
    }

    // Handles the kinds DecodeInto() takes itself as well, and relies on the same sizes checked in
    // Scan().
    CellValue Decode(const CellRef& ref) const {
        Record r;
        RecordAt(book_.stream(), ref.offset, r);
        const std::string_view d = r.data;
        const bool biff2 = book_.biff() == 2 && r.id <= kString2;
        switch (r.id) {
            case kInteger2: return Number(U16(d, 7), ref.xf);
            case kNumber2: return Number(F64(d, 7), ref.xf);
            case kNumber: return Number(F64(d, 6), ref.xf);
            case kRk: return Number(RkValue(U32(d, 6)), ref.xf);
            case kMulRk: return Number(RkValue(U32(d, 6 + 6u * ref.item)), ref.xf);
            case kLabel2: return CellValue::MakeText(Text(d.substr(7), 1));
            case kLabel:
            case kRString: return CellValue::MakeText(Text(d.substr(6), 2, &r));
            case kLabelSst: {
                std::string text;
                if (!book_.SharedString(U32(d, 6), text)) Damaged("нет строки в таблице строк");
                return CellValue::MakeText(std::move(text));
            }
            case kBoolErr2:
            case kBoolErr: {
                // The value byte comes first, then a byte telling whether it is an error code.
                const std::size_t at = biff2 ? 7 : 6;
                if (d[at + 1] != 0) return {};  // an error value reads empty
                return CellValue::MakeBoolean(d[at] != 0);
            }
            case kFormula258:
            case kFormula3:
            case kFormula4: {
                const std::size_t at = biff2 ? 7 : 6;
                // FF FF in the top two bytes is no ordinary number: the result is of another kind,
                // told by the first byte of the eight.
                if (static_cast<unsigned char>(d[at + 6]) == 0xFF && static_cast<unsigned char>(d[at + 7]) == 0xFF) {
                    switch (d[at]) {
                        // The text is not in the formula record but in a STRING record after it.
                        case 0: return CellValue::MakeText(FormulaText(r));
                        case 1: return CellValue::MakeBoolean(d[at + 2] != 0);
                        // An empty text result has no STRING record, so none is looked for.
                        case 3: return CellValue::MakeText({});
                        default: return {};  // an error value
                    }
                }
                return Number(F64(d, at), ref.xf);
            }
            default: return {};  // blank cells
        }
    }

    // Held by reference: the Book must live longer than its sheet readers.
    const Book& book_;
    std::vector<CellRef> refs_;
    // Indexed by XF number.
    std::vector<NumberFormatKind> kinds_;
    SheetExtent extent_;
    std::size_t next_ = 0;
    bool sorted_ = true;
};

}  // namespace

std::vector<NumberFormatKind> Styles::Kinds() const {
    std::vector<NumberFormatKind> kinds;
    kinds.reserve(xfFormat.size());
    // One entry for each XF, in the same order, so that a cell's XF number is the index.
    for (const std::uint16_t id : xfFormat) {
        // The last FORMAT record of an id stands.
        const std::string* code = nullptr;
        for (auto it = formats.rbegin(); it != formats.rend(); ++it) {
            if (it->first == id) {
                code = &it->second;
                break;
            }
        }
        // code is null when the book has no FORMAT record for the id, which is usual for the
        // built-in formats.
        kinds.push_back(workbook_detail::ClassifyNumberFormat(id, code));
    }
    return kinds;
}

Book::Book(std::string stream, const WorkbookLimits& limits) : stream_(std::move(stream)), limits_(limits) {
    // Cells keep record offsets in 32 bits, so the limit must be checked before anything is read.
    if (stream_.size() > UINT32_MAX) throw WorkbookError(Kind::TooLarge, "слишком большой поток книги");
    ReadGlobals();
}

Book::~Book() = default;

Book::Converter::~Converter() {
    if (cd) iconv_close(static_cast<iconv_t>(cd));
}

// Const because sheet readers have only a const Book. The code page and the converter change all
// the same, so a Book and its sheets must be used by one thread at a time.
void Book::SetCodePage(int codePage) const { codePage_ = codePage; }

std::string Book::Decode8(std::string_view bytes) const {
    int page = codePage_;
    // 1200 stands for UTF-16, which says nothing about 8-bit text, and 0 names no page; both are
    // read as Windows-1251.
    if (page == 1251 || page == 1200 || page == 0) return FromCp1251(bytes);
    const char* name = nullptr;
    std::string owned;
    switch (page) {
        case 367: name = "ASCII"; break;
        case 10000: case 32768: name = "MACINTOSH"; break;
        case 10007: name = "MAC-CYRILLIC"; break;
        case 10029: name = "MAC-CENTRALEUROPE"; break;
        case 32769: name = "CP1252"; break;
        // Other pages follow the usual naming: 1252 becomes "CP1252". owned must live on, as name
        // points into it.
        default: owned = "CP" + std::to_string(page); name = owned.c_str(); break;
    }
    // Keeps the converter of the last page. The page is noted even when opening fails, so that an
    // unknown one is not tried again for every string.
    if (converter_.page != page) {
        if (converter_.cd) iconv_close(static_cast<iconv_t>(converter_.cd));
        converter_.cd = nullptr;
        converter_.page = page;
        const iconv_t opened = iconv_open("UTF-8", name);
        if (opened != reinterpret_cast<iconv_t>(-1)) converter_.cd = opened;
    }
    // A code page iconv does not know reads as Windows-1251.
    if (!converter_.cd) return FromCp1251(bytes);
    const iconv_t cd = static_cast<iconv_t>(converter_.cd);
    // Brings the converter back to its starting state, as the string before may have left it in
    // the middle of something.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string out;
    // Four bytes is the longest UTF-8 form of a code point; the spare four give room to what the
    // flush at the end may add.
    out.resize(bytes.size() * 4 + 4);
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char* o = out.data();
    std::size_t outLeft = out.size();
    while (inLeft > 0) {
        // iconv stops with in at the byte it can't convert, with everything before it already
        // written. U+FFFD takes that byte's place and the loop goes on behind it.
        if (iconv(cd, &in, &inLeft, &o, &outLeft) == static_cast<std::size_t>(-1)) {
            if (outLeft < 3) break;
            // A byte the code page does not define.
            std::memcpy(o, "\xEF\xBF\xBD", 3);
            o += 3;
            outLeft -= 3;
            ++in;
            --inLeft;
        }
    }
    // A converter that composes a letter with a following combining mark
    // (Windows-1258) holds the last letter back: the string's end lets it go.
    iconv(cd, nullptr, nullptr, &o, &outLeft);
    // outLeft is the part never written, so this cuts the string to what was converted.
    out.resize(out.size() - outLeft);
    return out;
}

bool Book::SharedString(std::uint32_t index, std::string& out) const {
    if (index >= stringEnds_.size()) return false;
    // All the strings stand end to end in strings_, and stringEnds_ has where each stops. For
    // "ab", "" and "cde" the ends are 2, 2 and 5: string 2 starts at 2 and has 3 bytes, string 1
    // has none.
    const std::uint32_t begin = index == 0 ? 0 : stringEnds_[index - 1];
    out.assign(strings_, begin, stringEnds_[index] - begin);
    return true;
}

void Book::ReadSharedStrings(std::vector<std::string_view> segments) {
    Segments s(std::move(segments));
    std::uint32_t total = 0, unique = 0;
    // The total is read only to get to the count of different strings after it. A record too short
    // for both leaves the table empty.
    if (!s.U32(total) || !s.U32(unique)) return;
    if (unique > limits_.maxSharedStrings) throw WorkbookError(Kind::TooLarge, "слишком много строк");
    // Each string is made at the end of the table; a table shorter than it
    // says keeps the strings it holds.
    stringEnds_.reserve(std::min<std::uint32_t>(unique, 1u << 20));
    for (std::uint32_t i = 0; i < unique && !s.AtEnd(); ++i) {
        const std::size_t begin = strings_.size();
        if (!s.UnicodeString(2, strings_)) {
            // Removes the half-read string, so that strings_ ends again where the last entry of
            // stringEnds_ says.
            strings_.resize(begin);
            break;
        }
        // Keeps the ends within their 32 bits.
        if (strings_.size() > UINT32_MAX) throw WorkbookError(Kind::TooLarge, "слишком много строк");
        stringEnds_.push_back(static_cast<std::uint32_t>(strings_.size()));
    }
}

// Fills in version, code page, dates, strings, styles and sheet offsets. The version is settled
// first because the way the later records are read depends on it.
void Book::ReadGlobals() {
    Record r;
    if (!RecordAt(stream_, 0, r) || !IsBof(r.id) || r.data.size() < 4) Damaged("нет начала книги");
    const std::uint16_t type = U16(r.data, 2);
    switch (r.id) {
        case kBof2: biff_ = 2; break;
        case kBof3: biff_ = 3; break;
        case kBof4: biff_ = 4; break;
        // BIFF5 and BIFF8 share one BOF id; the version field inside tells them apart, 0x0600 and
        // above being 8.
        default: biff_ = U16(r.data, 0) >= 0x0600 ? 8 : 5; break;
    }
    const bool bareSheet = biff_ <= 4 && type != kWorkbookGlobals4;
    if (bareSheet) {
        // A BIFF2-4 worksheet file: the stream is the sheet, its styles in it.
        sheets_.push_back(0);
    }
    std::size_t at = r.end;
    while (RecordAt(stream_, at, r)) {
        // Moved on before the EOF test, so that after the loop at is just behind the globals,
        // where the sheets of a BIFF4 workbook begin.
        at = r.end;
        if (r.id == kEof) break;
        const std::string_view d = r.data;
        switch (r.id) {
            // Stops here because the records that follow are encrypted and would be read as
            // nonsense.
            case kFilePass: throw WorkbookError(Kind::PasswordProtected, "книга зашифрована");
            case kCodePage:
                if (d.size() >= 2) codePage_ = U16(d, 0);
                break;
            case kDateMode:
                if (d.size() >= 2) date1904_ = U16(d, 0) != 0;
                break;
            case kBoundSheet:
                // The record gives the sheet's offset in the stream, then its state and its type,
                // 0 being a worksheet. The offset is tested as well, so one that leads to no
                // worksheet BOF is left out and gets no number.
                if (biff_ >= 5 && d.size() >= 6 && d[5] == 0 && IsWorksheet(U32(d, 0))) sheets_.push_back(U32(d, 0));
                break;
            case kSst:
                if (biff_ == 8) ReadSharedStrings(WithContinues(stream_, r));
                break;
            default:
                // The styles of a single-sheet file are left to Scan(); read here too, they would
                // be in the list twice and upset its numbering.
                if (!bareSheet && IsStyleRecord(r.id)) StyleRecord(*this, r, styles_);
                break;
        }
    }
    if (biff_ <= 4 && !bareSheet) {
        // A BIFF4 workbook: its worksheets follow the globals.
        while (RecordAt(stream_, at, r) && IsBof(r.id)) {
            // These versions are searched by walking the stream, as offsets from BOUNDSHEET are
            // used only from BIFF5 on.
            if (IsWorksheet(at)) sheets_.push_back(at);
            int depth = 0;
            // Walks to the EOF that closes this substream, counting those inside it, and leaves at
            // on the record after it for the next round.
            for (; RecordAt(stream_, at, r); at = r.end) {
                if (IsBof(r.id)) ++depth;
                if (r.id == kEof && --depth == 0) {
                    at = r.end;
                    break;
                }
            }
        }
    }
}

// A worksheet substream: its BOF says worksheet, and no WSBOOL marks it a
// dialog sheet.
bool Book::IsWorksheet(std::size_t offset) const {
    Record r;
    // The offset may come straight from the file, so it is tested before anything is read there.
    if (offset >= stream_.size() || !RecordAt(stream_, offset, r) || !IsBof(r.id) || r.data.size() < 4) return false;
    if (U16(r.data, 2) != kWorksheet) return false;
    for (std::size_t at = r.end; RecordAt(stream_, at, r); at = r.end) {
        // Bit 0x10 marks a dialog sheet. An empty record marks nothing, so the sheet counts as a
        // worksheet.
        if (r.id == kWsBool) return r.data.empty() || (static_cast<unsigned char>(r.data[0]) & 0x10) == 0;
        // Stops at a nested substream, whose records would speak for something else. With no
        // WSBOOL found the sheet counts as a worksheet.
        if (r.id == kEof || IsBof(r.id)) break;
    }
    return true;
}

// Numbers start at 1; one outside the list makes at() throw std::out_of_range. The whole sheet is
// scanned before this returns, so a damaged cell record shows here already.
std::unique_ptr<SheetReader> Book::OpenSheet(int number) const {
    return std::make_unique<XlsSheetReader>(*this, sheets_.at(static_cast<std::size_t>(number - 1)));
}

}  // namespace platform::xls
