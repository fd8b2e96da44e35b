/*
 * Lets the user browse products by category or search, page by page, and gather a basket to order
 * on the site. Category and page queries share queries_, and their replies come back to
 * ShowCategories and ShowPage. Paging state changes only when a page arrives, while basket_ keeps
 * product ids across pages and decides which rows are ticked. While code edits list items,
 * filling_ is set so that the tick handler ignores the changes.
 */
#include "monitor/ui/product_window.h"
#include "common/ui/dialogs.h"
#include "common/ui/qt_text.h"
#include "common/ui/screen_place.h"

#include "ui_product_window.h"

#include <QHeaderView>
#include <QShowEvent>
#include <QTreeWidget>

#include "monitor/core/html_text.h"
#include "platform/text/text.h"

namespace monitor {

namespace {

using common::Q;

// Columns 0 to 6 hold the product's texts and 7 the link cell, so loops up to and including
// kLinkColumn cover all eight.
constexpr int kLinkColumn = 7;
// Ids and links are kept in column 0 under these roles, so handlers never have to parse them out
// of the displayed text.
constexpr int kIdRole = Qt::UserRole;
constexpr int kLinkRole = Qt::UserRole + 1;

// A tooltip that shows the text as it stands, markup included.
QString PlainTip(const std::string& text) {
    // Escaping has to come before the line breaks are replaced, or the br tags would be escaped as
    // well. For example, "a<b", a newline and "c" become "a&lt;b<br>c".
    QString html = Q(text).toHtmlEscaped();
    html.replace('\n', QStringLiteral("<br>"));
    return QStringLiteral("<p style='white-space:pre'>") + html + QStringLiteral("</p>");
}

}  // namespace

TfrmProduct::TfrmProduct(Services services, QWidget* parent)
    : QWidget(parent, Qt::Window), ui_(std::make_unique<Ui::TfrmProduct>()), services_(std::move(services)) {
    ui_->setupUi(this);
    // When the window is resized the second pane takes the change and the first keeps its size;
    // they start in the proportion 240 to 720.
    ui_->Splitter->setStretchFactor(0, 0);
    ui_->Splitter->setStretchFactor(1, 1);
    ui_->Splitter->setSizes({240, 720});
    ui_->ListProduct->setAlternatingRowColors(false);  // odd rows get their own colour
    ui_->ListProduct->header()->setSectionResizeMode(QHeaderView::Interactive);
    ui_->ListProduct->setColumnWidth(0, 300);
    connect(ui_->btnGetCtagory, &QToolButton::clicked, this, &TfrmProduct::btnGetCtagoryClick);
    connect(ui_->treeCategory, &QTreeWidget::itemClicked, this, &TfrmProduct::treeCategoryClick);
    connect(ui_->BitBtn1, &QToolButton::clicked, this, &TfrmProduct::BitBtn1Click);
    connect(ui_->BitBtn2, &QToolButton::clicked, this, &TfrmProduct::BitBtn2Click);
    connect(ui_->BitBtn3, &QPushButton::clicked, this, &TfrmProduct::BitBtn3Click);
    connect(ui_->eStrFind, &QLineEdit::returnPressed, this, &TfrmProduct::BitBtn3Click);
    connect(ui_->btnCreateOrder, &QPushButton::clicked, this, &TfrmProduct::sWebLabel1Click);
    connect(ui_->btnClearBasket, &QPushButton::clicked, this, &TfrmProduct::sWebLabel2Click);
    connect(ui_->srcCategory, &QComboBox::currentIndexChanged, this, &TfrmProduct::srcCategoryChange);
    // itemChanged also fires when code changes an item, not only when the user ticks a box;
    // filling_ tells the two apart.
    connect(ui_->ListProduct, &QTreeWidget::itemChanged, this, &TfrmProduct::ListProductCheckboxClick);
    connect(ui_->ListProduct, &QTreeWidget::itemClicked, this, &TfrmProduct::ListProductClick);
    connect(ui_->ListProduct, &QTreeWidget::itemDoubleClicked, this, &TfrmProduct::ListProductDblClick);
}

TfrmProduct::~TfrmProduct() = default;

void TfrmProduct::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The first time in the middle of the screen; later where the user left it.
    if (!event->spontaneous() && !placed_) {
        placed_ = true;
        common::PlaceOnScreen(*this);
    }
    // An empty tree is the only condition, so a load that failed or brought nothing is tried again
    // at the next show event.
    if (ui_->treeCategory->topLevelItemCount() == 0) btnGetCtagoryClick();
}

void TfrmProduct::btnGetCtagoryClick() {
    // Ignored while a query of this window runs.
    queries_->Start(
        this, [query = services_.query()](std::stop_token stop) { return query(CategoryQuery(), stop); },
        [this](const QueryResult& reply) { ShowCategories(reply); });
}

void TfrmProduct::ShowCategories(const QueryResult& reply) {
    // An error does not end the method: the tree is rebuilt from whatever rows came, and with none
    // it is left empty and the search box offers only the entry for all sections.
    if (!reply.error.empty()) ShowError(Q(reply.error));
    tree_ = BuildCategoryTree(reply.rows);
    ui_->treeCategory->clear();
    {
        // Clearing and refilling the box changes its current index. Unblocked, that would call
        // srcCategoryChange and reset searchCategory_ to "0".
        const QSignalBlocker block(ui_->srcCategory);  // the search category stays until another entry is chosen
        ui_->srcCategory->clear();
        ui_->srcCategory->addItem(QStringLiteral("Все разделы"));
    }
    std::vector<QTreeWidgetItem*> items(tree_.nodes.size(), nullptr);
    // The loop relies on parents coming before their children. A node with parent 2 takes
    // items[2], and if that were still null the new item would belong to no tree and never show.
    for (int n : tree_.TreeOrder()) {
        const CategoryNode& node = tree_.nodes[static_cast<std::size_t>(n)];
        auto* item = node.parent >= 0 ? new QTreeWidgetItem(items[static_cast<std::size_t>(node.parent)])
                                      : new QTreeWidgetItem(ui_->treeCategory);
        item->setText(0, Q(node.text));
        item->setData(0, kIdRole, Q(node.id));
        items[static_cast<std::size_t>(n)] = item;
    }
    if (tree_.nodes.empty()) return;
    {
        const QSignalBlocker block(ui_->srcCategory);
        for (const std::string& path : tree_.LeafPaths()) ui_->srcCategory->addItem(Q(path));
        ui_->srcCategory->setCurrentIndex(0);
    }
    ui_->treeCategory->setFocus();
}

void TfrmProduct::srcCategoryChange(int index) {
    // "0" stands for all sections. It remains when the first entry is chosen, when the box has no
    // selection (index -1) and when the path matches no node.
    searchCategory_ = "0";
    if (index <= 0) return;
    const int node = tree_.FindByPath(ui_->srcCategory->itemText(index).toStdString(), '/');
    if (node >= 0) searchCategory_ = tree_.nodes[static_cast<std::size_t>(node)].id;
}

// Returns an empty string when nothing is selected or the id is blank; callers take that as
// nothing to load.
std::string TfrmProduct::SelectedCategory() const {
    const QTreeWidgetItem* item = ui_->treeCategory->currentItem();
    if (!item) return {};
    return platform::Trim(item->data(0, kIdRole).toString().toStdString());
}

void TfrmProduct::treeCategoryClick() {
    const std::string category = SelectedCategory();
    if (category.empty()) return;
    ShowListProducts(category, Direction::Forward, false, false);
}

void TfrmProduct::BitBtn1Click() {
    // searchMode_ describes the last page that arrived, so the buttons go on paging through
    // whatever the list was last filled from, a search or a category.
    if (searchMode_) {
        ShowListProducts(searchCategory_, Direction::Backward, true, false);
    } else if (const std::string category = SelectedCategory(); !category.empty()) {
        ShowListProducts(category, Direction::Backward, false, false);
    }
}

void TfrmProduct::BitBtn2Click() {
    if (searchMode_) {
        ShowListProducts(searchCategory_, Direction::Forward, true, false);
    } else if (const std::string category = SelectedCategory(); !category.empty()) {
        ShowListProducts(category, Direction::Forward, false, false);
    }
}

void TfrmProduct::BitBtn3Click() {
    if (ui_->eStrFind->text().trimmed().isEmpty()) return;
    // The restart clears the remembered category, so a repeated search in the same section is
    // planned with no current category instead of as a further step of the old one.
    ShowListProducts(searchCategory_, Direction::Forward, true, true);
}

void TfrmProduct::ShowListProducts(const std::string& category, Direction direction, bool searchMode, bool restart) {
    // Another page is on its way: this request is ignored.
    if (queries_->Busy()) return;
    std::optional<ProductSearch> search;
    if (searchMode) search = ProductSearch{platform::Trim(ui_->eStrFind->text().toStdString()), ui_->rbAll->isChecked()};
    // The paging moves only when the page arrives; an abandoned page leaves it.
    ProductPaging paging = paging_;
    if (restart) paging.CurrentCategory.clear();
    const auto plan = PlanPage(paging, category, direction, services_.pageRows(), search);
    // No plan means there is no page to ask for, and the list stays as it is.
    if (!plan) return;
    queries_->Start(
        this, [query = services_.query(), document = plan->document](std::stop_token stop) {
            return query(document, stop);
        },
        [this, paging, plan = *plan](const QueryResult& reply) { ShowPage(paging, plan, reply); });
}

void TfrmProduct::ShowPage(ProductPaging paging, const PagePlan& plan, const QueryResult& reply) {
    if (!reply.error.empty()) ShowError(Q(reply.error));
    // Clearing comes first because TakePage is told whether the list still shows anything, and
    // that must hold for the list after the clearing.
    if (plan.clearList) ui_->ListProduct->clear();
    const bool shows = ui_->ListProduct->topLevelItemCount() > 0;
    const auto items = TakePage(paging, plan, reply.rows, shows, services_.sitename());
    paging_ = paging;
    searchMode_ = paging.searchMode;
    // No value leaves the present rows alone, while a value with no products in it empties the
    // list.
    if (items) {
        // Each item is in the list before its id is set, so setting its name would already signal
        // a change in column 0. Unguarded, the tick handler would find a blank id and show its
        // error box.
        filling_ = true;
        ui_->ListProduct->clear();
        for (std::size_t i = 0; i < items->size(); ++i) {
            const ProductItem& p = (*items)[i];
            auto* item = new QTreeWidgetItem(ui_->ListProduct);
            const std::string* texts[] = {&p.name, &p.items, &p.price, &p.price2, &p.price3, &p.price4, &p.price5};
            for (int c = 0; c < 7; ++c) item->setText(c, Q(*texts[c]));
            // The cell shows only the id, such as "UID=12" for id 12; the address that a click
            // opens is in kLinkRole.
            item->setText(kLinkColumn, Q("UID=" + p.id));
            item->setData(0, kIdRole, Q(p.id));
            item->setData(0, kLinkRole, Q(p.link));
            item->setForeground(kLinkColumn, QColor(0, 0, 255));
            QFont underlined = item->font(kLinkColumn);
            underlined.setUnderline(true);
            item->setFont(kLinkColumn, underlined);
            // Rows count from 0, so the second, fourth and so on are tinted, across the link cell
            // too.
            if (i % 2 == 1)
                for (int c = 0; c <= kLinkColumn; ++c) item->setBackground(c, QColor(217, 233, 249));
            // PlainTip keeps lines as they are and does not wrap them, so a long description has
            // to be broken up here.
            const std::string tip = WrapText(StripTags(p.description), 100);
            if (!tip.empty())
                for (int c = 0; c <= kLinkColumn; ++c) item->setToolTip(c, PlainTip(tip));
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            // Ticks come from basket_ and not from the old rows, which were deleted with the
            // previous page.
            const bool ticked = std::find(basket_.begin(), basket_.end(), p.id) != basket_.end();
            item->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
        }
        filling_ = false;
    }
    // Comes after the filling, so the label reflects the rows now in the list.
    ui_->Label1->setText(Q(RowsLabel(paging_, ui_->ListProduct->topLevelItemCount() > 0)));
}

void TfrmProduct::ListProductCheckboxClick(QTreeWidgetItem* item, int column) {
    // The check box is in column 0, so changes in other columns say nothing about the basket.
    if (filling_ || column != 0 || !item) return;
    const std::string id = platform::Trim(item->data(0, kIdRole).toString().toStdString());
    if (id.empty()) {
        ShowError(QStringLiteral("У товара не указан ID товара - в корзину не включен!"));
        // Taking the tick back signals another change; without the flag this handler would run
        // again and show the error a second time.
        filling_ = true;
        item->setCheckState(0, Qt::Unchecked);
        filling_ = false;
        return;
    }
    // The lookup keeps each id in the basket once: a change signal that leaves the tick as it was
    // neither adds nor removes anything.
    const auto at = std::find(basket_.begin(), basket_.end(), id);
    if (item->checkState(0) == Qt::Checked && at == basket_.end()) basket_.push_back(id);
    if (item->checkState(0) != Qt::Checked && at != basket_.end()) basket_.erase(at);
    UpdateBasket();
}

// Has to follow each change of basket_, because the buttons and the label do not track it
// themselves.
void TfrmProduct::UpdateBasket() {
    const bool any = !basket_.empty();
    ui_->btnClearBasket->setVisible(any);
    ui_->btnCreateOrder->setVisible(any);
    ui_->Label3->setVisible(any);
    ui_->Label3->setText(any ? Q(BasketLabel(basket_.size())) : QString());
}

void TfrmProduct::sWebLabel1Click() {
    if (basket_.empty()) return;
    const QUrl url(Q(OrderPageUrl(services_.sitename(), basket_)), QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    // A URL with no scheme parses with an empty host, so it is refused here with a message instead
    // of being handed on to open.
    if (!url.isValid() || url.host().isEmpty() || (scheme != "http" && scheme != "https")) {
        ShowError(QStringLiteral("Адрес сайта в настройках не является адресом http или https."));
        return;
    }
    OpenPage(url);
}

void TfrmProduct::sWebLabel2Click() {
    // Rows are unticked while basket_ still tells which ones are in it, so the clearing comes
    // after the loop. Without the flag each untick would erase its id and refresh the controls one
    // by one. Products ticked on other pages have no row here and go with the clear.
    filling_ = true;
    for (int i = 0; i < ui_->ListProduct->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = ui_->ListProduct->topLevelItem(i);
        const std::string id = item->data(0, kIdRole).toString().toStdString();
        if (std::find(basket_.begin(), basket_.end(), id) != basket_.end()) item->setCheckState(0, Qt::Unchecked);
    }
    filling_ = false;
    basket_.clear();
    UpdateBasket();
}

void TfrmProduct::ListProductClick(QTreeWidgetItem* item, int column) {
    if (!item || column != kLinkColumn) return;
    const QUrl url(item->data(0, kLinkRole).toString(), QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    // The link comes from the product's data. Anything but an http or https address with a host is
    // passed over without a message, so an ordinary product with no link does not raise an error
    // box.
    if (url.isValid() && !url.host().isEmpty() && (scheme == "http" || scheme == "https")) OpenPage(url);
}

void TfrmProduct::ShowError(const QString& text) {
    common::DialogsOr(services_.dialogs).Message(this, common::Dialogs::Box::Critical, QStringLiteral("Ошибка"), text);
}

void TfrmProduct::OpenPage(const QUrl& url) { common::DialogsOr(services_.dialogs).OpenPage(url); }

void TfrmProduct::ListProductDblClick() {
    const QTreeWidgetItem* item = ui_->ListProduct->currentItem();
    if (!item) return;
    const QString id = item->data(0, kIdRole).toString();
    // A product with a blank id has no card to look up, so the double click does nothing.
    if (!id.trimmed().isEmpty()) services_.openCard(id, this);
}

}  // namespace monitor
