// The product card: one product of the store with its picture.
#pragma once

#include <QDialog>
#include <QImage>

#include <memory>
#include <string>

#include "monitor/core/product_card.h"

namespace Ui {
class TfrmCart;
}

namespace monitor {

class TfrmCart : public QDialog {
    Q_OBJECT
public:
    // picture: the product's picture, or a null image for the placeholder.
    TfrmCart(const ProductCard& card, const QImage& picture, QWidget* parent = nullptr);
    ~TfrmCart() override;

    Ui::TfrmCart* form() const { return ui_.get(); }
    bool ShowsProductPicture() const { return hasPicture_; }

private:
    std::unique_ptr<Ui::TfrmCart> ui_;
    bool hasPicture_ = false;
};

// The picture of downloaded bytes when the address's file name says a shown
// format and the bytes are that format; a null image otherwise. Safe on any
// thread.
QImage LoadCardPicture(const std::string& bytes, const std::string& extension);

}  // namespace monitor
