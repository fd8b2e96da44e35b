// The spreadsheet form of a price list, over the workbook layer.
#pragma once

#include <memory>

#include "kestrel/core/readers/price_list_rows.h"

namespace kestrel {

// A workbook (.xlsx or .xls, told by its content): sheet NomLista, rows first
// to last. C is the column of the sheet's last used cell; the default last row
// is that cell's row. A cell's text is that of a Russian system, trimmed in
// the interactive run. The sheet is streamed: only the current row is held.
std::unique_ptr<PriceListRows> OpenSpreadsheetPriceList(const PriceListOptions& options);

}  // namespace kestrel
