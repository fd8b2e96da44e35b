#include "kestrel/ui/preview_window.h"
#include "common/ui/qt_text.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>

#include <algorithm>

#include "kestrel/core/readers/column_map.h"
#include "kestrel/core/run/preview_grid.h"
#include "platform/text/text.h"
#include "ui_preview_window.h"

namespace kestrel {

namespace {

constexpr int kRowHeight = 22;
constexpr int kMarkColumnWidth = 72;
// Rows whose texts give a text column its width: the first ones and as many
// spread over the rest, so a long list opens as fast as a short one.
constexpr int kSampledRows = 100;
// Room beside a cell's text.
constexpr int kCellPadding = 12;

using common::Q;

// The signs of a marked and an unmarked row, 16 by 16 pixels.
const QPixmap& MarkSign(bool marked) {
    static const QPixmap signs[2] = {
        [] {
            QPixmap p(MarkSquare::kSize, MarkSquare::kSize);
            p.fill(Qt::transparent);
            QPainter g(&p);
            g.setRenderHint(QPainter::Antialiasing);
            g.setPen(QPen(QColor(0x8a, 0x8a, 0x8a), 1.2));
            g.setBrush(Qt::white);
            g.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 2.5, 2.5);
            return p;
        }(),
        [] {
            QPixmap p(MarkSquare::kSize, MarkSquare::kSize);
            p.fill(Qt::transparent);
            QPainter g(&p);
            g.setRenderHint(QPainter::Antialiasing);
            g.setPen(QPen(QColor(0x1e, 0x6b, 0x2a), 1.2));
            g.setBrush(QColor(0x3c, 0xa0, 0x4c));
            g.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 2.5, 2.5);
            QPainterPath tick;
            tick.moveTo(4.5, 8.2);
            tick.lineTo(7, 10.8);
            tick.lineTo(11.8, 5.2);
            g.setPen(QPen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            g.setBrush(Qt::NoBrush);
            g.drawPath(tick);
            return p;
        }(),
    };
    return signs[marked ? 1 : 0];
}

// The header cells: white bold Arial of 10 points, centred, on a dark band.
const char kHeaderStyle[] =
    "QHeaderView::section { color: white; font: bold 10pt \"Arial\"; padding: 2px 4px;"
    " border: 0px; border-right: 1px solid #27406b; border-bottom: 1px solid #27406b;"
    " background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #6d8fc4, stop:1 #34558c); }";

}  // namespace

// The grid as the views see it: view row r is grid row r + 1, view column c
// grid column c; column 0 holds the marks, drawn by MarkDelegate.
class PreviewModel : public QAbstractTableModel {
public:
    explicit PreviewModel(PreviewGrid& grid, QObject* parent) : QAbstractTableModel(parent), grid_(grid) {}

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : std::max(grid_.RowCount() - 1, 0);
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : grid_.ColumnCount(); }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) return {};
        if (index.column() == 0) {
            if (role == Qt::UserRole) return grid_.Marked(index.row() + 1);
            return {};
        }
        if (role == Qt::DisplayRole || role == Qt::EditRole) return Q(grid_.Cell(index.row() + 1, index.column()));
        return {};
    }

    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (!index.isValid() || index.column() == 0 || role != Qt::EditRole) return false;
        grid_.SetText(index.row() + 1, index.column(), value.toString().toStdString());
        Q_EMIT dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
        return true;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return Q(grid_.ColumnTitle(section));
        if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
        return {};
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid()) return Qt::NoItemFlags;
        if (index.column() == 0) return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
    }

    void MarksChanged(int firstRow, int lastRow) {
        if (rowCount() == 0) return;
        Q_EMIT dataChanged(index(firstRow, 0), index(lastRow, 0), {Qt::UserRole});
    }

private:
    PreviewGrid& grid_;
};

namespace {

// Draws a mark cell: its sign at the row's mark square, over a highlight when
// the cell is the grid's current one.
class MarkDelegate : public QStyledItemDelegate {
public:
    MarkDelegate(QTableView* grid, QObject* parent) : QStyledItemDelegate(parent), grid_(grid) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QRect cell = option.rect;
        if (grid_->currentIndex().isValid() && grid_->currentIndex().row() == index.row()) {
            painter->fillRect(cell, option.palette.color(QPalette::Highlight).lighter(170));
        }
        const MarkSquare square = MarkSquareOf(cell.width(), grid_->verticalHeader()->defaultSectionSize());
        painter->drawPixmap(cell.left() + square.left, cell.top() + square.top, MarkSign(index.data(Qt::UserRole).toBool()));
    }

private:
    QTableView* grid_;
};

}  // namespace

TFormData::TFormData(PreviewGrid& grid, QWidget* parent)
    : QDialog(parent), ui_(std::make_unique<Ui::TFormData>()), grid_(grid) {
    ui_->setupUi(this);
    ui_->BitBtn3->setIcon(QIcon(MarkSign(true)));
    ui_->BitBtn4->setIcon(QIcon(MarkSign(false)));

    model_ = new PreviewModel(grid_, this);
    QTableView* view = ui_->DGrid;
    view->setModel(model_);
    view->verticalHeader()->hide();
    view->verticalHeader()->setDefaultSectionSize(kRowHeight);
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->horizontalHeader()->setStyleSheet(QString::fromLatin1(kHeaderStyle));
    view->horizontalHeader()->setHighlightSections(false);
    view->setWordWrap(false);

    view->setColumnWidth(0, kMarkColumnWidth);
    view->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);  // under the fixed mark column
    // What the text columns' texts ask for, on a sample of the rows.
    textWidths_.assign(static_cast<std::size_t>(model_->columnCount()), 0);
    const int rows = grid_.RowCount() - 1;
    std::vector<int> sample;
    for (int r = 1; r <= std::min(rows, kSampledRows); ++r) sample.push_back(r);
    for (int k = 1; rows > kSampledRows && k <= kSampledRows; ++k)
        sample.push_back(kSampledRows + static_cast<int>(static_cast<long long>(rows - kSampledRows) * k / kSampledRows));
    for (int c = 1; c < model_->columnCount(); ++c) {
        if (!PreviewTextColumn(grid_.ColumnTitle(c))) continue;
        int widest = 1;  // a text column with empty texts still takes its part
        for (const int r : sample) widest = std::max(widest, view->fontMetrics().horizontalAdvance(Q(grid_.Cell(r, c))));
        textWidths_[static_cast<std::size_t>(c)] = widest + kCellPadding;
    }
    FitColumns();
    connect(view->horizontalHeader(), &QHeaderView::sectionResized, this, [this] {
        if (!fitting_) userSized_ = true;
    });

    // The mark column stays in place while the fields scroll sideways: a
    // second view over the same model shows column 0 only.
    marks_ = new QTableView(view);
    marks_->setObjectName(QStringLiteral("DGridMarks"));
    marks_->setModel(model_);
    marks_->setSelectionModel(view->selectionModel());
    marks_->setFocusPolicy(Qt::NoFocus);
    marks_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    marks_->verticalHeader()->hide();
    marks_->verticalHeader()->setDefaultSectionSize(kRowHeight);
    marks_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    marks_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    marks_->horizontalHeader()->setStyleSheet(QString::fromLatin1(kHeaderStyle));
    marks_->horizontalHeader()->setHighlightSections(false);
    marks_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    marks_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    marks_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    marks_->setFrameShape(QFrame::NoFrame);
    marks_->setItemDelegateForColumn(0, new MarkDelegate(view, marks_));
    marks_->setMouseTracking(true);
    marks_->viewport()->installEventFilter(this);
    for (int c = 1; c < model_->columnCount(); ++c) marks_->setColumnHidden(c, true);
    marks_->setColumnWidth(0, kMarkColumnWidth);
    view->viewport()->stackUnder(marks_);
    connect(marks_->verticalScrollBar(), &QScrollBar::valueChanged, view->verticalScrollBar(), &QScrollBar::setValue);
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, marks_->verticalScrollBar(), &QScrollBar::setValue);
    connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, marks_->viewport(),
            [this] { marks_->viewport()->update(); });
    // A cell made current (by keys, say) is never left under the mark column.
    connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        QTableView* fields = ui_->DGrid;
        if (!current.isValid() || current.column() == 0) return;
        const int covered = fields->columnWidth(0) - fields->visualRect(current).left();
        if (covered > 0) fields->horizontalScrollBar()->setValue(fields->horizontalScrollBar()->value() - covered);
    });
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
    FitMarkColumn();
    marks_->show();

    connect(ui_->BitBtn3, &QToolButton::clicked, this, &TFormData::BitBtn3Click);
    connect(ui_->BitBtn4, &QToolButton::clicked, this, &TFormData::BitBtn4Click);
    connect(ui_->BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui_->BitBtn2, &QPushButton::clicked, this, &TFormData::BitBtn2Click);
}

TFormData::~TFormData() = default;

QTableView* TFormData::DGrid() const { return ui_->DGrid; }

void TFormData::FitColumns() {
    QTableView* view = ui_->DGrid;
    const int line = view->showGrid() ? 1 : 0;
    const int columns = model_->columnCount();
    // Every field column as wide as its title, as the grid's own routine
    // makes it; the text columns share what the other columns leave of the
    // view, none narrower than its title nor wider than its texts ask while
    // another asks for more. When that is less than their titles, the grid
    // scrolls sideways anyway: they then get at least a third of the view.
    std::vector<int> widths(static_cast<std::size_t>(columns), 0);
    struct Text {
        int column;
        double low, high, weight;
    };
    std::vector<Text> texts;
    int others = view->columnWidth(0);
    for (int c = 1; c < columns; ++c) {
        const auto i = static_cast<std::size_t>(c);
        widths[i] = view->fontMetrics().horizontalAdvance(Q(grid_.ColumnTitle(c))) + line + 40;
        if (textWidths_[i] == 0) {
            others += widths[i];
            continue;
        }
        // The names weigh three times a description: they are what a user
        // reads to know the products.
        const bool name = CanonicalFieldKey(LabelKey(platform::Trim(grid_.ColumnTitle(c)))) == kNameKey;
        texts.push_back({c, static_cast<double>(widths[i]), static_cast<double>(std::max(widths[i], textWidths_[i])),
                         name ? 3.0 : 1.0});
    }
    if (!texts.empty()) {
        const int viewWidth = view->viewport()->width();
        double titles = 0;
        for (const Text& t : texts) titles += t.low;
        const double left = viewWidth - others;
        const double shared = left >= titles ? left : std::max(titles, viewWidth / 3.0);
        // Each text column gets its weight times one level, within its
        // bounds; the level is the one at which they fill what they share.
        const auto width = [](const Text& t, double level) { return std::clamp(t.weight * level, t.low, t.high); };
        const auto filled = [&](double level) {
            double sum = 0;
            for (const Text& t : texts) sum += width(t, level);
            return sum;
        };
        double below = 0, above = 0;
        for (const Text& t : texts) above = std::max(above, t.high / t.weight);
        if (filled(above) <= shared) below = above;  // every text fits whole
        for (int k = 0; k < 60 && filled(above) > shared; ++k) {
            const double middle = (below + above) / 2;
            (filled(middle) > shared ? above : below) = middle;
        }
        int given = 0;
        const Text* widest = &texts.front();
        for (const Text& t : texts) {
            const int w = static_cast<int>(width(t, below));
            widths[static_cast<std::size_t>(t.column)] = w;
            given += w;
            if (t.high > widest->high) widest = &t;
        }
        // What rounding, or texts that ask for less than there is, leave goes
        // to the one that asks most: the grid is filled.
        if (given < shared) widths[static_cast<std::size_t>(widest->column)] += static_cast<int>(shared) - given;
    }
    fitting_ = true;
    for (int c = 1; c < columns; ++c) view->setColumnWidth(c, widths[static_cast<std::size_t>(c)]);
    fitting_ = false;
}

void TFormData::FitMarkColumn() {
    QTableView* view = ui_->DGrid;
    marks_->setGeometry(view->frameWidth(), view->frameWidth(), view->columnWidth(0),
                        view->viewport()->height() + view->horizontalHeader()->height());
}

bool TFormData::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_->DGrid->viewport() && event->type() == QEvent::Resize) {
        // The view's own size is known once its viewport has it.
        if (!userSized_) FitColumns();
        FitMarkColumn();
    } else if (watched == ui_->DGrid && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        FitMarkColumn();
    } else if (watched == marks_->viewport()) {
        if (event->type() == QEvent::MouseMove) {
            DGridMouseMove(static_cast<QMouseEvent*>(event)->position().toPoint());
        } else if (event->type() == QEvent::MouseButtonRelease) {
            DGridMouseUp(static_cast<QMouseEvent*>(event)->position().toPoint());
            return true;
        } else if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
            return true;  // a click on a mark changes the mark, not the selection
        }
    }
    return QDialog::eventFilter(watched, event);
}

QRect TFormData::MarkSquareRect(int row) const {
    const QRect cell = marks_->visualRect(model_->index(row - 1, 0));
    const MarkSquare square = MarkSquareOf(cell.width(), marks_->verticalHeader()->defaultSectionSize());
    return {cell.left() + square.left, cell.top() + square.top, MarkSquare::kSize, MarkSquare::kSize};
}

int TFormData::MarkSquareAt(const QPoint& pos) const {
    const QModelIndex index = marks_->indexAt(pos);
    if (!index.isValid() || index.column() != 0) return 0;
    return MarkSquareRect(index.row() + 1).contains(pos) ? index.row() + 1 : 0;
}

void TFormData::DGridMouseMove(const QPoint& pos) {
    const QModelIndex index = marks_->indexAt(pos);
    if (index.isValid() && index.column() == 0) {
        QTableView* view = ui_->DGrid;
        const int column = view->currentIndex().isValid() ? view->currentIndex().column() : 0;
        view->selectionModel()->setCurrentIndex(model_->index(index.row(), column),
                                                QItemSelectionModel::ClearAndSelect);
    }
    marks_->viewport()->setCursor(MarkSquareAt(pos) > 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TFormData::DGridMouseUp(const QPoint& pos) {
    DGridMouseMove(pos);
    if (const int row = MarkSquareAt(pos); row > 0) {
        grid_.FlipMark(row);
        model_->MarksChanged(row - 1, row - 1);
    }
    marks_->viewport()->update();
}

void TFormData::BitBtn3Click() {
    grid_.MarkAll(true);
    model_->MarksChanged(0, model_->rowCount() - 1);
}

void TFormData::BitBtn4Click() {
    grid_.MarkAll(false);
    model_->MarksChanged(0, model_->rowCount() - 1);
}

void TFormData::BitBtn2Click() {
    hide();
    reject();
}

bool ShowPreviewWindow(PreviewGrid& grid, QWidget* parent) {
    TFormData window(grid, parent);
    return window.exec() == QDialog::Accepted;
}

}  // namespace kestrel
