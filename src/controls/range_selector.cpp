/*
 * Maps integer values in Min..Max to pixels on a track inset by two slider sizes at each end, and
 * back again. A press picks which slider to drag, moves update that value and emit OnChange, and a
 * release ends the drag. Without a drag, moves only switch the cursor. Painting draws the
 * background, the interval between the sliders, the tick scale and the two sliders with shadows.
 */
#include "controls/range_selector.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <algorithm>

#include "display/draw/my_graphics_draw.h"

RangeSelector::RangeSelector(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    measure();
}

void RangeSelector::measure() {
    // The font's line height sets s_, which fixes the track margins, the hit width, the tick
    // heights and the slider shape.
    s_ = QFontMetrics(font()).height();
}

void RangeSelector::changeEvent(QEvent* e) {
    if (e->type() == QEvent::FontChange) measure();
    QWidget::changeEvent(e);
}

int RangeSelector::CalcX(int value) const {
    const int l = GetLeftCrd(), r = GetRightCrd();
    if (max_ == min_) return l;
    // With min 0, max 100, width 200 and s_ 12, the track runs 24..176 and value 25 maps to 25 *
    // 152 / 100 + 24 = 62. The 64-bit product avoids int overflow.
    return static_cast<int>(static_cast<long long>(value - min_) * (r - l) / (max_ - min_) + l);
}

int RangeSelector::CalcPos(int x) const {
    const int l = GetLeftCrd(), r = GetRightCrd();
    if (r == l) return min_;
    // The inverse of CalcX with truncation, so a round trip can land one value low.
    return static_cast<int>(static_cast<long long>(x - l) * (max_ - min_) / (r - l) + min_);
}

bool RangeSelector::HitCheck(int x, int slider_x) const {
    // An open interval of half-width s_ / 3: with s_ 12, the press must fall within 3 pixels of
    // the slider.
    return slider_x - s_ / 3 < x && x < slider_x + s_ / 3;
}

void RangeSelector::mousePressEvent(QMouseEvent* e) {
    const int x = e->position().toPoint().x();
    // Slider 1 is tested first, so where both sliders overlap it takes the drag.
    if (HitCheck(x, CalcX(value1_)))
        drag_ = Drag::slider1;
    else if (HitCheck(x, CalcX(value2_)))
        drag_ = Drag::slider2;
    else
        drag_ = Drag::none;
}

void RangeSelector::mouseMoveEvent(QMouseEvent* e) {
    const int x = e->position().toPoint().x();
    if (drag_ == Drag::none) {
        const bool over = HitCheck(x, CalcX(value1_)) || HitCheck(x, CalcX(value2_));
        setCursor(over ? Qt::SplitHCursor : Qt::ArrowCursor);
        return;
    }
    const int old1 = value1_, old2 = value2_;
    if (drag_ == Drag::slider1)
        value1_ = std::min(std::clamp(CalcPos(x), min_, std::max(min_, max_)), value2_ - 1);
    else
        value2_ = std::max(std::clamp(CalcPos(x), min_, std::max(min_, max_)), value1_ + 1);
    if (value1_ != old1 || value2_ != old2) {
        // repaint draws at once rather than queuing, so the sliders follow the mouse during the
        // drag.
        repaint();
        emit OnChange(value1_, value2_);
    }
}

void RangeSelector::mouseReleaseEvent(QMouseEvent*) {
    drag_ = Drag::none;
}

void RangeSelector::paintEvent(QPaintEvent*) {
    // Measured again here as well as on a font change.
    measure();
    QPainter p(this);
    const int w = width(), h = height();
    const int s = s_;
    // The background darkened by 84 per channel, used for the disabled frame and the slider
    // shadows.
    const QColor shade = to_qcolor(lib::make_color(
        lib::color_r(color_) - 84, lib::color_g(color_) - 84, lib::color_b(color_) - 84));
    const QColor frame = isEnabled() ? palette().color(QPalette::WindowText) : shade;

    p.fillRect(rect(), to_qcolor(color_));
    p.setPen(frame);
    p.drawRect(0, 0, w - 1, h - 1);

    if (isEnabled()) {
        const int x1 = CalcX(value1_), x2 = CalcX(value2_);
        p.fillRect(QRect(QPoint(std::min(x1, x2), 1), QPoint(std::max(x1, x2), h - 2)),
                   to_qcolor(interval_color_));
    }

    if (max_ != min_ && scales_count_ > 0) {
        p.setPen(frame);
        p.setBrush(Qt::NoBrush);
        const int l = GetLeftCrd(), r = GetRightCrd();
        // Five ticks per scale step, with every fifth one major and labelled: ScalesCount 10 over
        // range 0..100 gives 50 ticks and a label every 10.
        const int n = 5 * scales_count_;
        const QFontMetrics fm = p.fontMetrics();
        for (int i = 0; i <= n; ++i) {
            const int x = static_cast<int>(static_cast<long long>(i) * (r - l) / n + l);
            const bool major = i % 5 == 0;
            p.drawLine(x, 1, x, major ? s / 2 : s / 4);
            if (!major) continue;
            // Labels count from 0, not from Min: the editor shows seconds into the window.
            const long long value = static_cast<long long>(i) * (max_ - min_) / n;
            // Scale divides the label's value, and 0 shows it undivided.
            const QString label = QString::number(scale_ != 0 ? value / scale_ : value);
            p.drawText(x - fm.horizontalAdvance(label) / 2, s / 2 + fm.ascent(), label);
        }
    }

    if (isEnabled()) {
        const int d = s / 3;
        for (int value : {value1_, value2_}) {
            const int x = CalcX(value);
            QPolygon poly;
            // A five-sided slider pointing up at the tick line; its shadow is the same shape moved
            // right and down.
            poly << QPoint(x, s / 4) << QPoint(x + d, d + s / 4) << QPoint(x + d, h - s / 3)
                 << QPoint(x - d, h - s / 3) << QPoint(x - d, d + s / 4);
            p.setPen(shade);
            p.setBrush(shade);
            p.drawPolygon(poly.translated(s / 6, s / 8));
            p.setPen(palette().color(QPalette::WindowText));
            p.setBrush(to_qcolor(slider_color_));
            p.drawPolygon(poly);
        }
    }
}
