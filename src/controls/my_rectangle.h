#pragma once
// A separator line or block: the control's colour lightened or darkened, with a frame.

#include <QWidget>

#include "lib/color.h"

class TMyRectangle : public QWidget {
    Q_OBJECT

public:
    explicit TMyRectangle(QWidget* parent = nullptr);

    // 0: free; otherwise the control keeps that size.
    int FixedWidth() const { return fixed_width_; }
    int FixedHeight() const { return fixed_height_; }
    void SetFixedWidth(int w);
    void SetFixedHeight(int h);

    lib::color_t Color = 15790320;
    int ColorLight = 0;  // added to each of R, G and B (clamped); -20 gives a darker line
    int BorderWidth = 0;
    lib::color_t BorderColor = 0;

    // The fill: Color with ColorLight added.
    lib::color_t fill_colour() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void apply_fixed_size();

    int fixed_width_ = 0;
    int fixed_height_ = 0;
};
