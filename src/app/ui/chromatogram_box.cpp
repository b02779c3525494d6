#include "app/ui/chromatogram_box.h"

#include <QPainter>

ChromatogramPaintBox::ChromatogramPaintBox(MyGraphics& view,
                                           std::function<ViewDrawSettings()> settings,
                                           QWidget* parent)
    : QWidget(parent), view_(view), settings_(std::move(settings)) {
    setObjectName("PaintBox");
    // Every pixel is painted by the view: nothing to erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ChromatogramPaintBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const ViewDrawSettings s = settings_ ? settings_() : ViewDrawSettings{};
    painter_.draw(view_, p, rect(), s, true, false, false);
}
