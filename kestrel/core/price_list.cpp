/*
 * Any input kind other than exactly "xls", even an unknown one, goes to the text reader.
 */
#include "kestrel/core/price_list.h"

namespace kestrel {

std::unique_ptr<PriceListRows> OpenPriceList(std::string_view inputKind, const PriceListOptions& options) {
    if (inputKind == "xls") return OpenSpreadsheetPriceList(options);
    return OpenTextPriceList(options);
}

}  // namespace kestrel
