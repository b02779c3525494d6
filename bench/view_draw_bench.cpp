// The drawing of the chromatogram view as the screen repaints it on every tick: a full 120 s
// two-channel chromatogram (960 points per channel) with six or eight gases, results, hatched
// peaks and the legend, on a QImage of the screen's size, beside the floor measured in the same
// run: Qt's bare drawPolyline of the same points (both channels, already mapped to pixels).
// BM_DrawOverPolyline times both in turn inside one loop, so that a busy machine slows both
// alike, and reports their ratio.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "display/draw/my_graphics_draw.h"
#include "lib/lock.h"
#include "processing/calculation.h"
#include "processing/gaz_options.h"
#include "processing/sample_source.h"
#include "settings/configuration.h"
#include "support/calculated_view.h"
#include "support/synthetic_chromatogram.h"

namespace {

void ensure_app() {
    if (QGuiApplication::instance() != nullptr) return;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "view_draw_bench";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
}

// Screen sizes the benchmarks take by index.
const QSize screens[] = {{1920, 1080}, {1280, 1024}};

struct Scene : synth::CalculatedStation {
    ViewDrawSettings settings;
    QImage image;

    explicit Scene(int seconds = 120, int gas_count = 6, QSize size = screens[0])
        : image(size, QImage::Format_RGB32) {
        ensure_app();
        config.screen_seconds = seconds;
        synth::ChromatogramShape shape = two_channel_shape();
        if (gas_count == 8) {
            // A longer list: the isomers of butane and pentane between their neighbours, every
            // gas's window around its peak, both channels in use.
            struct G {
                const char *name, *short_name;
                float start, end;
                lib::color_t colour;
                synth::Peak peak;
            };
            const G list[] = {
                {"метан", "C1", 10, 14, 255, {12, 80, 0.35, 0}},
                {"этан", "C2", 14, 18, 16711680, {16.1, 40, 0.3, 0}},
                {"пропан", "C3", 20, 25, 32768, {22.5, 60, 0.45, 1}},
                {"изобутан", "C4i", 26, 30, 8421376, {28, 35, 0.45, 0}},
                {"бутан", "C4", 31, 36, 32896, {33.5, 25, 0.55, 0}},
                {"изопентан", "C5i", 37, 42, 8388736, {39.5, 30, 0.6, 1}},
                {"пентан", "C5", 43, 50, 16711935, {46.5, 28, 0.8, 1}},
                {"гексан", "C6", 52, 64, 0, {58, 20, 1.0, 0}},
            };
            gases.gases.clear();
            for (const G& g : list) {
                gases.gases.emplace_back(g.name, g.short_name, g.start, g.end, g.colour);
                gases.gases.back().channel = g.peak.channel;
                shape.peaks.push_back(g.peak);
            }
            gases.reset_working_windows();
        } else {
            shape.peaks = {{12, 80, 0.35, 0}, {16.1, 40, 0.3, 0}, {22.5, 60, 0.45, 1},
                           {30, 25, 0.55, 0}, {38, 30, 0.6, 1},   {47.5, 20, 1.0, 0}};
            gases.gas(2).channel = 1;
            gases.gas(4).channel = 1;
        }
        fill(shape);
        settings = view_draw_settings(config);
        settings.gas_count = gases.count();
    }

    // The floor's points: both channels mapped to pixels as the view maps them.
    std::vector<std::vector<QPoint>> mapped_lines() {
        {
            QPainter p(&image);
            MyGraphicsPainter().draw(view, p, image.rect(), settings, true, false, false);
        }
        const double upper = view.upper_in_effect();
        std::vector<std::vector<QPoint>> lines(2);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < view.point_count(); ++i)
                lines[c].emplace_back(view.x_of(i, view.capacity()),
                                      view.y_of(view.points()[i].second[c], upper, 0));
        return lines;
    }

    void bare_polyline(const std::vector<std::vector<QPoint>>& lines) {
        QPainter p(&image);
        p.fillRect(image.rect(), Qt::white);
        for (int c = 0; c < 2; ++c) {
            p.setPen(QPen(to_qcolor(settings.curve_colour[c]), settings.curve_width[c]));
            p.drawPolyline(lines[c].data(), static_cast<int>(lines[c].size()));
        }
    }
};

// As the screen's paint: a new painter on the buffer, everything drawn.
void BM_ViewDraw(benchmark::State& state) {
    Scene s;
    s.settings.show_adc_values = state.range(0) != 0;
    MyGraphicsPainter painter;
    for (auto _ : state) {
        QPainter p(&s.image);
        painter.draw(s.view, p, s.image.rect(), s.settings, true, false, false);
    }
    state.counters["points"] = s.view.point_count();
    state.SetLabel(state.range(0) != 0 ? "with ADC values" : "screen");
}
BENCHMARK(BM_ViewDraw)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Floor: the background filled and the two channels' polylines, points mapped beforehand.
void BM_BarePolyline(benchmark::State& state) {
    Scene s(120, 6, screens[state.range(0)]);
    const auto lines = s.mapped_lines();
    for (auto _ : state) s.bare_polyline(lines);
    state.counters["points"] = 2 * s.view.point_count();
}
BENCHMARK(BM_BarePolyline)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// CPU time of the whole process: Qt's raster engine may hand large fills to its thread pool.
double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The full screen draw and the floor in turn; "ratio" is the draw's total time over the
// floor's (wall clock), "cpu_ratio" the same in CPU time of all threads. Arguments: gases, screen
// (0: 1920 x 1080, 1: 1280 x 1024), seconds.
void BM_DrawOverPolyline(benchmark::State& state) {
    const QSize size = screens[state.range(1)];
    Scene s(static_cast<int>(state.range(2)), static_cast<int>(state.range(0)), size);
    const auto lines = s.mapped_lines();
    MyGraphicsPainter painter;
    using clock = std::chrono::steady_clock;
    clock::duration draw{}, floor{};
    double draw_cpu = 0, floor_cpu = 0;
    for (auto _ : state) {
        const auto t0 = clock::now();
        const double c0 = process_cpu_seconds();
        {
            QPainter p(&s.image);
            painter.draw(s.view, p, s.image.rect(), s.settings, true, false, false);
        }
        const auto t1 = clock::now();
        const double c1 = process_cpu_seconds();
        s.bare_polyline(lines);
        const auto t2 = clock::now();
        const double c2 = process_cpu_seconds();
        draw += t1 - t0;
        floor += t2 - t1;
        draw_cpu += c1 - c0;
        floor_cpu += c2 - c1;
    }
    // For looking at: the picture this case draws, saved when TAVRO_VIEW_DRAW_PNG names a folder.
    if (const QString folder = qEnvironmentVariable("TAVRO_VIEW_DRAW_PNG"); !folder.isEmpty()) {
        {
            QPainter p(&s.image);
            painter.draw(s.view, p, s.image.rect(), s.settings, true, false, false);
        }
        s.image.save(QStringLiteral("%1/view_%2gases_%3x%4_%5s.png")
                         .arg(folder)
                         .arg(state.range(0))
                         .arg(size.width())
                         .arg(size.height())
                         .arg(state.range(2)));
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["draw_us"] = std::chrono::duration<double, std::micro>(draw).count() / n;
    state.counters["floor_us"] = std::chrono::duration<double, std::micro>(floor).count() / n;
    state.counters["ratio"] = static_cast<double>(draw.count()) /
                              static_cast<double>(std::max<clock::rep>(1, floor.count()));
    state.counters["cpu_ratio"] = draw_cpu / std::max(1e-9, floor_cpu);
    state.SetLabel(std::to_string(state.range(0)) + " gases, " + std::to_string(size.width()) +
                   "x" + std::to_string(size.height()) + ", " + std::to_string(state.range(2)) +
                   " s");
}
BENCHMARK(BM_DrawOverPolyline)
    ->ArgsProduct({{6, 8}, {0, 1}, {120}})
    ->Args({6, 0, 600})
    ->Unit(benchmark::kMicrosecond);

// The screen's paint with the static layers (background, grid, axes, texts) kept in the
// painter's cache: what the window pays for a full repaint while nothing but points changes.
void BM_ViewDrawCached(benchmark::State& state) {
    Scene s(static_cast<int>(state.range(0)));
    MyGraphicsPainter painter;
    painter.set_static_cache(true);
    for (auto _ : state) {
        QPainter p(&s.image);
        painter.draw(s.view, p, s.image.rect(), s.settings, true, false, false);
    }
    state.counters["points"] = s.view.point_count();
    state.counters["static_draws"] = painter.static_draws();
}
BENCHMARK(BM_ViewDrawCached)->Arg(120)->Arg(600)->Unit(benchmark::kMicrosecond);

// A tick while acquiring: one more point, and only its strip of the box repainted (the clip the
// window gives the paint), static layers from the cache.
void BM_ViewRepaintNewPoints(benchmark::State& state) {
    Scene s(static_cast<int>(state.range(0)));
    MyGraphicsPainter painter;
    painter.set_static_cache(true);
    const int n = s.view.capacity();
    const int i = s.view.point_count() - 2;
    {
        QPainter p(&s.image);
        painter.draw(s.view, p, s.image.rect(), s.settings, true, false, false);
    }
    const int x0 = s.view.x_of(i, n), x1 = s.view.x_of(i + 1, n);
    const QRect strip(x0 - 5, 0, x1 - x0 + 11, s.image.height());
    for (auto _ : state) {
        QPainter p(&s.image);
        p.setClipRect(strip);
        painter.draw(s.view, p, s.image.rect(), s.settings, true, false, false);
    }
    state.counters["points"] = s.view.point_count();
}
BENCHMARK(BM_ViewRepaintNewPoints)->Arg(120)->Arg(600)->Unit(benchmark::kMicrosecond);

// One zoom step with a 600 s analysis: a new range, so the static layers are drawn afresh.
void BM_ZoomStep(benchmark::State& state) {
    Scene s(static_cast<int>(state.range(0)));
    MyGraphicsPainter painter;
    painter.set_static_cache(true);
    double upper = 100;
    for (auto _ : state) {
        upper = upper > 50 ? upper * 0.8 : 100;
        s.view.set_range(0, upper);
        QPainter p(&s.image);
        painter.draw(s.view, p, s.image.rect(), s.settings, true, false, false);
    }
    state.counters["points"] = s.view.point_count();
}
BENCHMARK(BM_ZoomStep)->Arg(120)->Arg(600)->Unit(benchmark::kMicrosecond);

}  // namespace
