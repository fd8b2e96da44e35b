/*
 * Picks the reader by input kind; every kind other than Excel is read as text.
 */
#include "kestrel/core/readers/price_list.h"

namespace kestrel {

std::unique_ptr<PriceListRows> OpenPriceList(InputKind inputKind, const PriceListOptions& options) {
    if (inputKind == InputKind::Excel) return OpenSpreadsheetPriceList(options);
    return OpenTextPriceList(options);
}

}  // namespace kestrel
