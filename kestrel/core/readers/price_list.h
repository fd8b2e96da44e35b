// Opening a price list: the one dispatcher over the readers of its forms.
#pragma once

#include <memory>

#include "kestrel/core/readers/input_kind.h"
#include "kestrel/core/readers/price_list_rows.h"
#include "kestrel/core/readers/price_list_sheet.h"
#include "kestrel/core/readers/price_list_text.h"

namespace kestrel {

// By the run's input kind: Excel (.xls and .xlsx) a workbook, else delimited
// text.
std::unique_ptr<PriceListRows> OpenPriceList(InputKind inputKind, const PriceListOptions& options);

}  // namespace kestrel
