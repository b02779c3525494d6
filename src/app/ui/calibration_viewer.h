#pragma once
// The calibration viewer: gas by gas, the points of the working calibration as a log-log chart
// of area against concentration and as a table; dragging a point moves its area. It works on
// a copy; the calibration window takes it back only on "Применить".

#include <QDialog>
#include <string>

#include "calibration/etalon_storage.h"
#include "lib/heavy_vector.h"

class GazOptions;
class QLabel;
class QPushButton;
class QTabBar;
class QTableWidget;

namespace etal_chart {
// The first decade of 1e-7 .. 1e6 above the largest value; 1e6 when none is.
double axis_top(double largest);
constexpr double axis_bottom = 1e-5;
// Value to pixel between p0 and p1 on a log scale; nothing for values or bounds not above 0.
bool to_pixel(double v, double low, double high, int p0, int p1, int& pixel);
double to_value(int pixel, double low, double high, int p0, int p1);
constexpr int max_drawn_lines = 16;
}  // namespace etal_chart

class TEtalVisForm : public QDialog {
    Q_OBJECT

public:
    // `d`: the working degassing coefficient (areas are shown divided by it).
    TEtalVisForm(const GazOptions& gases, const lib::heavy_vector<GazEtalLine>& lines, double d,
                 std::string settings_file, QWidget* parent = nullptr);
    ~TEtalVisForm() override;

    const lib::heavy_vector<GazEtalLine>& lines() const { return lines_; }
    int shown_gas() const;
    void show_gas(int g);

    // The chart's plotting area inside PaintBox and the pixel of a line's point (false when it
    // is not drawn).
    QRect plot_area() const;
    bool point_pixel(int line, QPoint& at) const;
    // The three steps of dragging, in PaintBox coordinates.
    void press(QPoint at);
    void move_to(QPoint at);
    void release();

    QTabBar* TabControl1;
    QLabel* Label3;
    QWidget* PaintBox;
    QTableWidget* Grid;
    QPushButton* btnApply;
    QPushButton* btnCancel;

    void paint_chart(QPainter& p) const;

private:
    void fill_table();
    double shown_area(int line, int g) const;
    double x_top() const;
    double y_top() const;

    const GazOptions& gases_;
    lib::heavy_vector<GazEtalLine> lines_;
    double d_;
    std::string settings_file_;
    int selected_ = -1;
};
