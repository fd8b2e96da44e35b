// Fuzz target: any bytes as a price-list line. The field count of the counting
// scan must match the split, and the split must never read past the line.
#include "kestrel/core/readers/price_list_split.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> fields;
    kestrel::SplitCommaText(line, fields);
    if (fields.size() != kestrel::CountCommaTextFields(line)) std::abort();
    kestrel::SplitPriceLine(kestrel::ConvertDelimitedLine(line, true), fields);
    kestrel::SplitPriceLine(line, fields);
    return 0;
}
