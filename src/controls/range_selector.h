/*
 * Declares the two-slider interval control: properties for the range, the two values and the
 * scale, plus its colours and the coordinate helpers shared by painting and mouse handling. Every
 * setter goes through one template that stores the value and schedules a repaint only on a change,
 * and emits nothing; OnChange comes only from dragging.
 */
#pragma once
// A horizontal scale with two sliders that mark an interval: the retention-window editor
// drags the window's ends with it.

#include <QWidget>

#include "lib/color.h"

class RangeSelector : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int Min READ Min WRITE SetMin)
    Q_PROPERTY(int Max READ Max WRITE SetMax)
    Q_PROPERTY(int Value1 READ Value1 WRITE SetValue1)
    Q_PROPERTY(int Value2 READ Value2 WRITE SetValue2)
    Q_PROPERTY(int ScalesCount READ ScalesCount WRITE SetScalesCount)
    Q_PROPERTY(int Scale READ Scale WRITE SetScale)

public:
    // Which slider the current press grabbed; none between presses.
    enum class Drag { none, slider1, slider2 };

    explicit RangeSelector(QWidget* parent = nullptr);

    int Min() const { return min_; }
    int Max() const { return max_; }
    int Value1() const { return value1_; }
    int Value2() const { return value2_; }
    int ScalesCount() const { return scales_count_; }
    int Scale() const { return scale_; }
    lib::color_t SliderColor() const { return slider_color_; }
    lib::color_t IntervalColor() const { return interval_color_; }
    lib::color_t Color() const { return color_; }
    void SetMin(int v) { set(min_, v); }
    void SetMax(int v) { set(max_, v); }
    // Setters neither clamp nor order the values; only dragging keeps Value1 below Value2 and
    // within Min..Max.
    void SetValue1(int v) { set(value1_, v); }
    void SetValue2(int v) { set(value2_, v); }
    void SetScalesCount(int v) { set(scales_count_, v); }
    void SetScale(int v) { set(scale_, v); }
    void SetSliderColor(lib::color_t c) { set(slider_color_, c); }
    void SetIntervalColor(lib::color_t c) { set(interval_color_, c); }
    void SetColor(lib::color_t c) { set(color_, c); }

    // Slider size: the text height of "#" in the control's font.
    int SliderSize() const { return s_; }
    // Margins of two slider sizes keep the end sliders and labels inside the control; below 4 * s_
    // of width, the right end falls left of the left.
    int GetLeftCrd() const { return 2 * s_; }
    int GetRightCrd() const { return width() - 2 * s_; }
    // Pixel of a value; Min == Max puts every value at the left end.
    int CalcX(int value) const;
    // Value at a pixel; a zero-width track returns Min.
    int CalcPos(int x) const;
    bool HitCheck(int x, int slider_x) const;
    Drag drag_state() const { return drag_; }

signals:
    // After every change made by dragging.
    void OnChange(int value1, int value2);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    // update() only queues a paint, so several setter calls in a row repaint once.
    template <class T>
    void set(T& field, T value) {
        if (field == value) return;
        field = value;
        update();
    }
    void measure();

    // Defaults: range 0..100 with the interval 25..75 and ten scale steps.
    int min_ = 0, max_ = 100;
    int value1_ = 25, value2_ = 75;
    int scales_count_ = 10;
    int scale_ = 1;
    lib::color_t slider_color_ = 65280;       // green
    lib::color_t interval_color_ = 14606046;  // light grey
    lib::color_t color_ = 16777215;           // white
    Drag drag_ = Drag::none;
    // Used until measure runs in the constructor.
    int s_ = 12;
};
