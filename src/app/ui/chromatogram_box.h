#pragma once
// The paint box of the "Хроматограмма" page: paints the live view with the drawing that also
// serves printing and pictures, with the peaks hatched.

#include <QWidget>
#include <functional>

#include "display/draw/my_graphics_draw.h"

class ChromatogramPaintBox : public QWidget {
    Q_OBJECT

public:
    // settings: read at every paint (the configuration may change between paints).
    ChromatogramPaintBox(MyGraphics& view, std::function<ViewDrawSettings()> settings,
                         QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    MyGraphics& view_;
    std::function<ViewDrawSettings()> settings_;
    MyGraphicsPainter painter_;
};
