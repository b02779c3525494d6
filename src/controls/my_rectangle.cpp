/*
 * Paints a flat block in Color tinted by ColorLight with an optional frame, and can pin its width
 * or height.
 */
#include "controls/my_rectangle.h"

#include <QPainter>

#include "display/draw/my_graphics_draw.h"

TMyRectangle::TMyRectangle(QWidget* parent) : QWidget(parent) {}

void TMyRectangle::SetFixedWidth(int w) {
    fixed_width_ = w;
    apply_fixed_size();
}

void TMyRectangle::SetFixedHeight(int h) {
    fixed_height_ = h;
    apply_fixed_size();
}

void TMyRectangle::apply_fixed_size() {
    // A positive size pins the dimension; zero or negative releases it back to 0..QWIDGETSIZE_MAX,
    // undoing an earlier pin.
    if (fixed_width_ > 0)
        setFixedWidth(fixed_width_);
    else {
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
    }
    if (fixed_height_ > 0)
        setFixedHeight(fixed_height_);
    else {
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
    }
}

lib::color_t TMyRectangle::fill_colour() const {
    return tint(Color, ColorLight);
}

void TMyRectangle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int w = width(), h = height();
    p.fillRect(rect(), to_qcolor(fill_colour()));
    if (BorderWidth > 0) {
        const QColor c = to_qcolor(BorderColor);
        const int b = BorderWidth;
        // Four strips of BorderWidth along the edges, drawn over the fill; the corners are painted
        // twice.
        p.fillRect(QRect(0, 0, b, h), c);
        p.fillRect(QRect(0, 0, w, b), c);
        p.fillRect(QRect(w - b, 0, b, h), c);
        p.fillRect(QRect(0, h - b, w, b), c);
    }
}
