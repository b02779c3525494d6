#pragma once
// The colour palette (8 rows of 13 shades) and the colour picker dialog built on it, used for
// the gas colours of the settings dialog.

#include <QDialog>
#include <QString>
#include <QWidget>

#include "lib/color.h"

class TColorSelector : public QWidget {
    Q_OBJECT

public:
    static constexpr int columns = 13;
    static constexpr int rows = 8;

    explicit TColorSelector(QWidget* parent = nullptr);

    // Cell colour: the row's base colour (red, orange, yellow, green, cyan, blue, magenta,
    // grey) shaded from light on the left to dark on the right.
    static lib::color_t palette_colour(int column, int row);
    // The cell's rectangle in a palette of that size (edges shared with the neighbours).
    static QRect cell_rect(int column, int row, int width, int height);

    lib::color_t ColorValue() const { return colour_; }
    void SetColorValue(lib::color_t c);

signals:
    void OnChangeColor(lib::color_t colour);
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    lib::color_t colour_ = 0;
};

class TColorSelectForm : public QDialog {
    Q_OBJECT

public:
    explicit TColorSelectForm(QWidget* parent = nullptr);

    // Shows the palette modally and returns its colour when the window closes, however it was
    // closed: a click has already chosen.
    lib::color_t choose(const QString& text, bool text_is_caption, lib::color_t colour);
    // " Цвет", " Цвет - 'text'" or the text itself.
    static QString window_text(const QString& text, bool text_is_caption);

    TColorSelector* ColorSelector1;
};
