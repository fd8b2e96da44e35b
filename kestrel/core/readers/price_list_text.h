// The delimited-text form of a price list, and rows given as lines.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kestrel/core/readers/price_list_rows.h"

namespace kestrel {

// A delimited text file (Windows-1251; UTF-8 when it starts with a UTF-8 byte
// order mark, or when every line read is valid UTF-8 and one is not plain
// ASCII). Lines end with CR LF, LF or a lone CR; lines first to last are
// taken (last defaults to 10000); with the delimiter ";" commas become points
// and semicolons commas. C is the largest comma-text field count of a taken
// line, at least 50. The file is read twice (counting, then rows) through a
// buffer of fixed size, so only the current line is held; a line read longer
// than kMaxTextLineBytes throws PriceListError(TooLong) from here, naming it.
// The rows' SourceRow() is the line of the file.
std::unique_ptr<PriceListRows> OpenTextPriceList(const PriceListOptions& options);

// Rows given as lines (the offer lines of a YML catalogue), split like text
// rows, with C columns.
std::unique_ptr<PriceListRows> MakeLinePriceList(std::vector<std::string> lines, int columnCount, RunMode mode);

}  // namespace kestrel
