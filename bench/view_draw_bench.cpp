// The drawing of the chromatogram view as the screen repaints it on every tick: a full 120 s
// two-channel chromatogram (960 points per channel) with six gases, results, hatched peaks
// and the legend, at 1920 x 1080 on a QImage, beside the floor measured in the same run: Qt's
// bare drawPolyline of the same points (both channels, already mapped to pixels).

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <vector>

#include "display/draw/my_graphics_draw.h"
#include "lib/lock.h"
#include "processing/calculation.h"
#include "processing/gaz_options.h"
#include "processing/sample_source.h"
#include "settings/configuration.h"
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

struct Scene {
    Configuration config;
    GazOptions gases;
    lib::lock_object lock;
    VectorSamples samples;
    Calculation calc{samples, gases, config, lock};
    MyGraphics view;
    ViewDrawSettings settings;
    QImage image{1920, 1080, QImage::Format_RGB32};

    explicit Scene(int seconds = 120) {
        ensure_app();
        config.max_channels = 2;
        config.screen_seconds = seconds;
        synth::ChromatogramShape shape;
        shape.rate = config.samples_per_second;
        shape.duration_s = seconds;
        shape.channels = 2;
        shape.baseline = {5, -2};
        shape.drift_per_s = {0.004, -0.003};
        shape.noise = 0.05;
        shape.peaks = {{12, 80, 0.35, 0}, {16.1, 40, 0.3, 0}, {22.5, 60, 0.45, 1},
                       {30, 25, 0.55, 0}, {38, 30, 0.6, 1},   {47.5, 20, 1.0, 0}};
        synth::SyntheticChromatogram chrom(shape);
        for (const auto& p : chrom.points()) samples.raw().push_back({p[0], p[1]});
        gases.gas(2).channel = 1;
        gases.gas(4).channel = 1;
        calc.concentration_function = [](int g, double area, LogBase*) {
            return area * 0.001 * (g + 1);
        };
        calc.calculate(0, true);

        view.set_capacity(static_cast<int>(config.screen_seconds * config.samples_per_second));
        for (const auto& s : samples.raw()) {
            CurvePoint p;
            for (int c = 0; c < 2; ++c) {
                p.values[c] = s[c];
                p.second[c] = s[c] - calc.zero_level(c);
            }
            view.add_point(p);
        }
        view.update_marks(&calc, gases, config.samples_per_second);
        settings = view_draw_settings(config);
        settings.gas_count = gases.count();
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
    Scene s;
    {
        QPainter p(&s.image);
        MyGraphicsPainter().draw(s.view, p, s.image.rect(), s.settings, true, false, false);
    }
    const double upper = s.view.upper_in_effect();
    std::vector<std::vector<QPoint>> lines(2);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < s.view.point_count(); ++i)
            lines[c].emplace_back(s.view.x_of(i, s.view.capacity()),
                                  s.view.y_of(s.view.points()[i].second[c], upper, 0));
    for (auto _ : state) {
        QPainter p(&s.image);
        p.fillRect(s.image.rect(), Qt::white);
        for (int c = 0; c < 2; ++c) {
            p.setPen(QPen(to_qcolor(s.settings.curve_colour[c]), s.settings.curve_width[c]));
            p.drawPolyline(lines[c].data(), static_cast<int>(lines[c].size()));
        }
    }
    state.counters["points"] = 2 * s.view.point_count();
}
BENCHMARK(BM_BarePolyline)->Unit(benchmark::kMicrosecond);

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
