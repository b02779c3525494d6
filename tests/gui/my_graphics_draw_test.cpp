#include "display/draw/my_graphics_draw.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPdfWriter>
#include <QPicture>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "app/ui/chromatogram_box.h"
#include "gui_app.h"
#include "lib/lock.h"
#include "processing/calculation.h"
#include "processing/gaz_options.h"
#include "processing/sample_source.h"
#include "settings/configuration.h"
#include "support/calculated_view.h"
#include "support/synthetic_chromatogram.h"

namespace {

constexpr lib::color_t blue = 16711680;  // 0x00BBGGRR
const QRgb white_rgb = qRgb(255, 255, 255);

class ViewDrawTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ensure_gui_app(); }
    void SetUp() override {
        image.fill(Qt::white);
        settings.curve_colour[0] = blue;
        view.set_capacity(960);  // 120 s at 8 points per second
    }
    // Channel 0's separated values of points 0 .. n-1 from f.
    template <class F>
    void fill(int n, F f) {
        for (int i = 0; i < n; ++i) {
            CurvePoint p;
            p.second[0] = f(i);
            view.add_point(p);
        }
    }
    void draw(bool fill_peaks = false) {
        QPainter p(&image);
        painter.draw(view, p, area, settings, fill_peaks, false, false);
    }
    QRgb pixel(int x, int y) const { return image.pixel(x, y); }
    bool is_blue(int x, int y) const { return pixel(x, y) == qRgb(0, 0, 255); }

    QImage image{820, 560, QImage::Format_RGB32};
    QRect area{10, 20, 800, 520};  // the view lies inside the image, off its corner
    MyGraphics view;
    MyGraphicsPainter painter;
    ViewDrawSettings settings;
};

TEST_F(ViewDrawTest, CurveLiesWhereTheMappingSays) {
    // A step: 1.5 mV, then 3 mV; the automatic bound becomes 4.
    fill(960, [](int i) { return i < 400 ? 1.5 : 3.0; });
    draw();
    EXPECT_EQ(view.upper_in_effect(), 4.0);
    const PlotRect& r = view.plot_rect();
    EXPECT_GT(r.left, area.left());
    EXPECT_LT(r.bottom, area.bottom());
    EXPECT_EQ(view.x_of(0, 960), r.left);
    EXPECT_EQ(view.x_of(960, 960), r.right);

    for (int i : {50, 200, 350, 500, 700, 900}) {
        const int x = view.x_of(i, 960);
        const int y = view.y_of(i < 400 ? 1.5 : 3.0, 4.0, 0.0);
        EXPECT_TRUE(is_blue(x, y)) << "point " << i << " at " << x << "," << y;
        EXPECT_FALSE(is_blue(x, y - 3)) << i;
        EXPECT_FALSE(is_blue(x, y + 3)) << i;
    }
    // The step itself is a vertical run between the two levels.
    const int xs = view.x_of(400, 960);
    for (int y = view.y_of(3.0, 4, 0) + 1; y < view.y_of(1.5, 4, 0); ++y)
        EXPECT_TRUE(is_blue(xs, y) || is_blue(view.x_of(399, 960), y)) << y;
}

TEST_F(ViewDrawTest, ValuesAboveTheBoundStayOnTheTopEdge) {
    view.set_range(0, 10);
    fill(600, [](int i) { return i >= 300 && i < 320 ? 50.0 : 2.0; });
    draw();
    EXPECT_EQ(view.upper_in_effect(), 10.0);
    const int x = view.x_of(310, 960);
    EXPECT_TRUE(is_blue(x, area.top())) << "drawn at the outer top edge";
    for (int xx = area.left(); xx <= area.right(); ++xx)
        ASSERT_FALSE(is_blue(xx, area.top() - 1)) << "nothing above the drawing rectangle";
    // Points beyond the ones held draw nothing: the curve ends at point 599.
    const int y2 = view.y_of(2.0, 10, 0);
    EXPECT_TRUE(is_blue(view.x_of(599, 960), y2));
    EXPECT_FALSE(is_blue(view.x_of(700, 960), y2));
}

TEST_F(ViewDrawTest, NoPointsGiveTheDefaultBoundAndNoCurve) {
    draw();
    EXPECT_EQ(view.upper_in_effect(), 1.0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ASSERT_FALSE(is_blue(x, y));
    // The axes are there: the left one is a solid black column.
    const PlotRect& r = view.plot_rect();
    EXPECT_EQ(pixel(r.left, (r.top + r.bottom) / 2), qRgb(0, 0, 0));
}

// The results legend: the derived records (the total and the relative values), the first in
// the text colour, the others in their own colours.
TEST_F(ViewDrawTest, LegendListsTheDerivedRecords) {
    Configuration config;
    GazOptions gases;
    lib::lock_object lock;
    VectorSamples samples{VectorSamples::Points(2000, {2.0, 2.0})};
    Calculation calc{samples, gases, config, lock};
    calc.concentration_function = [](int g, double, LogBase*) { return g + 1.0; };
    calc.calculate(0, true);
    ASSERT_EQ(calc.results().size(), 13u);
    fill(960, [](int) { return 2.0; });
    view.update_marks(&calc, gases, 8);
    settings.gas_count = gases.count();
    draw();

    std::vector<const CalculatedGaz*> derived;
    for (const CalculatedGaz& g : calc.results())
        if (g.derived) derived.push_back(&g);
    ASSERT_EQ(derived.size(), 7u);

    QFont font(installed_font_family(settings.font_name));
    font.setPointSize(settings.font_size + 1);
    const QFontMetrics fm(font, &image);
    const int th = fm.height();
    const int u =
        QFontMetrics(QFont(installed_font_family(settings.font_name), settings.font_size), &image)
            .height() /
        3;
    int widest = 0;
    for (const CalculatedGaz* g : derived)
        widest = std::max(widest, fm.horizontalAdvance(QString::fromStdString(g->text)));
    const PlotRect& r = view.plot_rect();
    const int right = r.right - u, top = r.top + 2 * u;
    const int bottom = (th + 2) * 7 + top + th, left = right - widest - th;
    // The box's frame: seven lines fit it.
    EXPECT_EQ(pixel(right - 2, bottom - 1), qRgb(0, 0, 0));
    EXPECT_EQ(pixel(right - 2, top), qRgb(0, 0, 0));
    EXPECT_EQ(pixel(left + 1, bottom - 1), qRgb(0, 0, 0));

    // Each line's ink, the darkest pixel of its band, has the hue of the line's colour
    // (text is smoothed, so it is a blend of that colour with the white background).
    for (std::size_t i = 0; i < derived.size(); ++i) {
        const lib::color_t want = i == 0 ? 0 : derived[i]->colour;
        const int y0 = top + th / 2 + static_cast<int>(i) * (th + 2);
        int best = 0;
        QRgb ink = white_rgb;
        for (int y = y0; y < y0 + th; ++y)
            for (int x = left + 1; x < right - 1; ++x) {
                const QRgb p = pixel(x, y);
                const int d = 3 * 255 - qRed(p) - qGreen(p) - qBlue(p);
                if (d > best) best = d, ink = p;
            }
        ASSERT_GT(best, 150) << "line " << i << " has ink";
        const int e[3] = {255 - lib::color_r(want), 255 - lib::color_g(want),
                          255 - lib::color_b(want)};
        const int d[3] = {255 - qRed(ink), 255 - qGreen(ink), 255 - qBlue(ink)};
        const double a = static_cast<double>(*std::max_element(d, d + 3)) /
                         std::max(1, *std::max_element(e, e + 3));
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(d[k], a * e[k], 40) << "line " << i << " component " << k;
    }
}

// A peak inside a gas window: with fill_peaks the area above the chord is hatched in the gas
// colour over the background; below the chord nothing is.
TEST_F(ViewDrawTest, PeakAreaIsHatchedAboveTheChord) {
    fill(960, [](int i) {
        const double t = (i - 120) / 10.0;
        return 0.5 + 3.0 * std::exp(-t * t / 2);
    });
    GazArea m;
    m.colour = 255;  // red
    m.working_start = m.start = 80;
    m.working_end = m.end = 160;
    m.short_name = "C1";
    m.value_text = " 1,5% ";
    m.peak_value = 3.5;
    m.has_result = true;
    view.marks().push_back(m);
    draw(true);

    const int x = view.x_of(120, 960) + 1;
    const int top = view.y_of(3.5, 4, 0), chord = view.y_of(0.5, 4, 0);
    int red = 0, background = 0;
    for (int y = top + 4; y < chord - 2; ++y) {
        if (pixel(x, y) == qRgb(255, 0, 0)) ++red;
        if (pixel(x, y) == white_rgb) ++background;
    }
    EXPECT_GT(red, 3);
    EXPECT_GT(background, 3);
    for (int y = chord + 3; y < view.plot_rect().bottom - 1; ++y)
        EXPECT_NE(pixel(x + 5, y), qRgb(255, 0, 0)) << y;

    // Without fill_peaks the inside of the peak stays clear.
    image.fill(Qt::white);
    draw(false);
    for (int y = top + 4; y < chord - 2; ++y) EXPECT_NE(pixel(x, y), qRgb(255, 0, 0)) << y;
}

// A printer page is drawn by the same code at the printer's resolution: the layout follows the
// device's font metrics, so the plot keeps its proportions.
TEST_F(ViewDrawTest, PrinterPageAtHighResolution) {
    fill(960, [](int i) { return i % 100 < 50 ? 1.0 : 2.0; });
    view.set_message("Нет связи");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("page.pdf");
    {
        QPdfWriter pdf(path);
        pdf.setResolution(600);
        QPainter p(&pdf);
        const QRect page(0, 0, pdf.width(), pdf.height());
        painter.draw(view, p, page, settings, true, true, false);
        const PlotRect& r = view.plot_rect();
        EXPECT_GT(r.right - r.left, page.width() * 8 / 10);
        EXPECT_GT(r.bottom - r.top, page.height() * 7 / 10);
        EXPECT_LT(r.bottom, page.bottom());
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(5).startsWith("%PDF"));
    EXPECT_GT(file.size(), 1000);
}

// A history picture: no value grid and no window boxes, the time grid only with the history
// scale (two points per second).
TEST_F(ViewDrawTest, ThumbnailGridAndWindows) {
    view.set_thumbnail(true);
    view.set_capacity(240);
    fill(240, [](int) { return 0.0; });
    GazArea m;
    m.colour = 255;
    m.working_start = m.start = 40;
    m.working_end = m.end = 60;
    m.value_text = " 1% ";
    m.has_result = true;
    view.marks().push_back(m);
    const auto count = [&](QRgb colour, int x0, int x1, int y0, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += pixel(x, y) == colour;
        return n;
    };
    const auto draw_thumbnail = [&](bool history_scale) {
        image.fill(Qt::white);
        QPainter p(&image);
        painter.draw(view, p, area, settings, false, false, history_scale);
    };
    draw_thumbnail(true);
    const PlotRect& r = view.plot_rect();
    const int mid = (r.top + r.bottom) / 2;
    const int x50 = view.x_of(2 * 50, 0);  // the time line of 50 s
    EXPECT_GT(count(qRgb(0, 0, 0), x50, x50 + 1, mid - 40, mid + 40), 10);
    EXPECT_EQ(count(qRgb(255, 0, 0), area.left(), area.right(), area.top(), area.bottom()), 0)
        << "no window boxes";
    // No value lines: a row between two time lines stays white across.
    const int gap = (view.x_of(2 * 50, 0) + view.x_of(2 * 55, 0)) / 2;
    EXPECT_EQ(count(qRgb(0, 0, 0), gap, gap + 1, r.top + 2, r.bottom - 40), 0);

    draw_thumbnail(false);
    EXPECT_EQ(count(qRgb(0, 0, 0), x50, x50 + 1, mid - 40, mid + 40), 0);
}

// While the calibration window is open the result labels and the legend make way for it.
TEST_F(ViewDrawTest, CalibrationWindowHidesLabelsAndLegend) {
    fill(960, [](int i) { return i >= 100 && i < 140 ? 2.0 : 0.1; });
    GazArea m;
    m.colour = 255;
    m.working_start = m.start = 90;
    m.working_end = m.end = 150;
    m.value_text = " 1,25% ";
    m.peak_value = 2.0;
    m.has_result = true;
    view.marks().push_back(m);
    std::vector<CalculatedGaz> records(3);
    records[1].derived = records[2].derived = true;
    records[1].text = "сумм_газ = 1,25%";
    records[2].text = "метан_отн = 100%";
    records[2].colour = 32768;  // green
    settings.legend_records = &records;
    const auto pixels = [&](auto pred) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) n += pred(pixel(x, y));
        return n;
    };
    const QRgb label_background = to_qcolor(tint(255, 210)).rgb();
    const auto greenish = [](QRgb p) {
        return qGreen(p) > qRed(p) + 40 && qGreen(p) > qBlue(p) + 40;
    };
    draw();
    EXPECT_GT(pixels([&](QRgb p) { return p == label_background; }), 20);
    EXPECT_GT(pixels(greenish), 5);

    settings.calibration_visible = true;
    image.fill(Qt::white);
    draw();
    EXPECT_EQ(pixels([&](QRgb p) { return p == label_background; }), 0);
    EXPECT_EQ(pixels(greenish), 0);
}

// The screen's paint box shows exactly what the same draw puts on an image.
TEST_F(ViewDrawTest, PaintBoxShowsTheSameDrawing) {
    fill(960, [](int i) { return 1.0 + (i % 200) / 100.0; });
    ChromatogramPaintBox box(view, [this] { return settings; });
    box.resize(640, 400);
    QImage shown(box.size(), QImage::Format_RGB32);
    box.render(&shown);

    QImage direct(box.size(), QImage::Format_RGB32);
    {
        QPainter p(&direct);
        MyGraphicsPainter().draw(view, p, direct.rect(), settings, true, false, false);
    }
    EXPECT_TRUE(shown == direct);
    EXPECT_EQ(box.objectName(), "PaintBox");
}

// A whole analysis as the station shows it: two channels, eight gases with results, hatched
// peaks and the results legend.
class StationViewDraw : public testing::Test, protected synth::CalculatedStation {
protected:
    static void SetUpTestSuite() { ensure_gui_app(); }
    void SetUp() override {
        synth::ChromatogramShape shape = two_channel_shape();
        const char* const names[] = {"C1", "C2", "C3", "C4i", "C4", "C5i", "C5", "C6"};
        const float windows[][2] = {{10, 14}, {14, 18}, {20, 25}, {26, 30},
                                    {31, 36}, {37, 42}, {43, 50}, {52, 64}};
        const lib::color_t colours[] = {255, 16711680, 32768, 8421376, 32896, 8388736, 16711935, 0};
        gases.gases.clear();
        for (int g = 0; g < 8; ++g) {
            const int channel = g == 2 || g == 5 || g == 6 ? 1 : 0;
            gases.gases.emplace_back(names[g], names[g], windows[g][0], windows[g][1], colours[g],
                                     channel);
            const double rt = (windows[g][0] + windows[g][1]) / 2;
            shape.peaks.push_back({rt, 80.0 - 8 * g, 0.3 + 0.08 * g, channel});
        }
        gases.reset_working_windows();
        fill(shape);
        settings = view_draw_settings(config);
        settings.gas_count = gases.count();
    }

    // What the painter puts on an image, as the screen's paint does.
    QImage on_image(MyGraphicsPainter& painter) {
        QImage image(size, QImage::Format_RGB32);
        QPainter p(&image);
        painter.draw(view, p, image.rect(), settings, true, false, false);
        return image;
    }
    // The same draw recorded and played back: every layer painted directly, nothing copied.
    QImage played_back() {
        QPicture picture;
        {
            QPainter p(&picture);
            MyGraphicsPainter().draw(view, p, QRect(QPoint(0, 0), size), settings, true, false,
                                     false);
        }
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::magenta);
        QPainter p(&image);
        p.drawPicture(0, 0, picture);
        return image;
    }
    static int differing_pixels(const QImage& a, const QImage& b) {
        int n = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
        return n;
    }

    ViewDrawSettings settings;
    QSize size{1280, 1024};
};

// The screen's painter keeps peaks, grid lines and texts between draws; what it shows is, pixel
// for pixel, the direct painting of the same view, and stays so when a peak or the range
// changes under it.
TEST_F(StationViewDraw, KeptLayersShowWhatDirectPaintingShows) {
    ASSERT_EQ(view.marks().size(), 8u);
    for (const GazArea& m : view.marks()) ASSERT_TRUE(m.has_result) << m.short_name;
    MyGraphicsPainter painter;
    const QImage first = on_image(painter);
    EXPECT_EQ(differing_pixels(first, played_back()), 0);
    EXPECT_EQ(differing_pixels(on_image(painter), first), 0) << "the second draw, from copies";

    // The top of C3 (channel 1) rises: its kept peak must not be shown.
    const GazArea c3 = view.marks()[2];
    for (int j = c3.working_start + 5; j < c3.working_end - 5; ++j)
        view.points()[static_cast<std::size_t>(j)].second[1] += 6;
    EXPECT_EQ(differing_pixels(on_image(painter), played_back()), 0) << "a peak changed";

    view.set_range(0, 60);
    view.background_colour = 0xE0FFFF;
    EXPECT_EQ(differing_pixels(on_image(painter), played_back()), 0) << "range and colour";
}

// The kept layers are written straight into the window's image; a repaint of part of the
// window must change its pixels inside that part only, and there show what a full draw shows.
TEST_F(StationViewDraw, RepaintOfARegionWritesInsideItOnly) {
    MyGraphicsPainter fresh;
    const QImage full = on_image(fresh);
    ChromatogramPaintBox box(view, [this] { return settings; });
    box.resize(size);
    // A strip through peaks, labels and names, and a box in the grid under the legend.
    const QRegion region = QRegion(300, 0, 90, size.height()) + QRegion(760, 120, 200, 300);
    for (int pass = 0; pass < 2; ++pass) {  // the second from the kept copies
        QImage shown(size, QImage::Format_RGB32);
        shown.fill(Qt::magenta);
        // The region's corner goes where it is on the widget: the pictures line up.
        box.render(&shown, region.boundingRect().topLeft(), region);
        int wrong_inside = 0, written_outside = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                if (region.contains(QPoint(x, y)))
                    wrong_inside += shown.pixel(x, y) != full.pixel(x, y);
                else
                    written_outside += shown.pixel(x, y) != QColor(Qt::magenta).rgb();
            }
        EXPECT_EQ(wrong_inside, 0) << "pass " << pass;
        EXPECT_EQ(written_outside, 0) << "pass " << pass;
    }
}

// Takes the texts a painter draws, with their positions and widths, as a printer's engine gets
// them.
class TextRecorder : public QPaintDevice {
public:
    struct Item {
        QPointF at;  // left end of the baseline
        qreal width;
        QString text;
    };
    explicit TextRecorder(QSize size) : size_(size) {}
    QPaintEngine* paintEngine() const override { return &engine_; }
    const std::vector<Item>& items() const { return engine_.items; }

private:
    struct Engine : QPaintEngine {
        std::vector<Item> items;
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        // The base class's polygon calls call each other: one must stop them.
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawTextItem(const QPointF& p, const QTextItem& t) override {
            items.push_back({p, t.width(), t.text()});
        }
        Type type() const override { return QPaintEngine::User; }
    };
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
            case PdmWidth:
                return size_.width();
            case PdmHeight:
                return size_.height();
            case PdmDepth:
                return 32;
            case PdmDevicePixelRatio:
                return 1;
            case PdmDevicePixelRatioScaled:
                return static_cast<int>(devicePixelRatioFScale());
            case PdmWidthMM:
                return size_.width() * 254 / 960;
            case PdmHeightMM:
                return size_.height() * 254 / 960;
            default:
                return 96;  // resolutions
        }
    }
    QSize size_;
    mutable Engine engine_;
};

// A long analysis on a fine time grid: the time labels that would run into each other are
// left out, the rest stand apart, and they still go the whole width.
TEST_F(StationViewDraw, CrowdedTimeLabelsStandApart) {
    settings.screen_seconds = 600;
    settings.grid_horizontal = 5;
    TextRecorder device(size);
    {
        QPainter p(&device);
        MyGraphicsPainter().draw(view, p, QRect(QPoint(0, 0), size), settings, true, false, false);
    }
    const PlotRect& pr = view.plot_rect();
    std::vector<TextRecorder::Item> labels;
    for (const TextRecorder::Item& t : device.items()) {
        bool number = false;
        t.text.toInt(&number);
        if (number && t.at.x() > pr.left && t.at.y() > pr.bottom && t.at.y() < pr.bottom + 40)
            labels.push_back(t);
    }
    std::sort(labels.begin(), labels.end(),
              [](const auto& a, const auto& b) { return a.at.x() < b.at.x(); });
    ASSERT_GE(labels.size(), 10u);
    EXPECT_LT(labels.size(), 600u / 5 - 1) << "some are left out";
    for (std::size_t i = 1; i < labels.size(); ++i)
        EXPECT_LE(labels[i - 1].at.x() + labels[i - 1].width, labels[i].at.x())
            << labels[i - 1].text.toStdString() << " runs into " << labels[i].text.toStdString();
    EXPECT_GT(labels.back().at.x(), pr.right - 100);
}

// A long analysis has several points per pixel column: the curve covers the same pixels as a
// line through every point, so every extreme, every peak top, is still drawn.
TEST_F(StationViewDraw, LongAnalysisKeepsEveryExtreme) {
    settings.screen_seconds = 600;
    settings.max_channels = 1;
    settings.gas_count = -1;
    view = MyGraphics();  // the curve alone: no marks, no legend over it
    view.set_capacity(4800);
    for (int i = 0; i < 4800; ++i) {
        CurvePoint p;
        // A drifting base with narrow spikes both ways, a few of them one point wide.
        p.second[0] = 20 + 10 * std::sin(i / 300.0) + (i % 97 == 0 ? 40 : 0) -
                      (i % 131 == 0 ? 15 : 0) + (i % 7) * 0.3;
        view.add_point(p);
    }
    MyGraphicsPainter painter;
    const QImage image = on_image(painter);
    ASSERT_GT(4800, view.plot_rect().right - view.plot_rect().left) << "points outnumber pixels";

    QImage reference(size, QImage::Format_RGB32);
    reference.fill(Qt::white);
    {
        std::vector<QPoint> line;
        for (int i = 0; i < 4800; ++i)
            line.emplace_back(view.x_of(i, 4800), std::clamp(view.y_of(view.points()[i].second[0],
                                                                       view.upper_in_effect(), 0),
                                                             0, size.height() - 1));
        QPainter p(&reference);
        p.setPen(QPen(to_qcolor(settings.curve_colour[0]), settings.curve_width[0]));
        p.drawPolyline(line.data(), static_cast<int>(line.size()));
    }
    const QRgb curve = to_qcolor(settings.curve_colour[0]).rgb();
    int drawn = 0, differ = 0;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const bool want = reference.pixel(x, y) == curve;
            drawn += want;
            differ += want != (image.pixel(x, y) == curve);
        }
    EXPECT_GT(drawn, 1000);
    EXPECT_EQ(differ, 0);
    for (int i = 0; i < 4800; i += 97) {
        const int x = view.x_of(i, 4800);
        const int y = std::min(view.y_of(view.points()[i].second[0], view.upper_in_effect(), 0),
                               size.height() - 1);
        EXPECT_EQ(image.pixel(x, y), curve) << "spike " << i;
    }
}

TEST(FormatDatetimeRu, DayMonthYearTime) {
    const char* old = std::getenv("TZ");
    const std::string keep = old ? old : "";
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(format_datetime_ru(9), "---------------");
    EXPECT_EQ(format_datetime_ru(1709629620), "5 марта 2024г. 9:07");
    EXPECT_EQ(format_datetime_ru(1735689540), "31 декабря 2024г. 23:59");
    if (old)
        setenv("TZ", keep.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

}  // namespace
