#pragma once
// The paint box of the "Хроматограмма" page: paints the live view with the drawing that also
// serves printing and pictures, with the peaks hatched. The wheel and a drag with the left
// button are passed on as zoom and move requests; the window owns the range.

#include <QWidget>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "display/draw/my_graphics_draw.h"

class ChromatogramPaintBox : public QWidget {
    Q_OBJECT

public:
    // settings: read at every paint (the configuration may change between paints).
    ChromatogramPaintBox(MyGraphics& view, std::function<ViewDrawSettings()> settings,
                         QWidget* parent = nullptr);

    // The view changed: when it only gained points at the end, only the strip they fall in is
    // repainted; anything else repaints the whole box.
    void view_changed();
    const MyGraphicsPainter& painter() const { return painter_; }

signals:
    // Wheel notches, positive away from the operator (zoom in).
    void wheelTurned(int notches);
    void dragStarted(int y);
    void dragMoved(int y);
    void dragEnded();

protected:
    void paintEvent(QPaintEvent*) override;
    void wheelEvent(QWheelEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    MyGraphics& view_;
    std::function<ViewDrawSettings()> settings_;
    MyGraphicsPainter painter_;
    // What the box showed at the last change.
    struct Shown {
        int points = 0;
        std::pair<double, double> range;
        double upper = 0;
        std::vector<GazArea> marks;
        std::string message;
        std::size_t results = 0;
        lib::color_t background = 0, text = 0;
        ViewDrawSettings settings;
        QSize size;
    };
    Shown shown_;
    bool shown_valid_ = false;
    int wheel_angle_ = 0;  // eighths of a degree not yet turned into notches
    bool dragging_ = false;
};
