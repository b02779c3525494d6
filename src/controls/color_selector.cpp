/*
 * Draws an 8 by 13 palette whose cell colours are computed rather than stored, tracks the chosen
 * colour, and wraps the palette in a tool dialog. A press picks the cell under the cursor and
 * emits OnChangeColor only on a change. A double-click picks and then closes the dialog through
 * its accept connection. choose sets the starting colour, runs the dialog modally and returns
 * whatever the palette holds afterwards.
 */
#include "controls/color_selector.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "display/draw/my_graphics_draw.h"

namespace {

constexpr lib::color_t row_base[TColorSelector::rows] = {255,      33023,    65535,    65280,
                                                         16776960, 16711680, 16711935, 8421504};

}  // namespace

TColorSelector::TColorSelector(QWidget* parent) : QWidget(parent) {
    // 13 and 8 cells of 16 pixels, plus one pixel for the shared last edge.
    setMinimumSize(13 * 16 + 1, 8 * 16 + 1);
}

lib::color_t TColorSelector::palette_colour(int column, int row) {
    // Rows 0..6 shift by multiples of 32: column 0 adds 224 and column 12 subtracts 160. Row 7
    // runs from +128 down to -128 in steps cut by integer division (column 1: 1280 / 12 = 106).
    // row must be 0..rows-1 because it indexes row_base.
    const int f = row < 7 ? (7 - column) * 384 / 12 : (6 - column) * 256 / 12;
    return tint(row_base[row], f);
}

QRect TColorSelector::cell_rect(int column, int row, int width, int height) {
    // Cells split width - 1, and the +1 makes each cell overlap its neighbour by one pixel: width
    // 209 gives column 0 x 0..17 and column 1 x 16..33.
    const int x1 = column * (width - 1) / columns, x2 = (column + 1) * (width - 1) / columns + 1;
    const int y1 = row * (height - 1) / rows, y2 = (row + 1) * (height - 1) / rows + 1;
    return QRect(x1, y1, x2 - x1, y2 - y1);
}

void TColorSelector::SetColorValue(lib::color_t c) {
    if (c == colour_) return;
    colour_ = c;
    update();
}

void TColorSelector::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int w = width(), h = height();
    QRect chosen;
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i) {
            const QRect r = cell_rect(i, j, w, h);
            const lib::color_t c = palette_colour(i, j);
            p.setPen(QPen(Qt::black, 1));
            p.setBrush(to_qcolor(c));
            p.drawRect(r.adjusted(0, 0, -1, -1));
            // Only a colour found in the palette gets the highlight; with several equal cells, the
            // last one painted wins.
            if (c == colour_) chosen = r;
        }
    if (!chosen.isNull()) {
        p.setPen(QPen(Qt::blue, 5));
        p.setBrush(to_qcolor(colour_));
        p.drawRect(chosen.adjusted(0, 0, -1, -1));
    }
}

void TColorSelector::mousePressEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    // Rejects a zero-size widget and presses left of or above it, where truncation toward zero
    // would otherwise still yield cell 0.
    if (width() <= 0 || height() <= 0 || pos.x() < 0 || pos.y() < 0) return;
    const int column = pos.x() * columns / width(), row = pos.y() * rows / height();
    if (column < 0 || column >= columns || row < 0 || row >= rows) return;
    const lib::color_t c = palette_colour(column, row);
    const bool changed = c != colour_;
    colour_ = c;
    update();
    if (changed) emit OnChangeColor(c);
}

void TColorSelector::mouseDoubleClickEvent(QMouseEvent* e) {
    // Repeating the press first makes the double-clicked cell the chosen colour before the dialog
    // accepts.
    mousePressEvent(e);
    emit doubleClicked();
}

TColorSelectForm::TColorSelectForm(QWidget* parent)
    : QDialog(parent, Qt::Tool), ColorSelector1(new TColorSelector(this)) {
    setObjectName("ColorSelectForm");
    ColorSelector1->setObjectName("ColorSelector1");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ColorSelector1);
    // The dialog cannot be resized away from the palette's laid-out size.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(ColorSelector1, &TColorSelector::doubleClicked, this, &QDialog::accept);
}

QString TColorSelectForm::window_text(const QString& text, bool text_is_caption) {
    if (text_is_caption) return text;
    if (text.isEmpty()) return QStringLiteral(" Цвет");
    return QStringLiteral(" Цвет") + " - '" + text.trimmed() + "'";
}

lib::color_t TColorSelectForm::choose(const QString& text, bool text_is_caption,
                                      lib::color_t colour) {
    setWindowTitle(window_text(text, text_is_caption));
    ColorSelector1->SetColorValue(colour);
    // The exec result is ignored, so closing or cancelling still returns the last clicked colour.
    exec();
    return ColorSelector1->ColorValue();
}
