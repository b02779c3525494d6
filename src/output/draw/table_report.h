#pragma once
// The printed results table: title, free header lines and the grid, laid out in device units
// of whatever it is drawn on. The printer cuts it into pages as it falls (every page draws the
// report shifted up by its offset); the preview shows it as one tall sheet. Only the rows that
// meet the drawn band are painted, so a hundred thousand rows cost what one page costs.

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "records/text_grid.h"

class QPaintDevice;
class QPainter;

namespace output {

inline constexpr double cm_per_inch = 2.54;
inline constexpr double inch_per_cm = 0.39370078740157477;

// The choices of the print dialog that shape the report.
struct ReportOptions {
    QString title;
    QStringList header_lines;
    std::string cell_width_text = "2";  // widest cell, cm, as typed ("1,5" or "1.5")
    std::string font_size_text = "10";  // table text, points; 10 when not an integer
    int body_alignment = 0;             // 1 right, 2 centred, any other value left
};

// The block of `source` under its selection, with the source's first row and first column as
// its headers: columns L..R and rows T..B become columns 1.. and rows 1... The selected columns
// of a whole-row selection are the non-fixed ones; otherwise the current column.
TextTable selection_grid(const TextTable& source);

// Whether the source's selection is a single cell, so the whole table is printed. One selected
// row of a grid that selects whole rows counts as nothing chosen: it is only the current row.
bool single_cell_selected(const TextTable& source);

// Pages the printer produces for a report ending at `end` on pages of `page_height`: a new page
// starts as long as the end is not above it, so an end on a page boundary adds an empty page.
int page_count(int end, int page_height);

class TableReport {
public:
    static constexpr int max_columns = 256;

    // `grid` is held by reference and must outlive the report; null draws no table.
    TableReport(const TextTable* grid, ReportOptions options);

    // Device units per centimetre (one value for both directions) and the width of the drawing
    // area. Measures the columns again with the fonts of `device`.
    void set_device(const QPaintDevice& device, double units_per_cm, int page_width);

    // Draws the report shifted up by `page_offset`, painting only what falls in
    // [page_offset, page_offset + band_height) of the report's own coordinates. Returns the y
    // just below the report, in the report's own coordinates.
    int draw(QPainter& p, int page_offset, int band_height) const;

    // The y just below the report, without drawing.
    int end() const;

    double units_per_cm() const { return u_; }
    int page_width() const { return page_width_; }
    int row_height() const { return row_height_; }
    int table_top() const { return table_top_; }
    int widest_cell() const { return widest_; }
    int table_font_size() const;
    // The widths of the columns drawn (at most 256).
    const std::vector<int>& column_widths() const { return widths_; }
    // Left edge of the table.
    int table_left() const;
    const ReportOptions& options() const { return options_; }

private:
    const TextTable* grid_;
    ReportOptions options_;
    QString family_;
    double u_ = 0;
    int page_width_ = 0;
    int title_y_ = 0, title_x_ = 0;
    std::vector<int> header_y_;
    int table_top_ = 0;
    int row_height_ = 0;
    int widest_ = 0;
    std::vector<int> widths_;
};

}  // namespace output
