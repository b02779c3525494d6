/*
 * Paints a one-line caption over a plain fill or a banded gradient, optionally with an offset
 * shadow copy, and then draws a frame over both. The public fields are read only at paint time, so
 * setting them does not repaint. SetText repaints at once, while the gradient setters only
 * schedule an update.
 */
#include "controls/text_indicator.h"

#include <QFontMetrics>
#include <QPainter>

#include "display/draw/my_graphics_draw.h"

namespace {

// Component-wise c1 + p * (c2 - c1) / total, truncating.
QColor blend(lib::color_t c1, lib::color_t c2, int p, int total) {
    // Integer arithmetic truncates; for example, red 0 to 255 at p=16 of total=32 gives 0 +
    // 16*255/32 = 127.
    const auto mix = [&](int a, int b) { return a + p * (b - a) / total; };
    return to_qcolor(lib::make_color(mix(lib::color_r(c1), lib::color_r(c2)),
                                     mix(lib::color_g(c1), lib::color_g(c2)),
                                     mix(lib::color_b(c1), lib::color_b(c2))));
}

}  // namespace

TTextIndicator::TTextIndicator(QWidget* parent) : QWidget(parent) {}

void TTextIndicator::SetText(const QString& text) {
    // Equal text returns before repaint(), so an unchanged caption adds no paint.
    if (text == caption_) return;
    caption_ = text;
    repaint();
}

void TTextIndicator::SetGradientColor1(lib::color_t c) {
    gradient1_ = c;
    update();
}

void TTextIndicator::SetGradientColor2(lib::color_t c) {
    gradient2_ = c;
    update();
}

void TTextIndicator::paintEvent(QPaintEvent*) {
    // Counted before the size check, so a paint of an empty widget still counts.
    ++paints_;
    QPainter p(this);
    const int w = width(), h = height();
    if (w <= 0 || h <= 0) return;

    if (!Gradient) {
        p.fillRect(rect(), to_qcolor(Color));
    } else if (GradientDir == gd_Vertical) {
        // Bands are h/32 tall, with a minimum of 1. For h=100, bands are 3 tall, and the last band
        // starting at y=99 is clipped by the widget. Each band takes the colour at its top row.
        const int band = h < 32 ? 1 : h / 32;
        for (int y = 0; y < h; y += band)
            p.fillRect(QRect(0, y, w, band), blend(gradient1_, gradient2_, y, h));
    } else {
        // For w=120, the band is 2 wide, giving 60 strips.
        const int band = std::max(1, w / 50);
        for (int x = 0; x < w; x += band)
            p.fillRect(QRect(x, 0, band, h), blend(gradient1_, gradient2_, x, w));
    }

    const QFontMetrics fm(font());
    const int tw = fm.horizontalAdvance(caption_), th = fm.height();
    const auto draw_at = [&](int offset, const QColor& colour) {
        p.setPen(colour);
        if (TextDirection == td_Horizontal) {
            // Centred by default; left or right alignment keeps one pixel clear of the border.
            int x = offset + (w - tw) / 2;
            if (Alignment & Qt::AlignLeft)
                x = offset + BorderWidth + 1;
            else if (Alignment & Qt::AlignRight)
                x = w + offset - tw - BorderWidth - 1;
            const int y = offset + (h - th) / 2;
            p.drawText(x, y + fm.ascent(), caption_);
        } else {
            // Turned a quarter to the left: reads upward, (x, y) is the text's start.
            const int x = offset + (w - th) / 2;
            // After the rotation, y is where the text starts on the bottom edge, and the caption
            // runs upward from it.
            int y = (h + tw) / 2;
            if (Alignment & Qt::AlignLeft)
                y = offset + h - BorderWidth - 1;
            else if (Alignment & Qt::AlignRight)
                y = tw + BorderWidth + 1;
            p.save();
            p.translate(x, y);
            p.rotate(-90);
            p.drawText(0, fm.ascent(), caption_);
            p.restore();
        }
    };
    const int k = TextShadowSize;
    if (TextShadow && k > 0) {
        // The shadow and the text are split by k pixels in total: for k=1, the shadow is at +1 and
        // the text at 0; for k=3, they are at +2 and -1.
        draw_at((k + 1) / 2, to_qcolor(TextShadowColor));
        draw_at(-(k / 2), to_qcolor(FontColor));
    } else {
        draw_at(0, to_qcolor(FontColor));
    }

    // The frame is painted last, as four strips b wide, so it covers any fill or text beneath its
    // edges.
    if (BorderWidth > 0 && BorderWidth < 256) {
        const QColor c = to_qcolor(BorderColor);
        const int b = BorderWidth;
        p.fillRect(QRect(0, 0, b, h), c);
        p.fillRect(QRect(0, 0, w, b), c);
        p.fillRect(QRect(w - b, 0, b, h), c);
        p.fillRect(QRect(0, h - b, w, b), c);
    }
}
