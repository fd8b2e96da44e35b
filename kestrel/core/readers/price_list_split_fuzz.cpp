// Fuzz target: any bytes as a price-list line. The field count of the counting
// scan must match the split, and the split must never read past the line; the
// raw fields found on the file's bytes (16 bytes at a time where the line
// allows) must give the fields of the line converted, and the field-count
// bounds found together must be the ones found apart.
#include "kestrel/core/readers/price_list_split.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> fields;
    kestrel::SplitCommaText(line, fields);
    if (fields.size() != kestrel::CountCommaTextFields(line)) std::abort();
    kestrel::SplitPriceLine(line, fields);
    std::vector<kestrel::RawField> raw;
    std::string room;
    for (const bool semicolon : {true, false}) {
        kestrel::SplitPriceLine(kestrel::ConvertDelimitedLine(line, semicolon), fields);
        kestrel::SplitRawFields(line, semicolon, raw);
        if (raw.size() != fields.size()) std::abort();
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (kestrel::RawFieldValue(raw[i], semicolon, room) != fields[i]) std::abort();
        }
        const kestrel::FieldBounds bounds = kestrel::FieldsAtMost(line, semicolon);
        if (bounds.delimited != kestrel::DelimitedFieldsAtMost(line, semicolon)) std::abort();
        if (bounds.priceLine != kestrel::PriceLineFieldsAtMost(line, semicolon)) std::abort();
    }
    return 0;
}
