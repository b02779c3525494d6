/*
 * Paints the history's stored analyses through draw_history and hands mouse clicks to the History
 * for selection. The draw settings are fetched from the callback on each paint, and the optional
 * page_active callback stops both painting and selecting while it returns false.
 */
#include "app/ui/history_box.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include "display/draw/history_draw.h"
#include "records/history.h"

HistoryPaintBox::HistoryPaintBox(History& history, std::function<ViewDrawSettings()> settings,
                                 QWidget* parent)
    : QWidget(parent), history_(history), settings_(std::move(settings)) {
    setObjectName("pboxHistory");
    setAutoFillBackground(true);
}

int HistoryPaintBox::unit() const {
    // Example: a logical resolution of 96 dots per inch gives a unit of 4 pixels.
    return logicalDpiX() / 20;
}

void HistoryPaintBox::paintEvent(QPaintEvent* e) {
    // Without a page_active callback the box always paints.
    if (page_active && !page_active()) return;
    QPainter p(this);
    const ViewDrawSettings s = settings_ ? settings_() : ViewDrawSettings{};
    draw_history(history_, p, width(), height(), unit(), s, e->rect());
}

void HistoryPaintBox::mouseReleaseEvent(QMouseEvent* e) {
    if (page_active && !page_active()) return;
    const QPoint at = e->position().toPoint();
    // The click goes to the history with the box's size and unit, so the history can find the
    // picture under it; update() then repaints to show the new selection.
    history_.select_at(at.x(), at.y(), width(), height(), unit());
    update();
}

void HistoryPaintBox::mouseDoubleClickEvent(QMouseEvent*) {
    emit doubleClicked();
}
