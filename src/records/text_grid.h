#pragma once
// The results table as the operator sees it: one row per record of "data.tim", a depth
// column, a date-time column and one column per value of the latest result set. This is the
// grid's model; the window's grid only shows it. Cell texts are made on demand from the
// mapped file, so a table of a million records opens at once.

#include <boost/signals2/signal.hpp>
#include <functional>
#include <string>
#include <vector>

#include "lib/clock.h"
#include "lib/color.h"
#include "processing/calculated_gaz.h"
#include "records/reg_file.h"
#include "settings/ini_options.h"

struct GridColumn {
    std::string header;
    lib::color_t colour = 0;
    bool window_colour = false;  // the depth and date columns take the window's own colour
    int decimals = 0;
    int value_index = -1;  // value of the record shown; -1 for depth and date
    friend bool operator==(const GridColumn&, const GridColumn&) = default;
};

// A plain table of texts with the grid's layout: what printing and export work from.
struct TextTable {
    int col_count = 0;
    int row_count = 0;
    int fixed_cols = 0;
    int fixed_rows = 0;
    bool row_select = false;  // whole rows are selected
    bool editing = false;     // cells may be edited (the editor always shown)
    std::vector<GridColumn> columns;
    int selection_top = 0;  // grid rows
    int selection_bottom = 0;
    int current_col = 0;
    std::vector<std::string> cells;  // row by row
    const std::string& cell(int c, int r) const {
        return cells[static_cast<std::size_t>(r) * static_cast<std::size_t>(col_count) +
                     static_cast<std::size_t>(c)];
    }
};

class TextGrid : public lib::ini_options {
public:
    static constexpr const char* section_name = "TextGrid";
    static constexpr lib::color_t total_colour = 0xFFFFF0;  // RGB (240, 255, 255)
    static constexpr lib::color_t value_colour = 0xF0FFF0;  // RGB (240, 255, 240)
    static constexpr lib::color_t window_colour = 0xFFFFFF;
    static constexpr const char* depth_header = "Глубина, м";
    static constexpr const char* time_header = "      Дата Время      ";
    static constexpr const char* no_depth_text = "-------     ";
    static constexpr const char* width_sample = "  0.00000  ";

    explicit TextGrid(const lib::Clock& clock = lib::system_clock());

    // The table file, with the column list.
    reg_file::File table;
    // Key "reverse_mode" of section "TextGrid": value columns start with the total.
    bool reverse_mode = false;

    // Opens or creates the table, counts its records, loads the column list, rebuilds.
    bool open_table(const std::string& path);
    void close_table();
    // Deletes "data.tim" and opens an empty one; the column list stays.
    bool clear_table();

    // The slot of the results notification: the column list becomes the result set's (its
    // first 32 records: a record holds 32 values), one record is appended with the first 32
    // concentrations, "inpgti.nbl" is rewritten, the grid rebuilt and the current row kept.
    // Returns whether the record reached the table.
    bool add_row(const std::vector<CalculatedGaz>& results, float depth);

    // The column layout for the current column list and reverse mode; selects the last row.
    void rebuild_grid();
    int col_count() const { return static_cast<int>(columns_.size()); }
    // Records + 1 header row, at least 2.
    int row_count() const;
    int fixed_rows() const { return 1; }
    int fixed_cols() const { return edit_mode_ ? 0 : 1; }
    bool row_select() const { return !edit_mode_; }
    const std::vector<GridColumn>& columns() const { return columns_; }
    // The widths that fit each column: the larger of " header " and "  0.00000  " as measured
    // by the grid's font. Row height: text height of "#" + 4.
    std::vector<int> column_widths(const std::function<int(const std::string&)>& text_width) const;
    static int row_height(int text_height) { return text_height + 4; }

    std::string cell_text(int c, int r) const;

    // The grid's current cell.
    int current_row = 1;
    int current_col = 0;

    void set_edit_mode(bool on) { edit_mode_ = on; }
    bool edit_mode() const { return edit_mode_; }
    // Every change of the editor's text.
    void set_edited_text(std::string text) { edited_text_ = std::move(text); }
    const std::string& edited_text() const { return edited_text_; }
    // Enter in edit mode: the edited text's number goes into the record of grid row r at
    // column c (depth or value; the date never changes) when it differs from the stored one
    // by 0.00001 or more. Returns whether the file was changed.
    bool commit_edit(int c, int r);

    // Record indices first..last (grid rows minus one): deleted, or their values zeroed. The
    // path names the table (the one open).
    bool remove_rows(const std::string& path, int first, int last, bool zero_only);

    // The whole grid as texts with its layout and selection.
    void copy_to_grid(TextTable& target) const;

    // Raised after every change of layout or rows; the window's grid refreshes on it.
    boost::signals2::signal<void()> grid_changed;

    void declare_options(lib::ini_options_elements& e) override;

private:
    const lib::Clock& clock_;  // the time of appended records
    std::vector<GridColumn> columns_;
    bool edit_mode_ = false;
    std::string edited_text_;
};
