/*
 * Models the results grid over the reg_file::File table. Each change to the table (open, close,
 * clear, add, edit, remove) is followed by rebuild_grid or a direct grid_changed. rebuild_grid
 * derives the column layout from the table's column list and reverse_mode and selects the last
 * row. Cells are not stored: cell_text builds each text from the file on request. copy_to_grid
 * collects all the cells with the layout and selection for printing and export.
 */
#include "records/text_grid.h"

#include <algorithm>
#include <cmath>

#include "lib/datetime.h"
#include "lib/numstr.h"

TextGrid::TextGrid(const lib::Clock& clock) : clock_(clock) {
    // The depth and date columns exist before any table is opened.
    rebuild_grid();
}

void TextGrid::declare_options(lib::ini_options_elements& e) {
    e.add_bool(reverse_mode, section_name, "reverse_mode");
}

bool TextGrid::open_table(const std::string& path) {
    const bool ok = table.open(path);
    rebuild_grid();
    return ok;
}

void TextGrid::close_table() {
    table.close();
    rebuild_grid();
}

bool TextGrid::clear_table() {
    const bool ok = table.clear();
    rebuild_grid();
    return ok;
}

bool TextGrid::add_row(const std::vector<CalculatedGaz>& results, float depth) {
    reg_file::Record record;
    record.time = reg_file::table_time_of(clock_.now());
    record.depth = depth;
    // The column list is replaced by this result set's, so the saved column list follows the
    // latest results.
    table.columns.clear();
    for (const CalculatedGaz& r : results) {
        // A record holds 32 values; what lies beyond them has no column either.
        if (static_cast<int>(table.columns.size()) == reg_file::value_count) break;
        // The index equals the number of columns pushed so far, so value i matches column i.
        record.values[table.columns.size()] = static_cast<float>(r.concentration);
        table.columns.push_back(reg_file::column_descriptor::for_result(r.name, r.parameter_name));
    }
    const bool appended = table.append(record);
    // The column list is written even when the append fails.
    table.save_columns();
    // Kept because rebuild_grid moves the selection to the last row; it is clamped to the last row
    // afterwards.
    const int row = current_row;
    const int col = current_col;
    rebuild_grid();
    current_row = std::min(row, row_count() - 1);
    current_col = col;
    // A second notice, sent after the kept row is restored.
    grid_changed();
    return appended;
}

int TextGrid::row_count() const {
    // An empty table still shows the header and one blank row.
    return std::max(table.count() + 1, 2);
}

void TextGrid::rebuild_grid() {
    columns_.clear();
    // The fields are header, colour, window_colour, decimals and value_index; -1 marks depth and
    // date.
    columns_.push_back({depth_header, window_colour, true, 0, -1});
    columns_.push_back({time_header, window_colour, true, 0, -1});
    const int n = std::min(static_cast<int>(table.columns.size()), reg_file::value_count);
    auto value_column = [&](int i, lib::color_t colour, int decimals) {
        columns_.push_back(
            {table.columns[static_cast<std::size_t>(i)].name + ",%", colour, false, decimals, i});
    };
    if (n > 0 && reverse_mode) {
        // With n = 7, h = 3: value 3 comes first with 5 decimals, then 4..6 with 1, then 0..2 with
        // 5, all in the total colour.
        const int h = (n - 1) / 2;
        value_column(h, total_colour, 5);
        for (int i = h + 1; i < n; ++i) value_column(i, value_colour, 1);
        for (int i = 0; i < h; ++i) value_column(i, total_colour, 5);
    } else if (n > 0) {
        bool after_total = false;
        for (int i = 0; i < n; ++i) {
            // Values up to and including the column named "сумм_газ" get 5 decimals and later ones
            // get 1. Without that column, all get 5.
            const bool total = table.columns[static_cast<std::size_t>(i)].name == "сумм_газ";
            value_column(i, total ? total_colour : value_colour, after_total ? 1 : 5);
            if (total) after_total = true;
        }
    }
    current_row = row_count() - 1;
    grid_changed();
}

std::vector<int> TextGrid::column_widths(
    const std::function<int(const std::string&)>& text_width) const {
    std::vector<int> widths;
    const int sample = text_width(width_sample);
    for (const GridColumn& c : columns_)
        widths.push_back(std::max(text_width(" " + c.header + " "), sample));
    return widths;
}

std::string TextGrid::cell_text(int c, int r) const {
    if (c < 0 || c >= col_count() || r < 0) return {};
    const GridColumn& col = columns_[static_cast<std::size_t>(c)];
    if (r == 0) return col.header;
    // Grid rows beyond the records, such as the blank row of an empty table, are empty.
    if (r > table.count()) return {};
    const int i = r - 1;
    if (c == 0) {
        const float depth = table.depth(i);
        if (depth == 0) return no_depth_text;
        return " " + lib::real_to_text(depth, 1) + " ";
    }
    if (c == 1) return reg_file::table_time_text(table.time(i));
    return " " + lib::real_to_text(table.value(i, col.value_index), col.decimals) + " ";
}

bool TextGrid::commit_edit(int c, int r) {
    if (!edit_mode_) return false;
    const int i = r - 1;
    // Grid row r is record r - 1. Row 0 is the header and column 1 is the date; both are refused.
    if (i < 0 || i >= table.count() || c < 0 || c >= col_count() || c == 1) return false;
    const double v = lib::text_to_real(edited_text_);
    const float stored =
        c == 0 ? table.depth(i) : table.value(i, columns_[static_cast<std::size_t>(c)].value_index);
    // Differences under 0.00001 count as no change and write nothing.
    if (std::fabs(static_cast<double>(stored) - v) < 0.00001) return false;
    const bool ok = c == 0 ? table.set_depth(i, static_cast<float>(v))
                           : table.set_value(i, columns_[static_cast<std::size_t>(c)].value_index,
                                             static_cast<float>(v));
    if (ok) grid_changed();
    return ok;
}

bool TextGrid::remove_rows(const std::string& path, int first, int last, bool zero_only) {
    // The table is reopened when a different path is named or when it is closed.
    if (table.file_name() != path || !table.is_open()) table.open(path);
    const bool ok = table.remove_rows(first, last, zero_only);
    rebuild_grid();
    return ok;
}

void TextGrid::copy_to_grid(TextTable& target) const {
    target.col_count = col_count();
    target.row_count = row_count();
    target.fixed_cols = fixed_cols();
    target.fixed_rows = fixed_rows();
    target.row_select = row_select();
    target.editing = edit_mode_;
    target.columns = columns_;
    target.selection_top = current_row;
    target.selection_bottom = current_row;
    target.current_col = current_col;
    target.cells.clear();
    // Cells go row by row, matching TextTable::cell's index r * col_count + c.
    target.cells.reserve(static_cast<std::size_t>(target.col_count) *
                         static_cast<std::size_t>(target.row_count));
    for (int r = 0; r < target.row_count; ++r)
        for (int c = 0; c < target.col_count; ++c) target.cells.push_back(cell_text(c, r));
}
