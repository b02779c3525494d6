// The screen's chromatogram is drawn from a cache of its static layers and, while points only
// come in, repainted in the strip they fall in: what the operator sees must be what a full draw
// shows.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <cmath>

#include "app/ui/chromatogram_box.h"
#include "gui_app.h"

namespace {

CurvePoint point_at(int i) {
    CurvePoint p;
    p.second = {20 + 15 * std::sin(i / 30.0), 5 + 2 * std::cos(i / 17.0)};
    p.values = p.second;
    return p;
}

ViewDrawSettings two_channels() {
    ViewDrawSettings s;
    s.max_channels = 2;
    return s;
}

QImage draw(MyGraphics& view, MyGraphicsPainter& painter, const QSize& size,
            const QRegion& clip = {}) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    QPainter p(&image);
    if (!clip.isEmpty()) p.setClipRegion(clip);
    painter.draw(view, p, image.rect(), two_channels(), true, false, false);
    return image;
}

void paint(QImage& screen, MyGraphics& view, MyGraphicsPainter& painter, const QRegion& clip) {
    QPainter p(&screen);
    p.setClipRegion(clip);
    painter.draw(view, p, screen.rect(), two_channels(), true, false, false);
}

TEST(StaticLayerCache, PartialRepaintsFromTheCacheEqualFreshDraws) {
    ensure_gui_app();
    MyGraphics view;
    view.set_capacity(960);
    for (int i = 0; i < 700; ++i) view.add_point(point_at(i));
    MyGraphicsPainter fresh, cached;
    cached.set_static_cache(true);
    const QSize size(1000, 600);
    const QRegion strip(QRect(300, 0, 40, 600));
    // A whole repaint draws the layers itself; strips copy them from the cache, which is
    // drawn once per state.
    QImage screen = draw(view, cached, size);
    EXPECT_EQ(screen, draw(view, fresh, size));
    EXPECT_EQ(cached.static_draws(), 0);
    for (int i = 0; i < 2; ++i) {
        paint(screen, view, cached, strip);
        EXPECT_EQ(screen, draw(view, fresh, size));
    }
    EXPECT_EQ(cached.static_draws(), 1);
    // A new range, new colours: the cache is drawn again and still matches.
    const auto changes = {+[](MyGraphics& v) { v.set_range(-5, 60); },
                          +[](MyGraphics& v) {
                              v.background_colour = 0x203040;
                              v.text_colour = 0xFFFFFF;
                          }};
    for (auto change : changes) {
        change(view);
        screen = draw(view, cached, size);
        paint(screen, view, cached, strip);
        EXPECT_EQ(screen, draw(view, fresh, size));
    }
    EXPECT_EQ(cached.static_draws(), 3);
}

// Records the region of every paint the box gets.
class PaintRegions : public QObject {
public:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) regions.push_back(static_cast<QPaintEvent*>(e)->region());
        return false;
    }
    std::vector<QRegion> regions;
};

TEST(ChromatogramRepaint, NewPointsRepaintTheirStripAndTheScreenMatchesAFullDraw) {
    ensure_gui_app();
    MyGraphics view;
    view.set_capacity(960);
    for (int i = 0; i < 300; ++i) view.add_point(point_at(i));
    ChromatogramPaintBox box(view, [] { return two_channels(); });
    box.resize(1000, 600);
    PaintRegions paints;
    box.installEventFilter(&paints);
    box.show();
    box.view_changed();
    // The first exposure paints everything.
    for (int i = 0; i < 50 && paints.regions.empty(); ++i) QApplication::processEvents();
    QApplication::processEvents();
    MyGraphicsPainter reference;
    QImage screen = draw(view, reference, box.size());

    // Eight new points: one narrow strip, and the screen then equals a full draw.
    for (int i = 300; i < 308; ++i) view.add_point(point_at(i));
    paints.regions.clear();
    box.view_changed();
    QApplication::processEvents();
    ASSERT_EQ(paints.regions.size(), 1u);
    const QRect strip = paints.regions[0].boundingRect();
    EXPECT_LT(strip.width(), 40);
    EXPECT_EQ(strip.height(), box.height());
    {
        // What the paint of that region leaves on the screen.
        QPainter p(&screen);
        p.setClipRegion(paints.regions[0]);
        MyGraphicsPainter painter;
        painter.draw(view, p, screen.rect(), two_channels(), true, false, false);
    }
    EXPECT_EQ(screen, draw(view, reference, box.size()));

    // Anything else (a new range, a message) repaints the whole box.
    for (auto change : {+[](MyGraphics& v) { v.set_range(0, 100); },
                        +[](MyGraphics& v) { v.set_message("Нет ответа"); }}) {
        change(view);
        paints.regions.clear();
        box.view_changed();
        QApplication::processEvents();
        ASSERT_EQ(paints.regions.size(), 1u);
        EXPECT_EQ(paints.regions[0].boundingRect(), box.rect());
    }
}

}  // namespace
