/*
 * Lays offers out as price-list rows. The single call, the owned list and the streamed row all go
 * through FillFields, so their column layout cannot differ.
 */
#include "kestrel/core/readers/yml_offer_rows.h"

#include <limits>

namespace kestrel {

namespace {

constexpr int kOfferFieldCount = 11;

// Indices are one below the column numbers: price, column 6, is fields[5]. The vector may still
// hold an earlier row, so unused places are cleared.
void FillFields(const YmlOffer& o, std::vector<std::string>& fields) {
    fields.resize(kOfferFieldCount);
    fields[0] = o.id;
    fields[1] = o.name;
    fields[2] = o.description;
    fields[3] = o.description;
    for (int i : {4, 6, 7, 8, 9}) fields[static_cast<std::size_t>(i)].clear();
    fields[5] = o.price;
    fields[10] = o.categoryId;
}

class OfferListRows : public PriceListRows {
public:
    // The base is initialised before offers_, so size() is read before the move.
    explicit OfferListRows(std::vector<YmlOffer> offers)
        : PriceListRows(static_cast<int>(offers.size()), kYmlColumnCount), offers_(std::move(offers)) {}

protected:
    // Rows count from 1: j = 1 reads offers_[0].
    void LoadRow(int j, std::vector<std::string>& fields) override {
        FillFields(offers_[static_cast<std::size_t>(j - 1)], fields);
    }

private:
    std::vector<YmlOffer> offers_;
};

}  // namespace

std::vector<std::string> YmlOfferFields(const YmlOffer& offer) {
    std::vector<std::string> fields;
    FillFields(offer, fields);
    return fields;
}

std::unique_ptr<PriceListRows> MakeYmlOfferRows(std::vector<YmlOffer> offers) {
    return std::make_unique<OfferListRows>(std::move(offers));
}

// No row count is known ahead: the rows end when the reader's offers do.
YmlOfferRow::YmlOfferRow() : PriceListRows(std::numeric_limits<int>::max(), kYmlColumnCount) {}

// Keeps only the address, so the offer must outlive the reading of its row. offer_ is set before
// Next() because LoadRow dereferences it.
void YmlOfferRow::Load(const YmlOffer& offer) {
    offer_ = &offer;
    Next();
}

void YmlOfferRow::LoadRow(int, std::vector<std::string>& fields) { FillFields(*offer_, fields); }

}  // namespace kestrel
