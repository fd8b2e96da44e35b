/*
 * Shows one product in a small tool window and decodes its picture. LoadCardPicture turns
 * downloaded bytes into an image beforehand, apart from any window; the constructor then copies
 * the card's texts into the form and scales the picture, or draws a placeholder when the image is
 * null.
 */
#include "monitor/ui/cart_window.h"
#include "common/ui/qt_text.h"

#include "ui_cart_window.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>

namespace monitor {

namespace {

using common::Q;

// A grey frame with a camera-less "no picture" mark.
QPixmap Placeholder() {
    QPixmap pixmap(105, 105);
    pixmap.fill(QColor(240, 240, 240));
    QPainter painter(&pixmap);
    painter.setPen(QColor(160, 160, 160));
    painter.drawRect(10, 10, 84, 84);
    painter.drawText(QRect(10, 10, 85, 85), Qt::AlignCenter, QStringLiteral("Нет\nфото"));
    return pixmap;
}

}  // namespace

QImage LoadCardPicture(const std::string& bytes, const std::string& extension) {
    const QByteArray format = extension == "jpeg" ? QByteArray("jpg") : QByteArray::fromStdString(extension);
    QByteArray data = QByteArray::fromStdString(bytes);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    // The reader then keeps to the format named by the extension, so bytes of another kind give a
    // null image.
    reader.setDecideFormatFromContent(false);
    // The size is asked for before decoding, so a huge picture costs no pixel memory: 10000 by
    // 5000 is still read, 10000 by 5001 is not. The product is taken in 64 bits because two large
    // sides would overflow an int.
    if (reader.size().isValid() && qint64(reader.size().width()) * reader.size().height() > 50'000'000) return {};
    return reader.read();
}

TfrmCart::TfrmCart(const ProductCard& card, const QImage& picture, QWidget* parent)
    : QDialog(parent, Qt::Tool), ui_(std::make_unique<Ui::TfrmCart>()) {
    ui_->setupUi(this);
    const std::pair<QLineEdit*, const std::string*> fields[] = {
        {ui_->cName, &card.name},     {ui_->cUid, &card.uid},       {ui_->cItems, &card.items},
        {ui_->cEd_izm, &card.ed_izm}, {ui_->cValuta, &card.valuta}, {ui_->cPrice, &card.price},
        {ui_->cPrice2, &card.price2}, {ui_->cPrice3, &card.price3}};
    for (const auto& [edit, value] : fields) {
        edit->setText(Q(*value));
        // A text longer than its field would otherwise show its end.
        edit->setCursorPosition(0);
    }
    ui_->cDescription->setPlainText(Q(card.description));
    hasPicture_ = !picture.isNull();
    ui_->Image1->setPixmap(hasPicture_ ? QPixmap::fromImage(picture.scaled(105, 105, Qt::KeepAspectRatio,
                                                                            Qt::SmoothTransformation))
                                       : Placeholder());
    adjustSize();
}

TfrmCart::~TfrmCart() = default;

}  // namespace monitor
