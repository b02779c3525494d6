/*
 * Shows a calibration one gas at a time, as a log-log chart of area against concentration and as a
 * table, and lets the user drag a point up or down to change its stored area. Edits go to the
 * dialog's own lines_ member, which was initialised from the lines passed in and is returned by
 * lines(); Apply and Cancel only accept or reject. ChartBox forwards painting, presses, moves and
 * releases to the form. The form picks the nearest drawn point, rewrites its area from the
 * pointer's height, and refills the table on release. Only the first max_drawn_lines lines are
 * drawn or draggable, while the table lists all of them.
 */
#include "app/ui/calibration_viewer.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTabBar>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

#include "lib/numstr.h"
#include "processing/gaz_options.h"
#include "settings/form_placement.h"
#include "settings/ini_file.h"

namespace etal_chart {

double axis_top(double largest) {
    for (int e = -7; e <= 6; ++e)
        if (std::pow(10.0, e) > largest) return std::pow(10.0, e);
    return 1e6;
}

bool to_pixel(double v, double low, double high, int p0, int p1, int& pixel) {
    // The negated comparisons also reject NaN; equal bounds are refused because they would divide
    // by zero below.
    if (!(v > 0) || !(low > 0) || !(high > 0) || high == low) return false;
    // Linear in log10, truncated toward zero. With low 1e-5, high 10, p0 60 and p1 660, the span
    // is 6 decades, so v=1 (5 decades up) gives 60 + 5*600/6 = 560.
    pixel = static_cast<int>(p0 + (std::log10(v) - std::log10(low)) * (p1 - p0) /
                                      (std::log10(high) - std::log10(low)));
    return true;
}

double to_value(int pixel, double low, double high, int p0, int p1) {
    // The inverse of to_pixel; a zero-width span returns `low` instead of dividing by zero.
    if (p1 == p0) return low;
    return std::pow(10.0, std::log10(low) + static_cast<double>(pixel - p0) *
                                                (std::log10(high) - std::log10(low)) / (p1 - p0));
}

}  // namespace etal_chart

namespace {

// Holds no chart state. Qt delivers mouse moves only while a button is held, because tracking is
// not enabled, so move_to runs only during a drag. Positions arrive in this widget's coordinates,
// which are the ones plot_area uses.
class ChartBox : public QWidget {
public:
    explicit ChartBox(TEtalVisForm& form) : QWidget(&form), form_(form) {
        setObjectName("PaintBox");
        setAccessibleName(QStringLiteral("Зависимость площади от концентрации"));
        setMinimumSize(420, 300);
        setAutoFillBackground(true);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        form_.paint_chart(p);
    }
    void mousePressEvent(QMouseEvent* e) override { form_.press(e->position().toPoint()); }
    void mouseMoveEvent(QMouseEvent* e) override { form_.move_to(e->position().toPoint()); }
    void mouseReleaseEvent(QMouseEvent*) override { form_.release(); }

private:
    TEtalVisForm& form_;
};

constexpr const char* placement_section = "EtalVisForm";

}  // namespace

TEtalVisForm::TEtalVisForm(const GazOptions& gases, const lib::heavy_vector<GazEtalLine>& lines,
                           double d, std::string settings_file, QWidget* parent)
    : QDialog(parent),
      gases_(gases),
      lines_(lines),
      d_(d),
      settings_file_(std::move(settings_file)) {
    setObjectName("EtalVisForm");
    setWindowTitle(QStringLiteral("  Просмотр коэффицентов калибровки"));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    resize(720, 600);
    auto* v = new QVBoxLayout(this);
    TabControl1 = new QTabBar(this);
    TabControl1->setObjectName("TabControl1");
    TabControl1->setAccessibleName(QStringLiteral("Газы"));
    // One tab per gas; a tab's index is the gas index used by every lookup below.
    for (const Gaz& g : gases_.gases) TabControl1->addTab(QString::fromStdString(g.short_name));
    v->addWidget(TabControl1);
    Label3 = new QLabel(this);
    Label3->setObjectName("Label3");
    QFont big(QStringLiteral("Arial"));
    big.setPixelSize(25);
    Label3->setFont(big);
    v->addWidget(Label3);
    v->addWidget(new QLabel(QStringLiteral("Зависимость площади от концентрации:"), this));
    PaintBox = new ChartBox(*this);
    v->addWidget(PaintBox, 1);
    v->addWidget(new QLabel(QStringLiteral("Коэффициенты калибровки:"), this));
    // Four rows (number, concentration, area, coefficient), with a title column plus one column
    // per line.
    Grid = new QTableWidget(4, lines_.count() + 1, this);
    Grid->setObjectName("Grid");
    Grid->setAccessibleName(QStringLiteral("Коэффициенты калибровки"));
    Grid->horizontalHeader()->hide();
    Grid->verticalHeader()->hide();
    Grid->verticalHeader()->setDefaultSectionSize(22);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Holds the four 22-pixel rows and the frame, so the table does not take height from the
    // chart.
    Grid->setFixedHeight(4 * 22 + 2 * Grid->frameWidth() + 18);
    v->addWidget(Grid);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnApply = new QPushButton(QStringLiteral("Применить"), this);
    btnApply->setObjectName("btnApply");
    btnCancel = new QPushButton(QStringLiteral("Отменить"), this);
    btnCancel->setObjectName("btnCancel");
    buttons->addWidget(btnApply);
    buttons->addWidget(btnCancel);
    v->addLayout(buttons);
    connect(btnApply, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Switching tabs redraws everything for the new gas.
    connect(TabControl1, &QTabBar::currentChanged, this, [this](int g) { show_gas(g); });

    if (!settings_file_.empty()) {
        lib::IniFile ini(settings_file_);
        lib::FormPlacement p{x(), y(), width(), height(), 0};
        lib::restore_form_placement(p, placement_section, ini);
        // A stored placement is applied only when it has a positive size; otherwise the default
        // size set above stays.
        if (p.width > 0 && p.height > 0) setGeometry(p.left, p.top, p.width, p.height);
    }
    // With no gases the index is -1, and show_gas shows an empty name and a chart with no points.
    show_gas(TabControl1->currentIndex());
}

TEtalVisForm::~TEtalVisForm() {
    if (settings_file_.empty()) return;
    lib::IniFile ini(settings_file_);
    const QRect g = geometry();
    // QRect's right() and bottom() are one less than left+width and top+height, hence the +1 for
    // the rectangle's far edges.
    lib::save_form_placement(
        lib::FormPlacement::from_rect(g.left(), g.top(), g.right() + 1, g.bottom() + 1,
                                      lib::WindowState::normal),
        placement_section, ini);
}

int TEtalVisForm::shown_gas() const {
    return TabControl1->currentIndex();
}

void TEtalVisForm::show_gas(int g) {
    // When called from outside, setting the tab emits currentChanged, which calls show_gas again
    // with this same index; this check ends that nested call.
    if (g != TabControl1->currentIndex()) TabControl1->setCurrentIndex(g);
    // A selection never carries over to another gas.
    selected_ = -1;
    const std::string name = g >= 0 && g < gases_.count() ? gases_.gas(g).short_name : "";
    Label3->setText(QString::fromStdString("Газ - \"" + name + "\""));
    fill_table();
    PaintBox->update();
}

double TEtalVisForm::shown_area(int line, int g) const {
    const GazEtalLine& l = lines_[static_cast<std::size_t>(line)];
    if (g < 0 || static_cast<std::size_t>(g) >= l.points.size()) return 0;
    // Areas are shown divided by the degassing coefficient; a stored area of 500 with d_ 2 shows
    // as 250.
    return l.points[static_cast<std::size_t>(g)].area / d_;
}

void TEtalVisForm::fill_table() {
    const int g = shown_gas();
    const QStringList titles{QStringLiteral(" № "), QStringLiteral(" Конц.,% "),
                             QStringLiteral(" Площ. "), QStringLiteral(" Коэф. ")};
    for (int r = 0; r < 4; ++r) Grid->setItem(r, 0, new QTableWidgetItem(titles[r]));
    for (int k = 0; k < lines_.count(); ++k) {
        const GazEtalLine& l = lines_[static_cast<std::size_t>(k)];
        // A line without this gas shows concentration 0.
        const double c = g >= 0 && static_cast<std::size_t>(g) < l.points.size()
                             ? l.points[static_cast<std::size_t>(g)].concentration
                             : 0.0;
        const double a = shown_area(k, g);
        auto cell = [&](int r, const std::string& t) {
            Grid->setItem(r, k + 1, new QTableWidgetItem(QString::fromStdString(t)));
        };
        cell(0, std::to_string(k + 1));
        cell(1, lib::real_to_text(c, 6));
        cell(2, lib::real_to_text(a, 6));
        // The coefficient is shown area over concentration: area 250 at 5 % gives 50. It shows
        // dashes when the area is zero.
        cell(3, a == 0 ? std::string("-------") : lib::real_to_text(a / c, 6));
    }
    Grid->resizeColumnsToContents();
}

QRect TEtalVisForm::plot_area() const {
    // Margins leave 60 pixels on the left for area labels and 36 below for concentration labels.
    return QRect(QPoint(60, 12), QPoint(PaintBox->width() - 16, PaintBox->height() - 36));
}

double TEtalVisForm::x_top() const {
    double largest = 0;
    const int g = shown_gas();
    // The axis is scaled only over the lines that are drawn, so values from later lines cannot
    // stretch it.
    for (int k = 0; k < std::min(lines_.count(), etal_chart::max_drawn_lines); ++k) {
        const auto& pts = lines_[static_cast<std::size_t>(k)].points;
        if (g >= 0 && static_cast<std::size_t>(g) < pts.size())
            largest = std::max(largest, pts[static_cast<std::size_t>(g)].concentration);
    }
    return etal_chart::axis_top(largest);
}

double TEtalVisForm::y_top() const {
    double largest = 0;
    for (int k = 0; k < std::min(lines_.count(), etal_chart::max_drawn_lines); ++k)
        largest = std::max(largest, shown_area(k, shown_gas()));
    return etal_chart::axis_top(largest);
}

// Concentration maps left to right. Shown area maps from the bottom edge to the top edge, so
// larger areas sit higher. The result is false beyond the drawn lines, for a missing gas, or for a
// zero or negative value, which the log scale cannot place.
bool TEtalVisForm::point_pixel(int line, QPoint& at) const {
    const int g = shown_gas();
    if (line < 0 || line >= std::min(lines_.count(), etal_chart::max_drawn_lines)) return false;
    const auto& pts = lines_[static_cast<std::size_t>(line)].points;
    if (g < 0 || static_cast<std::size_t>(g) >= pts.size()) return false;
    const QRect r = plot_area();
    int x = 0, y = 0;
    if (!etal_chart::to_pixel(pts[static_cast<std::size_t>(g)].concentration,
                              etal_chart::axis_bottom, x_top(), r.left(), r.right(), x) ||
        !etal_chart::to_pixel(shown_area(line, g), etal_chart::axis_bottom, y_top(), r.bottom(),
                              r.top(), y))
        return false;
    at = QPoint(x, y);
    return true;
}

void TEtalVisForm::paint_chart(QPainter& p) const {
    const QRect r = plot_area();
    p.fillRect(PaintBox->rect(), Qt::white);
    const double xt = x_top(), yt = y_top();
    const QFontMetrics fm(p.font());
    // Grid lines at 1..9 of every decade, labelled at the decades.
    auto grid = [&](double top, bool vertical) {
        // The 0.999 and 1.0001 tolerances absorb floating drift from repeated multiplication by
        // ten, so a line lying on `top` is neither skipped nor doubled.
        for (double decade = etal_chart::axis_bottom; decade < top * 0.999; decade *= 10)
            for (int m = 1; m <= 9; ++m) {
                int px = 0;
                const double v = decade * m;
                if (v > top * 1.0001) break;
                // Only the first mark of each decade gets the darker pen and a value label.
                const bool label = m == 1;
                p.setPen(label ? QColor(150, 150, 150) : QColor(225, 225, 225));
                if (vertical && etal_chart::to_pixel(v, etal_chart::axis_bottom, top, r.left(),
                                                     r.right(), px)) {
                    p.drawLine(px, r.top(), px, r.bottom());
                    if (label) {
                        p.setPen(Qt::black);
                        p.drawText(px - 20, r.bottom() + fm.height(), QString::number(v));
                    }
                } else if (!vertical && etal_chart::to_pixel(v, etal_chart::axis_bottom, top,
                                                             r.bottom(), r.top(), px)) {
                    p.drawLine(r.left(), px, r.right(), px);
                    if (label) {
                        p.setPen(Qt::black);
                        p.drawText(2, px + fm.ascent() / 2, QString::number(v));
                    }
                }
            }
    };
    grid(xt, true);
    grid(yt, false);
    p.setPen(Qt::black);
    p.drawRect(r);
    p.drawText(r.right() - fm.horizontalAdvance("Конц."), r.bottom() + 2 * fm.height(),
               QStringLiteral("Конц."));
    p.drawText(2, r.top() - 2 + fm.ascent() / 2, QStringLiteral("Площ."));
    // Consecutive lines' points joined, each with its mark.
    p.setRenderHint(QPainter::Antialiasing);
    QPoint previous;
    bool have_previous = false;
    for (int k = 0; k < std::min(lines_.count(), etal_chart::max_drawn_lines); ++k) {
        QPoint at;
        // A point that cannot be drawn breaks the polyline, so no segment bridges the gap.
        if (!point_pixel(k, at)) {
            have_previous = false;
            continue;
        }
        if (have_previous) {
            p.setPen(QPen(Qt::blue, 2));
            p.drawLine(previous, at);
        }
        p.setPen(QPen(Qt::red, 2));
        p.setBrush(k == selected_ ? Qt::red : Qt::yellow);
        p.drawEllipse(at, 5, 5);
        previous = at;
        have_previous = true;
    }
}

// Picks the drawn point nearest by squared pixel distance, with no maximum radius: any press
// selects a point whenever at least one is drawn.
void TEtalVisForm::press(QPoint at) {
    selected_ = -1;
    long best = std::numeric_limits<long>::max();
    for (int k = 0; k < std::min(lines_.count(), etal_chart::max_drawn_lines); ++k) {
        QPoint p;
        if (!point_pixel(k, p)) continue;
        const long dx = p.x() - at.x(), dy = p.y() - at.y();
        if (dx * dx + dy * dy < best) {
            best = dx * dx + dy * dy;
            selected_ = k;
        }
    }
    PaintBox->update();
}

void TEtalVisForm::move_to(QPoint at) {
    if (selected_ < 0) return;
    const int g = shown_gas();
    auto& pts = lines_[static_cast<std::size_t>(selected_)].points;
    if (g < 0 || static_cast<std::size_t>(g) >= pts.size()) return;
    const QRect r = plot_area();
    // Only the pointer's height is used, so dragging changes the area and never the concentration.
    const double shown =
        etal_chart::to_value(at.y(), etal_chart::axis_bottom, y_top(), r.bottom(), r.top());
    // Multiplied by d_ to undo the division in shown_area: a shown 250 with d_ 2 stores 500.
    pts[static_cast<std::size_t>(g)].area = shown * d_;
    PaintBox->update();
}

void TEtalVisForm::release() {
    selected_ = -1;
    // The table is refilled only here, so it keeps the old area until the drag ends.
    fill_table();
    PaintBox->update();
}
