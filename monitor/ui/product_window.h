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
#include "monitor/ui/query_runner.h"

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
        std::function<int()> pageRows;  // ViewProdRow
        // The site's query with the address and login as they are now; the
        // window runs it on a worker thread and shows its failure itself.
        std::function<SiteQuery()> query;
        // The product card; the window passed waits for it.
        std::function<void(const QString& productId, QWidget* asking)> openCard;
        common::Dialogs* dialogs = nullptr;  // boxes and the browser (none: the desktop's)
    };
    explicit TfrmProduct(Services services, QWidget* parent = nullptr);
    ~TfrmProduct() override;

    Ui::TfrmProduct* form() const { return ui_.get(); }
    const ProductPaging& Paging() const { return paging_; }
    const std::vector<std::string>& Basket() const { return basket_; }
    const std::string& SearchCategory() const { return searchCategory_; }
    // A query of this window is running (the window then ignores further requests).
    bool Waiting() const { return queries_->Busy(); }
    QueryRunner& Queries() { return *queries_; }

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
    void ShowCategories(const QueryResult& reply);
    // Asks for a page; restart: a new search, from its first page.
    void ShowListProducts(const std::string& category, Direction direction, bool searchMode, bool restart);
    void ShowPage(ProductPaging paging, const PagePlan& plan, const QueryResult& reply);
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
    std::unique_ptr<QueryRunner> queries_ = std::make_unique<QueryRunner>();
};

}  // namespace monitor
