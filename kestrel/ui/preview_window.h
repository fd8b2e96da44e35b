// The preview window "Orvalis данные источника": the run's rows before they
// are written, one row a product with its mark in front. The user clears the
// marks of rows that are not to be written, corrects cell texts, and confirms
// with "ОК" or abandons with "Отмена". The window edits a PreviewGrid (core);
// it keeps nothing of its own between runs.
#pragma once

#include <QDialog>
#include <QRect>

#include <memory>
#include <vector>

class QTableView;

namespace Ui {
class TFormData;
}

namespace kestrel {

class PreviewGrid;
class PreviewModel;

class TFormData : public QDialog {
    Q_OBJECT
public:
    explicit TFormData(PreviewGrid& grid, QWidget* parent = nullptr);
    ~TFormData() override;

    // The grid of the fields, and the fixed mark column laid over its left edge.
    QTableView* DGrid() const;
    QTableView* MarkColumn() const { return marks_; }
    // The mark square of a data row (1..), in the mark column's viewport.
    QRect MarkSquareRect(int row) const;

    void BitBtn3Click();  // mark every row
    void BitBtn4Click();  // clear every mark
    void BitBtn2Click();  // "Отмена"

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FitMarkColumn();
    // The field columns' widths: each as wide as its title; the text columns
    // (names and descriptions) share what the view has left. Until the user
    // resizes a column, again whenever the view is resized.
    void FitColumns();
    // The data row (1..) whose mark square holds the point of the mark
    // column's viewport, or 0.
    int MarkSquareAt(const QPoint& pos) const;
    void DGridMouseMove(const QPoint& pos);
    void DGridMouseUp(const QPoint& pos);

    std::unique_ptr<Ui::TFormData> ui_;
    PreviewGrid& grid_;
    PreviewModel* model_ = nullptr;
    QTableView* marks_ = nullptr;
    // By column: the width its texts ask for, measured once on a sample of
    // the rows; 0 for a column that is not a text field.
    std::vector<int> textWidths_;
    bool fitting_ = false;     // the widths being set are ours
    bool userSized_ = false;   // the user has resized a column: the widths are theirs
};

// Shows the grid modally over parent; true when it was confirmed with "ОК".
bool ShowPreviewWindow(PreviewGrid& grid, QWidget* parent);

}  // namespace kestrel
