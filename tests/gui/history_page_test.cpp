/*
 * Draws a history page of four analyses into an image with a clip and checks that only the clipped
 * picture gets ink while the selected picture's frame is drawn anyway. A second test sends mouse
 * releases to the page widget and checks which picture is selected. Cell positions come from
 * History::cell_rect, so drawing, counting and clicking share one geometry.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include "app/ui/history_box.h"
#include "display/draw/history_draw.h"
#include "gui_app.h"
#include "processing/gaz_options.h"
#include "records/history.h"
#include "settings/configuration.h"

namespace {

// Values repeat 10 to 49 every 40 points, at 8 points per second, so 960 points cover 120 seconds.
std::vector<CurvePoint> wave(int n) {
    std::vector<CurvePoint> points(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        points[static_cast<std::size_t>(i)].second = {10.0 + (i % 40), 0};
        points[static_cast<std::size_t>(i)].seconds = i / 8;
    }
    return points;
}

class HistoryPage : public testing::Test {
protected:
    static void SetUpTestSuite() { ensure_gui_app(); }
    void SetUp() override {
        // No gases, so only the curves and frames are drawn.
        gases.resize(0);
        for (int i = 0; i < 4; ++i) history.add_analysis(wave(960));
    }
    // Pixels in the cell of view i that are not white.
    static int inked(const QImage& image, int i, int w, int h, int u) {
        const PlotRect c = History::cell_rect(i, w, h, u);
        int n = 0;
        for (int y = c.top + 3; y < c.bottom - 3; ++y)
            for (int x = c.left + 3; x < c.right - 3; ++x)
                if (image.pixel(x, y) != qRgb(255, 255, 255)) ++n;
        return n;
    }

    Configuration config;
    GazOptions gases;
    // Declared after config and gases, so both exist when history is built from them.
    History history{nullptr, gases, config};
};

TEST_F(HistoryPage, OnlyPicturesInTheClipAreDrawnAndTheSelectedIsFramed) {
    const int w = 600, h = 1200, u = 5;
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        const PlotRect c = History::cell_rect(3, w, h, u);
        // QRect(QPoint, QPoint) includes its bottom-right corner, hence the − 1 on each edge to
        // match the cell exactly.
        draw_history(history, p, w, h, u, ViewDrawSettings{},
                     QRect(QPoint(c.left, c.top), QPoint(c.right - 1, c.bottom - 1)));
    }
    EXPECT_GT(inked(image, 3, w, h, u), 100);
    EXPECT_EQ(inked(image, 1, w, h, u), 0);
    EXPECT_EQ(inked(image, 2, w, h, u), 0);
    // The frame of the selected view (0, outside the clip) is drawn all the same: red.
    const PlotRect c0 = History::cell_rect(0, w, h, u);
    // Two pixels outside the left edge of picture 0, halfway down, is its frame; picture 0 is
    // selected and the frame is red.
    EXPECT_EQ(image.pixel(c0.left - 2, (c0.top + c0.bottom) / 2), qRgb(255, 0, 0));
}

// Selection follows the release, so only a release is sent.
void release_at(QWidget& w, QPoint at) {
    QMouseEvent e(QEvent::MouseButtonRelease, QPointF(at), QPointF(w.mapToGlobal(at)),
                  Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}

TEST_F(HistoryPage, ClickSelectsThePictureUnderThePointerAndMarginsKeepIt) {
    HistoryPaintBox box(history, [] { return ViewDrawSettings{}; });
    box.resize(600, 1200);
    // The widget's own unit, so the cells computed here match its drawing.
    const int u = box.unit();
    const PlotRect c2 = History::cell_rect(2, 600, 1200, u);
    release_at(box, QPoint((c2.left + c2.right) / 2, c2.top + 10));
    EXPECT_EQ(history.selected(), 2);
    // A point in the page margin belongs to no picture and keeps the selection.
    release_at(box, QPoint(u / 2, u / 2));  // the margin
    EXPECT_EQ(history.selected(), 2);
}

}  // namespace
