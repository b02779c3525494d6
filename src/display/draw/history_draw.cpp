#include "display/draw/history_draw.h"

#include <QPainter>
#include <QPen>

#include "records/history.h"

void draw_history(History& history, QPainter& canvas, int w, int h, int u,
                  const ViewDrawSettings& settings, const QRect& clip) {
    ViewDrawSettings s = settings;
    s.font_size = settings.font_size * 2 / 3;
    MyGraphicsPainter painter;
    for (int i = 0; i < history.count(); ++i) {
        const PlotRect c = History::cell_rect(i, w, h, u);
        const QRect cell(QPoint(c.left, c.top), QPoint(c.right - 1, c.bottom - 1));
        if (!cell.intersects(clip)) continue;
        canvas.save();
        canvas.setPen(QPen(canvas.pen().color(), 1));
        // The stored views are drawn, not changed: the drawing records its layout in the view
        // it is given, and the history's views are the history's own.
        MyGraphics copy = history.view(i);
        painter.draw(copy, canvas, cell, s, true, false, false);
        canvas.restore();
    }
    const int selected = history.selected();
    if (selected >= 0 && selected < history.count()) {
        const PlotRect c = History::cell_rect(selected, w, h, u);
        canvas.save();
        canvas.setPen(QPen(Qt::red, 5));
        canvas.setBrush(Qt::NoBrush);
        canvas.drawRect(QRect(QPoint(c.left - 2, c.top - 2), QPoint(c.right + 1, c.bottom + 1)));
        canvas.restore();
    }
}
