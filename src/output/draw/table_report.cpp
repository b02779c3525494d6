/*
 * Lays out and paints a printable report of a text table: a centred title, header lines and the
 * table itself, measured in device units derived from units per centimetre. `set_device` must run
 * first; it fixes every vertical position, the row height and each column's width. `draw` then
 * paints only what falls in one band of the report and returns the report's full height from
 * `end`, which `page_count` turns into a page count. `selection_grid` builds a smaller table from
 * a selection, keeping the source's first row and first column as headings.
 */
#include "output/draw/table_report.h"

#include <QFont>
#include <QFontMetrics>
#include <QPaintDevice>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <array>
#include <cmath>

#include "display/draw/my_graphics_draw.h"
#include "lib/numstr.h"

namespace output {

namespace {

// Truncates toward zero, so 2.9 gives 2 and -2.9 gives -2.
int trunc_int(double v) {
    return static_cast<int>(v);
}

QFont report_font(const QString& family, int points) {
    QFont f(family);
    // Sizes below one point are raised to one, so zero or negative settings still give a usable
    // font.
    f.setPointSize(std::max(1, points));
    return f;
}

// Text widths of a whole table are measured before the first page can be shown. The cells are
// numbers and dates: plain ASCII, whose width is the sum of its characters' advances, so a
// table of the 128 advances measures a cell without shaping it. Anything else is shaped.
class CellMeasure {
public:
    CellMeasure(const QFont& font, const QPaintDevice& device) : fm_(font, &device) {
        for (int c = 32; c < 127; ++c) advance_[c] = fm_.horizontalAdvance(QChar(c));
    }
    // Pads each cell with one space on each side. Any character outside 32..126 sends the whole
    // padded text to the font metrics, which also keeps the lookup inside the 128-entry table.
    double width(const std::string& text) const {
        double w = 2 * advance_[' '];
        for (unsigned char ch : text) {
            if (ch < 32 || ch >= 127)
                return fm_.horizontalAdvance(QLatin1Char(' ') + QString::fromStdString(text) +
                                             QLatin1Char(' '));
            w += advance_[ch];
        }
        return w;
    }

private:
    QFontMetricsF fm_;
    std::array<double, 128> advance_{};
};

}  // namespace

// Only the rows are compared, because the block's width depends solely on whether whole rows are
// selected.
bool single_cell_selected(const TextTable& source) {
    // Without whole-row selection the block is one column wide (the current column).
    return source.selection_top == source.selection_bottom;
}

TextTable selection_grid(const TextTable& source) {
    int left = source.current_col, right = source.current_col;
    if (source.row_select) {
        left = std::min(source.fixed_cols, source.col_count - 1);
        right = source.col_count - 1;
    }
    // Either selection end may be the larger. For example, top 5, bottom 3 and current column 2
    // without row selection give rows 3..5 of column 2, which becomes a grid of 2 columns by 4
    // rows.
    const int top = std::clamp(std::min(source.selection_top, source.selection_bottom), 0,
                               std::max(0, source.row_count - 1));
    const int bottom = std::clamp(std::max(source.selection_top, source.selection_bottom), 0,
                                  std::max(0, source.row_count - 1));
    left = std::clamp(left, 0, std::max(0, source.col_count - 1));
    right = std::clamp(right, left, std::max(0, source.col_count - 1));

    TextTable g;
    // The bounds are clamped before this check, so an empty source yields an empty grid with zero
    // counts.
    if (source.col_count == 0 || source.row_count == 0) return g;
    g.col_count = right - left + 2;
    g.row_count = bottom - top + 2;
    g.fixed_cols = 1;
    g.fixed_rows = 1;
    g.cells.assign(static_cast<std::size_t>(g.col_count) * static_cast<std::size_t>(g.row_count),
                   std::string());
    auto at = [&g](int c, int r) -> std::string& {
        return g.cells[static_cast<std::size_t>(r) * static_cast<std::size_t>(g.col_count) +
                       static_cast<std::size_t>(c)];
    };
    at(0, 0) = source.cell(0, 0);
    for (int c = left; c <= right; ++c) at(c - left + 1, 0) = source.cell(c, 0);
    for (int r = top; r <= bottom; ++r) {
        at(0, r - top + 1) = source.cell(0, r);
        for (int c = left; c <= right; ++c) at(c - left + 1, r - top + 1) = source.cell(c, r);
    }
    // Column settings are copied only for the selected columns, not for the heading column 0.
    for (int c = left; c <= right; ++c)
        if (c < static_cast<int>(source.columns.size())) g.columns.push_back(source.columns[c]);
    return g;
}

// An end of 2500 with a page height of 1000 gives 2500/1000+1 = 3 pages. A page height of zero or
// less counts as one page.
int page_count(int end, int page_height) {
    if (page_height <= 0) return 1;
    return end / page_height + 1;
}

TableReport::TableReport(const TextTable* grid, ReportOptions options)
    : grid_(grid), options_(std::move(options)), family_(installed_font_family("ARIAL")) {}

int TableReport::table_font_size() const {
    int size = 10;
    // Unparsable size text falls back to 10 points.
    if (!lib::text_to_int(options_.font_size_text, size)) size = 10;
    return size;
}

int TableReport::table_left() const {
    return trunc_int(u_ * 0.5);
}

void TableReport::set_device(const QPaintDevice& device, double units_per_cm, int page_width) {
    u_ = units_per_cm;
    page_width_ = page_width;

    const QFontMetrics title_fm(report_font(family_, 20), &device);
    title_y_ = trunc_int(u_ * 0.25);
    title_x_ = (page_width_ - title_fm.horizontalAdvance(options_.title)) / 2;
    // The title starts 0.25 cm from the top, followed by its line height and a further 0.25 cm
    // gap. Each header line takes one 12-point line, and the table begins 0.25 cm below them.
    int y = trunc_int(title_y_ + title_fm.height() + u_ * 0.25);

    const QFontMetrics header_fm(report_font(family_, 12), &device);
    header_y_.clear();
    for (int i = 0; i < options_.header_lines.size(); ++i) {
        header_y_.push_back(y);
        y += header_fm.height();
    }
    table_top_ = trunc_int(y + u_ * 0.25);

    widths_.clear();
    row_height_ = 0;
    widest_ = 0;
    if (grid_ == nullptr) return;
    const QFont table_font = report_font(family_, table_font_size());
    const QFontMetrics fm(table_font, &device);
    // The width limit is given in centimetres. For example, "3" with 100 units per cm caps each
    // column at 300 units.
    widest_ = trunc_int(lib::text_to_real(options_.cell_width_text) * u_);
    row_height_ = trunc_int(fm.height() + u_ * 0.1 + 1);
    const int cols = std::min(grid_->col_count, max_columns);
    const CellMeasure measure(table_font, device);
    // Each column is at least as wide as this placeholder, even when all its cells are shorter.
    const double start = fm.horizontalAdvance(QStringLiteral(" ##### "));
    widths_.assign(static_cast<std::size_t>(std::max(0, cols)), 0);
    for (int c = 0; c < cols; ++c) {
        double w = start;
        // Once a column reaches the widest cell nothing further can change it.
        for (int r = 0; r < grid_->row_count && w < widest_; ++r)
            w = std::max(w, measure.width(grid_->cell(c, r)));
        widths_[static_cast<std::size_t>(c)] = std::min(static_cast<int>(std::ceil(w)), widest_);
    }
}

// The table's rows, followed by a 0.25 cm bottom margin. For example, a top of 200, 50 rows of 30
// and 100 units per cm give 200 + 1500 + 25 = 1725.
int TableReport::end() const {
    if (grid_ == nullptr) return table_top_;
    return trunc_int(table_top_ + static_cast<double>(grid_->row_count) * row_height_ + u_ * 0.25);
}

int TableReport::draw(QPainter& p, int page_offset, int band_height) const {
    p.save();
    const int band_top = page_offset;
    const long long band_bottom = static_cast<long long>(page_offset) + band_height;

    const QFont title_font = report_font(family_, 20);
    p.setFont(title_font);
    p.setPen(Qt::black);
    {
        const QFontMetrics fm(title_font, p.device());
        // Positions are report-wide, so `page_offset` is subtracted. The ascent is added because
        // `drawText` at a point places the baseline there.
        if (title_y_ < band_bottom && title_y_ + fm.height() > band_top)
            p.drawText(QPoint(title_x_, title_y_ - page_offset + fm.ascent()), options_.title);
    }
    const QFont header_font = report_font(family_, 12);
    p.setFont(header_font);
    {
        const QFontMetrics fm(header_font, p.device());
        for (std::size_t i = 0; i < header_y_.size(); ++i)
            if (header_y_[i] < band_bottom && header_y_[i] + fm.height() > band_top)
                p.drawText(QPoint(table_left(), header_y_[i] - page_offset + fm.ascent()),
                           options_.header_lines[static_cast<int>(i)]);
    }
    // Without a table, only the title and header lines are drawn, and the report ends at
    // `table_top_`.
    if (grid_ == nullptr || row_height_ <= 0) {
        p.restore();
        return end();
    }

    QPen pen(Qt::black);
    pen.setWidth(trunc_int(u_ * 0.01 + 1));
    pen.setJoinStyle(Qt::MiterJoin);
    const QFont table_font = report_font(family_, table_font_size());
    p.setFont(table_font);
    const QFontMetrics fm(table_font, p.device());
    const int h = row_height_;
    const int margin = trunc_int(0.05 * u_);
    const QColor fixed_fill(224, 224, 224);
    int align = Qt::AlignLeft;
    if (options_.body_alignment == 1) align = Qt::AlignRight;
    if (options_.body_alignment == 2) align = Qt::AlignHCenter;

    // Only the rows that meet the band (one row above it: its frame reaches one unit down).
    const long long first =
        std::max<long long>(0, (static_cast<long long>(band_top) - table_top_) / h - 1);
    // For example, band 1000..2000, table top 200 and row height 30 give rows (800/30)-1 = 25
    // through (1800/30)+1 = 61, clipped to the last row.
    const long long last =
        std::min<long long>(grid_->row_count - 1, (band_bottom - table_top_) / h + 1);
    const int cols = static_cast<int>(widths_.size());
    for (long long r = first; r <= last; ++r) {
        const int y = table_top_ + static_cast<int>(r) * h;
        const int yp = y - page_offset;
        int x = table_left();
        for (int c = 0; c < cols; ++c) {
            const int x1 = x + widths_[static_cast<std::size_t>(c)];
            const bool fixed = c < grid_->fixed_cols || r < grid_->fixed_rows;
            p.setPen(pen);
            p.setBrush(fixed ? fixed_fill : QColor(Qt::white));
            p.drawRect(QRect(x, yp, x1 - x, h));
            p.setBrush(Qt::NoBrush);
            p.setPen(Qt::black);
            const QString text = QString::fromStdString(grid_->cell(c, static_cast<int>(r)));
            if (fixed) {
                const int th = fm.height();
                // The box's top is set so that one text line sits vertically centred in the row,
                // while `AlignTop` keeps multi-line text from spilling upward.
                const QRect box(QPoint(trunc_int(x + 0.05 * u_), (yp + yp + h - th) / 2),
                                QPoint(trunc_int(x1 - 0.05 * u_) - 1, yp + h - 1));
                p.drawText(box, Qt::AlignHCenter | Qt::AlignTop,
                           fm.elidedText(text, Qt::ElideRight, box.width()));
            } else {
                const QRect box(QPoint(x + margin, yp + margin),
                                QPoint(trunc_int(x1 - 0.05 * u_) - 1, yp + h - margin - 1));
                // A trailing space is appended before eliding, which keeps right-aligned text off
                // the right border.
                p.drawText(box, align | Qt::AlignVCenter,
                           fm.elidedText(text + QLatin1Char(' '), Qt::ElideRight, box.width()));
            }
            x = x1;
        }
    }
    p.restore();
    return end();
}

}  // namespace output
