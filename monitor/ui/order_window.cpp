/*
 * Shows one order in a dialog and prints it from a template. The constructor copies the order into
 * view_ and fills the fields and the grid from it once; nothing refreshes them later. Clicking a
 * line hands its product id to the caller's openCard. The print button fills the template with
 * values from view_, writes the page to the print folder and runs the print window on it; the page
 * file goes away when that run ends.
 */
#include "monitor/ui/order_window.h"
#include "common/error_text.h"
#include "common/ui/dialogs.h"
#include "common/ui/qt_text.h"

#include "ui_order_window.h"

#include <QHeaderView>
#include <QPushButton>

#include "monitor/core/order_print.h"
#include "monitor/ui/print_window.h"
#include "platform/files/atomic_file.h"
#include "platform/text/cp1251.h"
#include "platform/text/text.h"

#include <fstream>
#include <sstream>

namespace monitor {

namespace {

using common::Q;

// Removes the page when the print window is gone, however it went.
struct RemoveOnExit {
    std::filesystem::path path;
    ~RemoveOnExit() {
        // The error_code overload reports a missing or locked file through ec, so no exception
        // leaves the destructor.
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
};

}  // namespace

TfrmOrder::TfrmOrder(const OrderView& view, Context context, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TfrmOrder>()), view_(view), context_(std::move(context)) {
    ui_->setupUi(this);
    // The pointers lead into view_, the dialog's own copy, so the caller's order may go away after
    // construction.
    const std::pair<QLineEdit*, const std::string*> fields[] = {
        {ui_->oNom, &view_.uid},        {ui_->oDate, &view_.datas},  {ui_->oCompany, &view_.org_name},
        {ui_->oInn, &view_.org_inn},    {ui_->oKpp, &view_.org_kpp}, {ui_->oContact, &view_.name},
        {ui_->oEmail, &view_.mail},     {ui_->oTel, &view_.tel},     {ui_->oFoplata, &view_.metod},
        {ui_->oAdress, &view_.adres}};
    for (const auto& [edit, value] : fields) {
        edit->setText(Q(*value));
        // setText leaves the cursor at the end, which would scroll a long value to its tail;
        // moving it back shows the beginning.
        edit->setCursorPosition(0);
    }
    ui_->oDiscont->setText(Q(view_.discount));
    ui_->oSumma->setText(Q(view_.totalText));
    ui_->oTotal->setText(Q(view_.totalLine));
    QTableWidget* grid = ui_->sgCartOrder;
    grid->verticalHeader()->setVisible(false);
    grid->setRowCount(static_cast<int>(view_.rows.size()));
    for (int r = 0; r < grid->rowCount(); ++r) {
        const OrderViewRow& row = view_.rows[static_cast<std::size_t>(r)];
        const std::string* cells[] = {&row.id, &row.name, &row.quantity, &row.unit, &row.sum};
        for (int c = 0; c < 5; ++c) grid->setItem(r, c, new QTableWidgetItem(Q(*cells[c])));
    }
    grid->resizeColumnsToContents();
    grid->horizontalHeader()->setStretchLastSection(true);
    connect(grid, &QTableWidget::cellClicked, this, &TfrmOrder::sgCartOrderSelectCell);
    connect(ui_->BitBtn1, &QPushButton::clicked, this, &TfrmOrder::BitBtn1Click);
    connect(ui_->Button1, &QPushButton::clicked, this, &QDialog::accept);
    adjustSize();
}

// Defined here because unique_ptr needs the complete Ui::TfrmOrder to delete it, and the header
// only declares that type.
TfrmOrder::~TfrmOrder() = default;

void TfrmOrder::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    shown_ = true;
    ui_->Button1->setFocus();
}

void TfrmOrder::hideEvent(QHideEvent* event) {
    shown_ = false;
    QDialog::hideEvent(event);
}

void TfrmOrder::sgCartOrderSelectCell(int row, int) {
    // Cell clicks count only between showEvent and hideEvent, which keep shown_ up to date.
    if (!shown_) return;
    const QTableWidgetItem* first = ui_->sgCartOrder->item(row, 0);
    if (!first || first->text().trimmed().isEmpty()) return;  // the delivery row opens nothing
    if (context_.openCard) context_.openCard(first->text(), this);
    ui_->Button1->setFocus();
}

void TfrmOrder::ShowError(const QString& text) {
    common::DialogsOr(context_.dialogs).Message(this, common::Dialogs::Box::Critical, QStringLiteral("Ошибка"), text);
}

void TfrmOrder::BitBtn1Click() {
    const std::filesystem::path templateFile = context_.printFolder / kOrderTemplateName;
    std::string templateText;
    {
        // Binary mode keeps the cp1251 bytes untouched until they are converted; the block closes
        // the file before the page is built.
        std::ifstream in(templateFile, std::ios::binary);
        if (!in) {
            ShowError(QStringLiteral("Не найден шаблон печатной формы заказа:\n%1").arg(Q(templateFile.string())));
            return;
        }
        std::ostringstream bytes;
        bytes << in.rdbuf();
        templateText = platform::FromCp1251(bytes.str());
    }
    const std::string page = FillTemplate(templateText, PrintValues(view_, context_.fileLogo,
                                                                    context_.decimalSeparator.toStdString()));
    const std::filesystem::path pageFile = context_.printFolder / kOrderPageName;
    // Declared before the write, so a failed write is cleaned up too. Locals are destroyed in
    // reverse order, so the file outlives the print window below.
    RemoveOnExit cleanup{pageFile};
    try {
        // A character that cp1251 lacks, such as ≤, is written as a numeric reference instead of
        // being lost.
        platform::ReplaceFileContents(pageFile, platform::ToCp1251(page, platform::Unmappable::NumericReference));
    } catch (const std::exception& e) {
        ShowError(QStringLiteral("Не удалось записать страницу заказа:\n%1").arg(Q(common::ErrorText(e))));
        return;
    }
    // The viewer shows the page as written, read back from its file.
    std::string written;
    {
        std::ifstream in(pageFile, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        written = platform::FromCp1251(bytes.str());
    }
    // Appending an empty path adds a trailing separator. Without it, a relative picture name would
    // replace the folder's own name in the URL instead of being looked up inside the folder.
    TfrmPrint window(Q(PageForViewer(written)),
                     QUrl::fromLocalFile(QString::fromStdString((context_.printFolder / "").string())), this);
    // The window is a local, so runModal has to return only once it is finished with.
    context_.runModal(window);
}

}  // namespace monitor
