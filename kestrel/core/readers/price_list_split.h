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

// A delimited-text line as the reader takes it: with the delimiter ";" every
// "," becomes "." and then every ";" becomes ","; any other delimiter leaves
// the line as it is.
std::string ConvertDelimitedLine(std::string line, bool semicolonDelimiter);

// The bytes of a delimited-text file as the reader takes them: converted for
// the delimiter as ConvertDelimitedLine converts them, then decoded by
// `decode` (Windows-1251 to UTF-8, or nothing for a UTF-8 file), each byte on
// its own, looked up in a table made once.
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
// SplitPriceLine gives for the line decoded and converted, found on the
// file's bytes (the rule looks only at characters below 128, which decoding
// keeps in place), so that only the fields are decoded.
void SplitDelimitedLine(std::string_view bytes, const DelimitedTextDecoder& decoder,
                        std::vector<std::string>& fields);

// The fields of a price-list row: blanks are protected as "_#" so that they do
// not split fields, the protected line is split by the comma-text rule, and
// every "_#" turns back into a blank (also one the line itself held). The
// strings `fields` holds are reused.
void SplitPriceLine(std::string_view line, std::vector<std::string>& fields);

}  // namespace kestrel
