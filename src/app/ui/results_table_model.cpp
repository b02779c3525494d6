/*
 * Presents the text grid as a Qt table model. Model row r is grid row r + 1, because grid row 0
 * holds the captions, and headerData serves those captions as the horizontal header. The model
 * keeps its own row count and a copy of the column layout. Only refresh updates them, and the
 * grid's change signal calls refresh. refresh either inserts rows, reports changed cells or resets
 * the model. setData hands an edit to the grid, and the grid's commit raises that same signal.
 */
#include "app/ui/results_table_model.h"

#include <QBrush>

#include "display/draw/my_graphics_draw.h"

ResultsTableModel::ResultsTableModel(TextGrid& grid, QObject* parent)
    : QAbstractTableModel(parent),
      grid_(grid),
      rows_(grid.row_count() - 1),
      columns_(grid.columns()) {
    // The scoped_connection disconnects when the model is destroyed, so the grid cannot call
    // refresh on a destroyed model.
    changed_ = grid_.grid_changed.connect([this] { refresh(); });
}

int ResultsTableModel::rowCount(const QModelIndex& parent) const {
    // A flat table: valid parents have no children.
    return parent.isValid() ? 0 : rows_;
}

int ResultsTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant ResultsTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const int c = index.column();
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return QString::fromStdString(grid_.cell_text(c, grid_row(index.row())));
        case Qt::BackgroundRole: {
            // Column 0 and any column outside the copied layout get no brush, so they keep the
            // view's own background.
            if (c < 1 || c >= static_cast<int>(columns_.size())) return {};
            const GridColumn& col = columns_[static_cast<std::size_t>(c)];
            // A column marked window_colour also falls back to the view's default background.
            if (col.window_colour) return {};
            return QBrush(to_qcolor(col.colour));
        }
        case Qt::TextAlignmentRole:
            // Every cell is aligned right and centred vertically.
            return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
        default:
            return {};
    }
}

QVariant ResultsTableModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o != Qt::Horizontal) return {};
    if (role == Qt::DisplayRole) return QString::fromStdString(grid_.cell_text(section, 0));
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    return {};
}

Qt::ItemFlags ResultsTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // The date of a record is never edited.
    if (grid_.edit_mode() && index.column() != 1) f |= Qt::ItemIsEditable;
    return f;
}

bool ResultsTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Edits are refused unless the grid is in edit mode, even if a view has opened an editor.
    if (!index.isValid() || role != Qt::EditRole || !grid_.edit_mode()) return false;
    grid_.set_edited_text(value.toString().toStdString());
    // The grid's current cell is set to the edited cell before the commit.
    grid_.current_col = index.column();
    grid_.current_row = grid_row(index.row());
    // A write raises the grid's change notification, which refreshes the cells.
    return grid_.commit_edit(index.column(), grid_row(index.row()));
}

void ResultsTableModel::refresh() {
    // Recounted from the grid. rows_ still holds the count the views were last told about.
    const int rows = grid_.row_count() - 1;
    const bool same_layout = grid_.columns() == columns_;
    // Example: rows_ is 10 and the grid now has 14 rows, so rows is 13. Model row 9 is reported
    // changed, rows 10 to 12 are inserted and rows_ becomes 13.
    if (same_layout && rows > rows_) {
        // The last row of an empty table was a blank placeholder; it now shows a record.
        if (rows_ > 0) emit dataChanged(index(rows_ - 1, 0), index(rows_ - 1, columnCount() - 1));
        beginInsertRows({}, rows_, rows - 1);
        rows_ = rows;
        endInsertRows();
        return;
    }
    if (same_layout && rows == rows_) {
        // Same count and same layout: any text may have changed, so the whole table is reported
        // changed.
        if (rows_ > 0) emit dataChanged(index(0, 0), index(rows_ - 1, columnCount() - 1));
        return;
    }
    // Fewer rows or a different column set: the views drop their state and read everything again.
    beginResetModel();
    rows_ = rows;
    columns_ = grid_.columns();
    endResetModel();
}
