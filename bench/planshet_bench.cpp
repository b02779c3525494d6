// The total-gas chart as the main window repaints it: the plot board over a full three-day
// history (259 200 one-second readings with gas shows and noise), an hour a centimetre, the
// chart following the newest reading, in a 320 x 720 side panel on a QImage. Beside it, the
// floor measured in the same run: Qt's bare drawPolyline of only the readings the panel shows,
// already mapped to pixels, on the same image.

#include <benchmark/benchmark.h>

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cmath>
#include <memory>
#include <vector>

#include "display/draw/planshet.h"
#include "summ/summ_history.h"

namespace {

void ensure_app() {
    if (QGuiApplication::instance() != nullptr) return;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "planshet_bench";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
}

constexpr int width = 320, height = 720;
constexpr double t0 = 46000.0;

struct Scene {
    SummHistory history;
    lib::graphics::Planshet board;
    std::shared_ptr<lib::graphics::GraphicsColumn> column =
        std::make_shared<lib::graphics::GraphicsColumn>("планшет");
    QImage image{width, height, QImage::Format_RGB32};
    std::vector<QPoint> visible;  // the floor's points

    Scene() {
        ensure_app();
        history.set_channels(1);
        unsigned noise = 12345;
        for (std::size_t i = 0; i < SummHistory::max_points; ++i) {
            noise = noise * 1103515245u + 12345u;
            const double t = static_cast<double>(i);
            const double show = std::pow(std::max(0.0, std::sin(t / 1700.0 * M_PI)), 6.0);
            const double v = 0.4 + 0.15 * std::sin(t / 600.0) + 1.6 * show +
                             0.02 * ((noise >> 16) % 100) / 100.0;
            history.append(t0 + t / 86400.0, static_cast<float>(v * 2), 1500.0f);
        }
        column->add_curve("Суммарный газ", "summ", 0, 10, 0xFF0000, 1);
        column->point_count = [this](int) { return static_cast<int>(history.point_count()); };
        column->channel_of = [](const std::string& k) { return k == "summ" ? 0 : -1; };
        column->time_at = [this](int, int i) {
            return history.time_at(static_cast<std::size_t>(i));
        };
        column->value_at = [this](int c, int i) {
            return static_cast<double>(history.value_at(static_cast<std::size_t>(i), c));
        };
        board.add_column(column);
        board.set_buffered(true);
        board.set_time_step(1.0 / 24);
        const auto range = board.scroll_range(QRect(0, 0, width, height), QFont());
        board.set_position(range ? range->length : 0);

        // One paint gives the context; the floor maps the same visible readings.
        QPainter p(&image);
        board.paint(p, 0xF0F0F0, width, height);
        const lib::graphics::PaintContext& ctx = board.last_context();
        const int first = column->index_at(0, ctx.t1), last = column->index_at(0, ctx.t2);
        for (int i = first; i <= last; ++i)
            visible.emplace_back(column->x_of(column->curves[0], column->value_at(0, i), 0, width),
                                 ctx.y_of(column->time_at(0, i)));
    }
};

Scene& scene() {
    static Scene s;
    return s;
}

void BM_PlanshetPaint(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        QPainter p(&s.image);
        s.board.paint(p, 0xF0F0F0, width, height);
        p.end();
        benchmark::DoNotOptimize(s.image.constBits());
    }
    state.counters["visible_points"] = static_cast<double>(s.visible.size());
}
BENCHMARK(BM_PlanshetPaint)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_FloorPolylineOfVisiblePoints(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state) {
        QPainter p(&s.image);
        p.setPen(QColor(0, 0, 255));
        p.drawPolyline(s.visible.data(), static_cast<int>(s.visible.size()));
        p.end();
        benchmark::DoNotOptimize(s.image.constBits());
    }
    state.counters["visible_points"] = static_cast<double>(s.visible.size());
}
BENCHMARK(BM_FloorPolylineOfVisiblePoints)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
