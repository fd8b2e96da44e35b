// The product list: the store's categories, pages of their products, a search,
// and a basket of ticked products that opens the store's order page.
#pragma once

#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "monitor/core/product_list.h"
#include "monitor/core/site_client.h"

class QTreeWidgetItem;

namespace common {
class Dialogs;
}

namespace Ui {
class TfrmProduct;
}

namespace monitor {

class TfrmProduct : public QWidget {
    Q_OBJECT
public:
    // What the window needs of the program.
    struct Services {
        std::function<std::string()> sitename;
        std::function<int()> pageRows;                           // ViewProdRow
        std::function<QueryResult(const std::string&)> query;   // shows its own failure
        std::function<void(const QString&)> openCard;            // the product card
        common::Dialogs* dialogs = nullptr;                      // boxes and the browser (none: the desktop's)
    };
    explicit TfrmProduct(Services services, QWidget* parent = nullptr);
    ~TfrmProduct() override;

    Ui::TfrmProduct* form() const { return ui_.get(); }
    const ProductPaging& Paging() const { return paging_; }
    const std::vector<std::string>& Basket() const { return basket_; }
    const std::string& SearchCategory() const { return searchCategory_; }

public Q_SLOTS:
    void btnGetCtagoryClick();
    void treeCategoryClick();
    void BitBtn1Click();  // previous page
    void BitBtn2Click();  // next page
    void BitBtn3Click();  // "Искать"
    void sWebLabel1Click();  // "Оформить заказ"
    void sWebLabel2Click();  // "Очистить корзину"
    void ListProductDblClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ShowListProducts(const std::string& category, Direction direction);
    std::string SelectedCategory() const;
    void srcCategoryChange(int index);
    void ListProductCheckboxClick(QTreeWidgetItem* item, int column);
    void ListProductClick(QTreeWidgetItem* item, int column);
    void UpdateBasket();
    void ShowError(const QString& text);
    void OpenPage(const QUrl& url);

    std::unique_ptr<Ui::TfrmProduct> ui_;
    Services services_;
    CategoryTree tree_;
    ProductPaging paging_;
    std::string searchCategory_ = "0";
    bool searchMode_ = false;
    std::vector<std::string> basket_;
    bool filling_ = false;
    bool placed_ = false;
};

}  // namespace monitor
