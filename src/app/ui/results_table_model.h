#pragma once
// The "Таблица" page's model: the results grid (records/text_grid.h) as a Qt table model.
// Cell texts are asked of the grid when a cell is painted, so a table of a million records
// costs only what is on screen.

#include <QAbstractTableModel>
#include <boost/signals2/connection.hpp>
#include <vector>

#include "records/text_grid.h"

class ResultsTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit ResultsTableModel(TextGrid& grid, QObject* parent = nullptr);

    // Data rows: the grid's rows without its header row (the header is the horizontal
    // header here).
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // An edit that the operator confirmed: the text goes to the grid, which writes the record
    // when the number really changed.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    // The grid row of a model row and back (the grid counts its header row).
    static int grid_row(int model_row) { return model_row + 1; }
    static int model_row(int grid_row) { return grid_row - 1; }

    // Follows the grid after a change (raised by the grid itself). Appended records are
    // announced as inserted rows, so the view keeps its place; a new column layout or removed
    // rows reset the model.
    void refresh();

private:
    TextGrid& grid_;
    int rows_ = 0;
    std::vector<GridColumn> columns_;
    boost::signals2::scoped_connection changed_;
};
