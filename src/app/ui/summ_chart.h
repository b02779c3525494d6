#pragma once
// The total-gas chart of the main window: the time spans (ComboBox1), the plot board's paint
// box (pbSummChart) over the total-gas history of the last three days, and its vertical
// scroll bar (sbarVert). The chart follows the newest reading while the operator has not
// scrolled away; the operator edits the curve's bounds in place and marks readings by
// clicking. The layout (bounds, colour, width) is kept in the settings file under "planshet".
//
// Main thread only: the history it shows is touched only by the main thread.

#include <QWidget>
#include <boost/signals2/connection.hpp>
#include <memory>

#include "display/draw/planshet.h"

class Configuration;
class QComboBox;
class QLineEdit;
class QScrollBar;
class SummHistory;
class SummChart;

namespace app {
class Station;
}

// The paint box: paints the board, passes clicks on.
class SummPaintBox : public QWidget {
    Q_OBJECT
public:
    explicit SummPaintBox(SummChart& chart, QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    SummChart& chart_;
    bool after_double_ = false;  // the release that ends a double click is no click of its own
};

class SummChart : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* layout_prefix = "planshet";
    static constexpr const char* column_name = "планшет";
    static constexpr const char* curve_caption = "Суммарный газ";
    static constexpr const char* curve_key = "summ";
    static constexpr const char* empty_text = "Нет показаний газосумматора";
    // The spans of ComboBox1, seconds per centimetre of screen.
    static constexpr int spans_s[] = {10,  30,   60,   180,  300,  600,
                                      900, 1200, 1800, 3600, 7200, 10800};

    // Builds the controls, the board and its curve from the configuration and the stored
    // layout, and selects the stored span.
    SummChart(Configuration& config, SummHistory& history, QWidget* parent = nullptr);
    ~SummChart() override;

    // --- commands ---
    void ComboBox1Change();
    void SyncSummScroll();
    void PaintSummChart();
    void pbSummChartClick(int x, int y);
    void pbSummChartDblClick(int x, int y);
    void sbarVertScroll(int position);

    // Every tick: the scroll bar follows the history, the box repaints when what it shows
    // changed.
    void tick();
    // The layout into the settings file (at exit and before the settings dialog).
    void save_layout();
    // After the settings dialog: the chart's curve takes the chromatogram curve's colour and
    // width (written to the layout's section, then read back).
    void take_curve_style();
    // At exit: the span for the next start.
    void store_span();

    lib::graphics::Planshet& board() { return board_; }
    lib::graphics::GraphicsColumn& column() { return *column_; }
    double scroll_offset() const { return scroll_offset_; }
    double span_days() const { return span_days_; }
    // The editor of a bound, once one was opened.
    QLineEdit* bound_editor() const;

    QComboBox* ComboBox1;
    SummPaintBox* pbSummChart;
    QScrollBar* sbarVert;

private:
    class Editor;
    friend class SummPaintBox;
    void paint_box(QPainter& p);

    Configuration& config_;
    SummHistory& history_;
    lib::graphics::Planshet board_;
    std::shared_ptr<lib::graphics::GraphicsColumn> column_;
    std::unique_ptr<Editor> editor_;
    double span_days_ = 10.0 / 86400;
    double scroll_offset_ = 0;
    // What the box showed last: repainting the same picture every tick is wasted work.
    struct Shown {
        std::size_t points = 0;
        double newest = 0;
        int position = 0;
        bool operator==(const Shown&) const = default;
    } shown_;
    boost::signals2::scoped_connection repaint_;
};
