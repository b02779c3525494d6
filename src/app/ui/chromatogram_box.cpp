/*
 * A widget that paints the chromatogram view with its own painter and turns the wheel and
 * left-button drags into signals. view_changed collects everything the picture depends on into a
 * Shown snapshot and compares it with the one from the last change. When only new points were
 * added, it repaints just the strip they fall in; any other change repaints the whole widget.
 * paintEvent reads the settings again at every paint. A drag is a press of the left button, then
 * any moves, then its release, tracked by dragging_.
 */
#include "app/ui/chromatogram_box.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>

#include "processing/calculation.h"

ChromatogramPaintBox::ChromatogramPaintBox(MyGraphics& view,
                                           std::function<ViewDrawSettings()> settings,
                                           QWidget* parent)
    : QWidget(parent), view_(view), settings_(std::move(settings)) {
    setObjectName("PaintBox");
    setAccessibleName(QStringLiteral("Хроматограмма"));
    // Every pixel is painted by the view: nothing to erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::OpenHandCursor);
    painter_.set_static_cache(true);
}

void ChromatogramPaintBox::view_changed() {
    Shown now;
    // An empty settings function gives default settings, the same fallback paintEvent uses.
    now.settings = settings_ ? settings_() : ViewDrawSettings{};
    now.points = view_.point_count();
    now.upper = view_.update_upper_bound(now.settings.max_channels, now.settings.show_adc_values);
    now.range = view_.get_range();
    now.marks = view_.marks();
    now.message = view_.message();
    now.results = view_.calculation() != nullptr ? view_.calculation()->results().size() : 0;
    now.background = view_.background_colour;
    now.text = view_.text_colour;
    now.size = size();
    // A strip repaint needs a valid earlier snapshot, a point count that did not shrink, and every
    // other field equal. For example, going from 100 to 130 points with nothing else changed gives
    // a strip, while a resize or a new mark repaints everything.
    const bool only_appended =
        shown_valid_ && now.points >= shown_.points && now.range == shown_.range &&
        now.upper == shown_.upper && now.marks == shown_.marks && now.message == shown_.message &&
        now.results == shown_.results && now.background == shown_.background &&
        now.text == shown_.text && now.settings == shown_.settings && now.size == shown_.size;
    // The old count is read before shown_ is overwritten by the move.
    const int from = shown_.points;
    shown_ = std::move(now);
    shown_valid_ = true;
    if (!only_appended) {
        update();
        return;
    }
    // Nothing changed at all: no repaint.
    if (shown_.points == from) return;
    // From the last point shown to the newest, with room for the widest pen.
    const int n = std::max(1, static_cast<int>(shown_.settings.screen_seconds * shown_.settings.rate));
    // Starts at the last point already shown, so the segment joining it to the first new point is
    // repainted too; clamped to 0 when the box was empty.
    const int x0 = view_.x_of(std::max(0, from - 1), n);
    const int x1 = view_.x_of(shown_.points, n);
    // A margin on each side: the wider of the two curve pens plus 2 px either way, so widths 1 and
    // 3 give 7 px.
    const int pen = 2 + std::max(shown_.settings.curve_width[0], shown_.settings.curve_width[1]) + 2;
    // The strip takes the full height; the +1 takes in the column at x1 itself.
    update(QRect(x0 - pen, 0, x1 - x0 + 2 * pen + 1, height()));
}

void ChromatogramPaintBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const ViewDrawSettings s = settings_ ? settings_() : ViewDrawSettings{};
    // Peaks filled, with no time stamp and no history scale, in the order draw_page passes them.
    painter_.draw(view_, p, rect(), s, true, false, false);
}

void ChromatogramPaintBox::wheelEvent(QWheelEvent* e) {
    // Touchpads send small steps: they add up to whole notches of 15 degrees.
    wheel_angle_ += e->angleDelta().y();
    // Integer division truncates toward zero and the remainder keeps its sign. Three steps of 50
    // give 150, which is 1 notch with 30 left over; -130 gives -1 notch with -10 left.
    const int notches = wheel_angle_ / 120;
    wheel_angle_ -= notches * 120;
    if (notches != 0) emit wheelTurned(notches);
    // Accepted even when no whole notch was reached, so partial steps do not reach the parent.
    e->accept();
}

void ChromatogramPaintBox::mousePressEvent(QMouseEvent* e) {
    // Other buttons go to the base class unchanged.
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    dragging_ = true;
    setCursor(Qt::ClosedHandCursor);
    emit dragStarted(e->position().toPoint().y());
}

void ChromatogramPaintBox::mouseMoveEvent(QMouseEvent* e) {
    // Moves without a drag are neither emitted nor passed to the base class.
    if (dragging_) emit dragMoved(e->position().toPoint().y());
}

void ChromatogramPaintBox::mouseReleaseEvent(QMouseEvent* e) {
    // A left release that ends no drag also goes to the base class.
    if (e->button() != Qt::LeftButton || !dragging_) return QWidget::mouseReleaseEvent(e);
    dragging_ = false;
    setCursor(Qt::OpenHandCursor);
    emit dragEnded();
}
