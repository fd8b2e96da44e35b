// The offers of a YML catalogue as price-list rows. An offer's fields take the
// columns of the product field list: 1 article (the offer id), 2 name,
// 3 and 4 description, 6 price, 11 category id; the others are empty. The
// rows have kYmlColumnCount columns, as the fixed YML mapping expects.
#pragma once

#include <memory>
#include <vector>

#include "kestrel/core/readers/price_list_rows.h"
#include "kestrel/core/readers/yml_records.h"

namespace kestrel {

// The fields of one offer in column order (11 of them).
std::vector<std::string> YmlOfferFields(const YmlOffer& offer);

// All offers, row j being offer j (for the preview, which needs them all).
std::unique_ptr<PriceListRows> MakeYmlOfferRows(std::vector<YmlOffer> offers);

// One offer at a time, for offers streamed from the reader to the writer:
// Load() makes the offer the current row.
class YmlOfferRow : public PriceListRows {
public:
    YmlOfferRow();
    void Load(const YmlOffer& offer);

protected:
    void LoadRow(int j, std::vector<std::string>& fields) override;

private:
    const YmlOffer* offer_ = nullptr;
};

}  // namespace kestrel
