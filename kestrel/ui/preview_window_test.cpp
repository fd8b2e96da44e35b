#include "kestrel/ui/preview_window.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <string>

#include "kestrel/core/run/preview_grid.h"

namespace kestrel {
namespace {

// A grid as the run fills it: titles, then rows of article, name and price.
void Fill(PreviewGrid& grid, int rows) {
    grid.Reset();
    const char* titles[] = {"Артикул", "Наименование", "Цена 1", "Описание", "Подробное описание", "Количество",
                            "Цена 2", "Цена 3", "Цена 4", "Цена 5", "ID категории"};
    for (int c = 1; c <= 11; ++c) grid.SetColumnTitle(c, titles[c - 1]);
    for (int r = 1; r <= rows; ++r) {
        grid.SetCell(r, 0, "A-" + std::to_string(r));
        grid.SetCell(r, 1, "Очень длинное наименование товара номер " + std::to_string(r) + " для проверки ширины");
        grid.SetCell(r, 2, std::to_string(r * 10));
    }
}

// The window shown at 1024x768, as a user's screen has it; its grid.
QTableView* ShownWide(TFormData& window) {
    window.resize(1024, 768);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    return window.DGrid();
}

// The widths of the grid's columns up to `last`, added.
int TotalWidth(const QTableView& view, int last) {
    int total = 0;
    for (int c = 0; c <= last; ++c) total += view.columnWidth(c);
    return total;
}

struct WindowFixture {
    explicit WindowFixture(int rows) {
        Fill(grid, rows);
        window = std::make_unique<TFormData>(grid);
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    QWidget* Marks() const { return window->MarkColumn()->viewport(); }
    void ClickMark(int row) { QTest::mouseClick(Marks(), Qt::LeftButton, {}, window->MarkSquareRect(row).center()); }
    template <typename T>
    T* Find(const char* name) const {
        T* w = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    PreviewGrid grid;
    std::unique_ptr<TFormData> window;
};

TEST(PreviewWindow, MarksFlipOnlyInsideTheirSquare) {
    WindowFixture f(5);
    EXPECT_EQ(f.window->windowTitle(), QStringLiteral("Orvalis данные источника"));
    EXPECT_EQ(f.grid.MarkedCount(), 5);
    f.ClickMark(3);
    EXPECT_FALSE(f.grid.Marked(3));
    EXPECT_EQ(f.grid.MarkedCount(), 4);
    f.ClickMark(3);
    EXPECT_TRUE(f.grid.Marked(3));
    // Elsewhere in the mark cell: no change, and the pointer is no hand.
    const QRect square = f.window->MarkSquareRect(2);
    QTest::mouseClick(f.Marks(), Qt::LeftButton, {}, square.topLeft() - QPoint(3, 0));
    EXPECT_TRUE(f.grid.Marked(2));
    EXPECT_EQ(f.Marks()->cursor().shape(), Qt::ArrowCursor);
    QTest::mouseMove(f.Marks(), square.center());
    EXPECT_EQ(f.Marks()->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(f.window->DGrid()->currentIndex().row(), 1);  // the row under the pointer

    f.Find<QToolButton>("BitBtn4")->click();
    EXPECT_EQ(f.grid.MarkedCount(), 0);
    f.Find<QToolButton>("BitBtn3")->click();
    EXPECT_EQ(f.grid.MarkedCount(), 5);
}

TEST(PreviewWindow, EditedTextReachesTheGridAndOkConfirms) {
    WindowFixture f(3);
    QTableView* view = f.window->DGrid();
    const QModelIndex price = view->model()->index(1, 3);  // row 2, "Цена 1"
    view->setCurrentIndex(price);
    view->edit(price);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);

    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("1 000,5"));
    QTest::keyClick(editor, Qt::Key_Return);  // commits the cell, does not close the window
    QApplication::processEvents();            // the commit is a queued call
    EXPECT_EQ(f.grid.Cell(2, 3), "1 000,5");
    EXPECT_TRUE(f.window->isVisible());
    EXPECT_EQ(f.grid.Cell(0, 3), "Цена 1");

    f.Find<QPushButton>("BitBtn1")->click();
    EXPECT_EQ(f.window->result(), QDialog::Accepted);

    WindowFixture cancelled(3);
    cancelled.Find<QPushButton>("BitBtn2")->click();
    EXPECT_EQ(cancelled.window->result(), QDialog::Rejected);
    EXPECT_FALSE(cancelled.window->isVisible());
}

// Columns other than names and descriptions are as wide as their titles.
TEST(PreviewWindow, FieldColumnsAreAsWideAsTheirTitles) {
    WindowFixture f(2);
    QTableView* view = f.window->DGrid();
    const QFontMetrics metrics = view->fontMetrics();
    for (const int c : {1, 3, 6, 7, 11}) {  // article, prices, quantity, category
        const QString title = view->model()->headerData(c, Qt::Horizontal).toString();
        EXPECT_EQ(view->columnWidth(c), metrics.horizontalAdvance(title) + 1 + 40) << c;
    }
    EXPECT_EQ(f.window->MarkColumn()->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Пометка"));
}

// A list of 200 000 rows with the usual fields, at 1024 x 768: the names and
// descriptions share the grid's width (none of it left empty), a name is
// shown whole, and the other columns keep their titles' widths. A column the
// user resizes keeps its width when the window is resized.
TEST(PreviewWindow, NamesAndDescriptionsShareTheGridsWidth) {
    PreviewGrid grid;
    grid.Reset();
    const char* titles[] = {"Артикул", "Наименование", "Описание", "Цена 1", "Количество", "ID категории"};
    for (int c = 1; c <= 6; ++c) grid.SetColumnTitle(c, titles[c - 1]);
    const std::string name = "Стул офисный Комфорт с подлокотниками, ";
    const std::string description = "Мягкое сиденье, газлифт, крестовина из хромированной стали, "
                                    "нагрузка до 120 кг, ткань и экокожа на выбор, ";
    constexpr int kRows = 200000;
    for (int r = 1; r <= kRows; ++r) {
        const std::string n = std::to_string(r);
        grid.SetCell(r, 0, "A-" + n);
        grid.SetCell(r, 1, name + "№" + n);
        grid.SetCell(r, 2, description + "артикул A-" + n);
        grid.SetCell(r, 3, "1250.50");
        grid.SetCell(r, 4, "3");
        grid.SetCell(r, 5, "7");
    }
    TFormData window(grid);
    QTableView* view = ShownWide(window);
    const int viewport = view->viewport()->width();
    ASSERT_GT(viewport, 900);

    EXPECT_EQ(TotalWidth(*view, 6), viewport);
    const QFontMetrics metrics = view->fontMetrics();
    EXPECT_GE(view->columnWidth(2), metrics.horizontalAdvance(QString::fromStdString(name + "№" + std::to_string(kRows))));
    EXPECT_GT(view->columnWidth(3), metrics.horizontalAdvance(QString::fromUtf8(titles[2])) + 1 + 40);  // the rest
    for (const int c : {1, 4, 5, 6})
        EXPECT_EQ(view->columnWidth(c), metrics.horizontalAdvance(QString::fromUtf8(titles[c - 1])) + 1 + 40) << c;

    // At the window's own size the text columns give way, down to their
    // titles' widths; none of the grid is left empty.
    window.resize(760, 520);
    QApplication::processEvents();
    EXPECT_GE(TotalWidth(*view, 6), view->viewport()->width());
    for (const int c : {2, 3})
        EXPECT_GE(view->columnWidth(c), metrics.horizontalAdvance(QString::fromUtf8(titles[c - 1])) + 1 + 40) << c;

    view->horizontalHeader()->resizeSection(2, 120);
    window.resize(1024, 768);
    QApplication::processEvents();
    EXPECT_EQ(view->columnWidth(2), 120);
    // The mark column reaches down the grown grid: the last row in sight has
    // its square.
    const int lastInSight = view->rowAt(view->viewport()->height() - 30) + 1;  // whole in sight
    EXPECT_GE(window.MarkColumn()->viewport()->height(), view->viewport()->height());
    EXPECT_TRUE(window.MarkColumn()->viewport()->rect().contains(window.MarkSquareRect(lastInSight)));
}

// Names and descriptions that fit whole in a wide grid are shown whole; what
// is left goes to the column that asks most.
TEST(PreviewWindow, TextsThatFitAreShownWhole) {
    PreviewGrid grid;
    grid.Reset();
    const char* titles[] = {"Артикул", "Наименование", "Описание", "Цена 1"};
    for (int c = 1; c <= 4; ++c) grid.SetColumnTitle(c, titles[c - 1]);
    const std::string name = "Стул офисный Комфорт с подлокотниками";
    const std::string description = "Мягкое сиденье, газлифт, хромированная крестовина";
    for (int r = 1; r <= 50; ++r) {
        grid.SetCell(r, 0, "A-" + std::to_string(r));
        grid.SetCell(r, 1, name);
        grid.SetCell(r, 2, description);
        grid.SetCell(r, 3, "1250.50");
    }
    TFormData window(grid);
    QTableView* view = ShownWide(window);
    const QFontMetrics metrics = view->fontMetrics();
    EXPECT_GE(view->columnWidth(2), metrics.horizontalAdvance(QString::fromStdString(name)));
    EXPECT_GE(view->columnWidth(3), metrics.horizontalAdvance(QString::fromStdString(description)));
    EXPECT_EQ(TotalWidth(*view, 4), view->viewport()->width());
}

// Five thousand rows open, scroll both ways, and every row keeps its own
// mark square; the mark column stays in place while the fields scroll.
TEST(PreviewWindow, FiveThousandRowsOpenAndScroll) {
    WindowFixture f(5000);
    QTableView* view = f.window->DGrid();
    EXPECT_EQ(view->model()->rowCount(), 5000);

    QScrollBar* down = view->verticalScrollBar();
    down->setValue(down->maximum());
    QApplication::processEvents();
    EXPECT_EQ(f.window->MarkColumn()->verticalScrollBar()->value(), down->value());
    ASSERT_TRUE(f.Marks()->rect().contains(f.window->MarkSquareRect(5000)));
    f.ClickMark(5000);
    EXPECT_FALSE(f.grid.Marked(5000));

    view->scrollTo(view->model()->index(2499, 1), QAbstractItemView::PositionAtCenter);
    QApplication::processEvents();
    ASSERT_TRUE(f.Marks()->rect().contains(f.window->MarkSquareRect(2500)));
    f.ClickMark(2500);
    EXPECT_FALSE(f.grid.Marked(2500));
    EXPECT_TRUE(f.grid.Marked(2499));
    EXPECT_TRUE(f.grid.Marked(2501));
    EXPECT_EQ(f.grid.MarkedCount(), 4998);

    const QPoint markColumnAt = f.window->MarkColumn()->pos();
    f.window->resize(700, 450);
    QScrollBar* side = view->horizontalScrollBar();
    side->setValue(side->maximum());
    QApplication::processEvents();
    EXPECT_GT(side->maximum(), 0);
    EXPECT_EQ(f.window->MarkColumn()->pos(), markColumnAt);
    // Going back to the first field by keys shows it beside the mark column.
    view->setCurrentIndex(view->model()->index(2499, 3));
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Left);
    QTest::keyClick(view, Qt::Key_Left);
    QApplication::processEvents();
    EXPECT_EQ(view->currentIndex().column(), 1);
    EXPECT_GE(view->visualRect(view->currentIndex()).left(), view->columnWidth(0));
}

}  // namespace
}  // namespace kestrel
