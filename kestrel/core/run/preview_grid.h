// The grid of the preview window: what the import run puts into it, what the
// user changes in it (marks and cell texts) and what the run reads back. The
// window shows this grid and edits it; the grid itself knows no widget.
//
// Row 0 holds the titles, column 0 the marks ("Пометка"); rows 1.. are the
// price-list rows, columns 1.. one mapped field each. A row is written when
// its mark is set; every row starts marked. The grid takes any number of rows
// and columns.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "kestrel/core/stage/run_hooks.h"

namespace kestrel {

class PreviewGrid : public PreviewWindow {
public:
    // Shows the grid to the user; true when it was confirmed with "ОК".
    using Show = std::function<bool(PreviewGrid& grid)>;

    explicit PreviewGrid(Show show = {});
    void SetShow(Show show) { show_ = std::move(show); }

    // PreviewWindow: what the run calls.
    void Reset() override;
    void SetColumnTitle(int column, const std::string& title) override;
    void SetCell(int row, int fieldIndex, const std::string& text) override;
    // Without a Show the grid is taken as it is.
    bool ShowModal() override;
    int RowCount() const override { return static_cast<int>(cells_.size()); }
    int ColumnCount() const override { return static_cast<int>(cells_.front().size()); }
    std::string ColumnTitle(int column) const override { return Cell(0, column); }
    std::string Cell(int row, int column) const override;
    bool Marked(int row) const override;

    // What the window changes. Rows and columns outside the grid are ignored;
    // row 0 has no mark and the mark column no text.
    void SetText(int row, int column, const std::string& text);
    void SetMark(int row, bool marked);
    void FlipMark(int row);
    // Rows 1 to the last.
    void MarkAll(bool marked);
    int MarkedCount() const;

private:
    void EnsureSize(int rows, int columns);

    Show show_;
    std::vector<std::vector<std::string>> cells_;  // [row][column]
    std::vector<char> marks_;                      // by row, 1: written
};

// The mark square of a data row: 16 by 16 pixels, its left edge at half the
// mark column's width minus 8, its top at the row's top plus half the default
// row height minus 8. Pixel positions are relative to the mark cell's row top
// and the mark column's left edge. Worked out for each row, so every row has
// its own square however many rows there are.
struct MarkSquare {
    int left = 0;
    int top = 0;
    static constexpr int kSize = 16;
    bool Contains(int x, int y) const { return x >= left && x < left + kSize && y >= top && y < top + kSize; }
};
MarkSquare MarkSquareOf(int markColumnWidth, int defaultRowHeight);

// Whether a preview column titled so holds a text field (the name, the
// description or the full description), whose width the window gives what
// the view has left.
bool PreviewTextColumn(const std::string& title);

}  // namespace kestrel
