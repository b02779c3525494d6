#pragma once
// The rows a grid's selection spans, as the table commands (print, export, delete) take them.

#include <QItemSelectionModel>
#include <algorithm>
#include <utility>

// First and last selected row, or {-1, -1} when nothing is selected. Taken by ranges: a whole
// million-record table selected is a few ranges, not millions of cells.
inline std::pair<int, int> selected_row_span(const QItemSelectionModel* selection) {
    int first = -1, last = -1;
    if (selection == nullptr) return {first, last};
    for (const QItemSelectionRange& r : selection->selection()) {
        first = first < 0 ? r.top() : std::min(first, r.top());
        last = std::max(last, r.bottom());
    }
    return {first, last};
}
