#pragma once
// One line of text on a gradient with a frame and a shadow: the indicators of the main window
// and the calibration window.

#include <QString>
#include <QWidget>

#include "lib/color.h"

class TTextIndicator : public QWidget {
    Q_OBJECT

public:
    enum GradientDirection { gd_Vertical, gd_Horizontal };
    enum TextDirectionKind { td_Horizontal, td_Vertical };

    explicit TTextIndicator(QWidget* parent = nullptr);

    const QString& Caption() const { return caption_; }
    // Stores and redraws at once only when the text differs.
    void SetText(const QString& text);

    bool Gradient = true;
    GradientDirection GradientDir = gd_Horizontal;
    int BorderWidth = 2;
    lib::color_t BorderColor = 16711680;  // blue
    bool TextShadow = true;
    lib::color_t TextShadowColor = 8421504;
    int TextShadowSize = 1;
    Qt::Alignment Alignment = Qt::AlignHCenter;  // AlignLeft, AlignRight or AlignHCenter
    TextDirectionKind TextDirection = td_Horizontal;
    // Qt paints widgets through a back buffer anyway; kept for the forms that set it.
    bool DoubleBuffering = true;
    lib::color_t Color = 16777215;  // plain fill without the gradient
    lib::color_t FontColor = 0;

    lib::color_t GradientColor1() const { return gradient1_; }
    lib::color_t GradientColor2() const { return gradient2_; }
    void SetGradientColor1(lib::color_t c);
    void SetGradientColor2(lib::color_t c);

    // Number of paints so far (the operator's indicators refresh every tick; a text that did
    // not change must cost nothing).
    int paint_count() const { return paints_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString caption_;
    lib::color_t gradient1_ = 15461355;
    lib::color_t gradient2_ = 16767901;
    int paints_ = 0;
};
