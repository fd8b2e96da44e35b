// Splitting a price-list line into fields.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel {

// The comma-text rule: characters 1..32 before a field are skipped; a field
// that begins with a double quote runs to the next lone double quote (a doubled
// one stands for one); any other field runs to the next comma or the next
// character 1..32; after a field, characters 1..32 are skipped and a comma is
// consumed with the characters 1..32 after it; a comma at the very end of the
// line adds a last, empty field. A NUL character ends the line.
void SplitCommaText(std::string_view line, std::vector<std::string>& fields);
// The number of fields the rule gives, without building them.
std::size_t CountCommaTextFields(std::string_view line);
// The same for a delimited-text line as it stands in the file: the number of
// fields of ConvertDelimitedLine(line, semicolonDelimiter), without converting.
std::size_t CountDelimitedFields(std::string_view line, bool semicolonDelimiter);
// A bound of that number found without walking the rule: one more than the
// characters 1..32, separators and double quotes of the line.
std::size_t DelimitedFieldsAtMost(std::string_view line, bool semicolonDelimiter);
// The number of fields the reader makes of a delimited-text line as it stands
// in the file (SplitDelimitedLine: blanks do not separate fields), without
// building them; and its bound without walking the rule (one more than the
// characters 1..31, separators and double quotes).
std::size_t CountPriceLineFields(std::string_view line, bool semicolonDelimiter);
std::size_t PriceLineFieldsAtMost(std::string_view line, bool semicolonDelimiter);
// Both bounds in one look at the line, 16 bytes at a time.
struct FieldBounds {
    std::size_t delimited;  // DelimitedFieldsAtMost
    std::size_t priceLine;  // PriceLineFieldsAtMost
};
FieldBounds FieldsAtMost(std::string_view line, bool semicolonDelimiter);

// A delimited-text line as the reader takes it: with the delimiter ";" every
// "," becomes "." and then every ";" becomes ","; any other delimiter leaves
// the line as it is.
std::string ConvertDelimitedLine(std::string line, bool semicolonDelimiter);

// What kinds of bytes a raw field holds, so that the steps after the split
// can pass over a field that holds none of theirs: a clear mark says the
// field holds no byte of its kind, a set one that it may.
enum RawFieldMarks : unsigned char {
    kMarkValue = 1,   // "_", ",", ";", the double quote: its value may not be its bytes
    kMarkEscape = 2,  // the double quote, "\" and characters below 32: what a literal escapes
    kMarkHtml = 4,    // "&", "<", ">", "'", the double quote: what a name's cleaning replaces
    kMarkPrice = 8,   // the blank and ",": what a price's cleaning removes or replaces
    kMarkHigh = 16,   // bytes above 0x7F: a no-break space, and what a UTF-8 literal converts
    kAllMarks = 31,
};

// A field of a delimited-text line as it stands in the file, before anything
// of it is converted: its bytes (inside the quotes of a quoted field), and
// what kinds of bytes it holds.
struct RawField {
    std::string_view bytes;
    bool quoted = false;
    unsigned char marks = kAllMarks;
};

// The fields of a delimited-text line as it stands in the file, split as the
// reader splits a row (the comma-text rule on the line converted for the
// delimiter, blanks not separating fields): the rule looks only at characters
// below 128, which neither decoding nor the conversion moves, so the split is
// found on the file's bytes. A line without double quotes and characters
// below 32 (most lines) is split at its separators, 16 bytes looked at a
// time, and its fields get their marks; the fields of other lines get every
// mark. The vector is reused.
void SplitRawFields(std::string_view bytes, bool semicolonDelimiter, std::vector<RawField>& fields);

// The value of a raw field, still in the file's bytes: with the delimiter ";"
// its "," become "." and its ";" ","; a quoted field's doubled quotes stand for
// one; every "_#" becomes a blank. Most fields hold none of these: their value
// is their bytes as they are; otherwise `room` receives the value.
std::string_view RawFieldValue(const RawField& field, bool semicolonDelimiter, std::string& room);

// The bytes of a delimited-text file decoded to UTF-8 by `decode`
// (Windows-1251 to UTF-8, or nothing for a UTF-8 file), each byte on its own,
// looked up in a table made once; the delimiter says how lines split.
class DelimitedTextDecoder {
public:
    using ByteDecoder = std::string (*)(std::string_view);
    DelimitedTextDecoder(ByteDecoder decode, bool semicolonDelimiter);
    bool SemicolonDelimiter() const { return semicolon_; }
    // Appends the UTF-8 text of `bytes` to `out`.
    void Append(std::string_view bytes, std::string& out) const;

private:
    char* Write(std::string_view bytes, char* o) const;  // returns the end
    struct alignas(8) Sequence {  // eight bytes, so that finding one is a shift
        char bytes[4] = {};
        unsigned size = 0;
    };
    bool semicolon_;
    std::array<Sequence, 256> table_;
};

// The fields of a delimited-text line as it stands in the file: the same as
// SplitPriceLine gives for the line decoded and converted: the raw fields'
// values (RawFieldValue), decoded.
void SplitDelimitedLine(std::string_view bytes, const DelimitedTextDecoder& decoder,
                        std::vector<std::string>& fields);

// The fields of a price-list row: blanks are protected as "_#" so that they do
// not split fields, the protected line is split by the comma-text rule, and
// every "_#" turns back into a blank (also one the line itself held). The
// strings `fields` holds are reused.
void SplitPriceLine(std::string_view line, std::vector<std::string>& fields);

}  // namespace kestrel
