/*
 * Keeps the preview as a rectangular table of texts with a parallel list of row marks. The run's
 * setters grow both through EnsureSize, while the window's setters ignore positions that do not
 * exist yet. ShowModal hands this same grid to the callback, so whatever is changed there is what
 * Cell and Marked return afterwards.
 */
#include "kestrel/core/run/preview_grid.h"

#include <algorithm>

#include "kestrel/core/readers/column_map.h"
#include "kestrel/core/readers/value_cleaning.h"
#include "kestrel/core/run/import_run.h"
#include "kestrel/core/stage/run_messages.h"
#include "platform/text/text.h"

namespace kestrel {

PreviewGrid::PreviewGrid(Show show) : show_(std::move(show)) { Reset(); }

// Leaves show_ in place, so one grid can serve several previews. The title row must exist from
// here on: ColumnCount and EnsureSize read the first row unchecked.
void PreviewGrid::Reset() {
    cells_.assign(1, std::vector<std::string>(2));
    cells_[0][0] = std::string(kPreviewMarkTitle);
    marks_.assign(1, 0);
}

// Only grows, never shrinks. New rows get the final width at once; older ones are widened below,
// which keeps all rows equally long.
void PreviewGrid::EnsureSize(int rows, int columns) {
    const auto width = static_cast<std::size_t>(std::max(columns, ColumnCount()));
    if (rows > RowCount()) {
        cells_.resize(static_cast<std::size_t>(rows), std::vector<std::string>(width));
        marks_.resize(static_cast<std::size_t>(rows), 0);
    }
    if (width > cells_.front().size())
        for (auto& row : cells_) row.resize(width);
}

void PreviewGrid::SetColumnTitle(int column, const std::string& title) {
    if (column < 0) return;
    EnsureSize(1, column + 1);
    cells_[0][static_cast<std::size_t>(column)] = title;
}

// Fields are shifted by one past the mark column: row 3, field 1 needs 4 rows and 3 columns and
// lands in column 2. Rows created merely to fill a gap stay unmarked until a cell of theirs is
// written.
void PreviewGrid::SetCell(int row, int fieldIndex, const std::string& text) {
    if (row < 1 || fieldIndex < 0) return;
    EnsureSize(row + 1, fieldIndex + 2);
    cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(fieldIndex) + 1] = text;
    marks_[static_cast<std::size_t>(row)] = 1;
}

bool PreviewGrid::ShowModal() { return show_ ? show_(*this) : true; }

std::string PreviewGrid::Cell(int row, int column) const {
    if (row < 0 || row >= RowCount() || column < 0 || column >= ColumnCount()) return {};
    return cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

bool PreviewGrid::Marked(int row) const {
    return row >= 1 && row < RowCount() && marks_[static_cast<std::size_t>(row)] == 1;
}

void PreviewGrid::SetText(int row, int column, const std::string& text) {
    if (row < 1 || row >= RowCount() || column < 1 || column >= ColumnCount()) return;
    cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = text;
}

void PreviewGrid::SetMark(int row, bool marked) {
    if (row < 1 || row >= RowCount()) return;
    marks_[static_cast<std::size_t>(row)] = marked ? 1 : 0;
}

void PreviewGrid::FlipMark(int row) { SetMark(row, !Marked(row)); }

void PreviewGrid::MarkAll(bool marked) {
    for (int row = 1; row < RowCount(); ++row) SetMark(row, marked);
}

// Skips the title row's entry, which is kept only so that marks_ and cells_ share row numbers.
int PreviewGrid::MarkedCount() const {
    return static_cast<int>(std::count(marks_.begin() + 1, marks_.end(), 1));
}

MarkSquare MarkSquareOf(int markColumnWidth, int defaultRowHeight) {
    return {markColumnWidth / 2 - 8, defaultRowHeight / 2 - 8};
}

bool PreviewTextColumn(const std::string& title) {
    const std::string key = CanonicalFieldKey(LabelKey(platform::Trim(title)));
    return !key.empty() && CleaningRulesOf(key).html;
}

}  // namespace kestrel
