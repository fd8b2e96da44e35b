// Opening a price list: the one dispatcher over the readers of its forms.
#pragma once

#include <memory>
#include <string_view>

#include "kestrel/core/price_list_rows.h"
#include "kestrel/core/price_list_sheet.h"
#include "kestrel/core/price_list_text.h"

namespace kestrel {

// By the run's input kind: "xls" (.xls and .xlsx) a workbook, "txt" and "csv"
// delimited text.
std::unique_ptr<PriceListRows> OpenPriceList(std::string_view inputKind, const PriceListOptions& options);

}  // namespace kestrel
