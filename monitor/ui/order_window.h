// The order view: one order's customer, lines, delivery and total, and the way
// to its printed page.
#pragma once

#include <QDialog>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "monitor/core/order_view.h"

namespace Ui {
class TfrmOrder;
}

namespace common {
class Dialogs;
}

namespace monitor {

class TfrmOrder : public QDialog {
    Q_OBJECT
public:
    struct Context {
        std::filesystem::path printFolder;  // holds order.tpl, the logo copy and the page while shown
        std::string fileLogo;
        QString decimalSeparator;
        // The product card; the window passed waits for it.
        std::function<void(const QString& productId, QWidget* asking)> openCard;
        std::function<int(QDialog&)> runModal;                   // how the print window is run
        common::Dialogs* dialogs = nullptr;                      // error boxes (none: the desktop's)
    };
    TfrmOrder(const OrderView& view, Context context, QWidget* parent = nullptr);
    ~TfrmOrder() override;

    Ui::TfrmOrder* form() const { return ui_.get(); }
    const OrderView& View() const { return view_; }

public Q_SLOTS:
    void BitBtn1Click();  // "Печать"

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void sgCartOrderSelectCell(int row, int column);
    void ShowError(const QString& text);

    std::unique_ptr<Ui::TfrmOrder> ui_;
    OrderView view_;
    Context context_;
    bool shown_ = false;
};

}  // namespace monitor
