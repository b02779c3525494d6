/*
 * Computes the chromatogram view model's numbers. It picks the automatic upper bound of the plot
 * from a fixed table of round values. It rebuilds the gas marks from seconds into point indexes.
 * It maps point indexes and values to pixels inside the plot rectangle that the drawing layer
 * stores. update_upper_bound stores the bound in effect that get_range later reports, and
 * conversions saturate instead of overflowing int.
 */
#include "chromatogram/my_graphics.h"

#include <algorithm>
#include <cmath>

#include "processing/calculated_gaz.h"
#include "processing/calculation.h"
#include "processing/gaz_options.h"

namespace {

// Fills 4 fractions, then 1, 2, 4, 5 and 8 times each decade from 1 to 1e6 (7 decades, 35 values),
// then 1e7: 4 + 35 + 1 = 40 entries in ascending order, which auto_upper_bound relies on.
std::array<double, 40> make_scale_table() {
    std::array<double, 40> t{};
    std::size_t k = 0;
    for (double v : {0.2, 0.4, 0.5, 0.8}) t[k++] = v;
    for (double decade = 1; decade <= 1e6 + 1; decade *= 10)
        for (double m : {1.0, 2.0, 4.0, 5.0, 8.0}) t[k++] = m * decade;
    t[k++] = 1e7;
    return t;
}

// Seconds times points per second, truncated toward zero: 12.5 s at rate 10 gives 125.
// Out-of-range values saturate instead of an undefined conversion, and NaN falls to the negative
// end.
std::int32_t point_index(float seconds, double rate) {
    const double v = static_cast<double>(seconds) * rate;
    if (!(v > -2147483648.0 && v < 2147483647.0)) return v > 0 ? 2147483647 : -2147483647;
    return static_cast<std::int32_t>(v);
}

}  // namespace

const std::array<double, 40>& MyGraphics::auto_scale_table() {
    static const std::array<double, 40> table = make_scale_table();
    return table;
}

// A linear scan of the ascending table: 3.2 gives 4, 9 gives 10, a negative maximum gives 0.2, and
// anything above 1e7 comes back unchanged.
double MyGraphics::auto_upper_bound(double maximum) {
    for (double v : auto_scale_table())
        if (v >= maximum) return v;
    return maximum;
}

double MyGraphics::update_upper_bound(int max_channels, bool show_adc_values) {
    double maximum = -1e100;
    // Clamped to 0..CurvePoint::channels so the index stays inside each point's per-channel
    // arrays.
    const int channels = std::min(std::max(max_channels, 0), CurvePoint::channels);
    for (const CurvePoint& p : points_)
        for (int c = 0; c < channels; ++c) {
            maximum = std::max(maximum, p.second[static_cast<std::size_t>(c)]);
            if (show_adc_values) maximum = std::max(maximum, p.values[static_cast<std::size_t>(c)]);
        }
    // The sentinel survives only with no points or no channels; 1.0 then picks the automatic bound
    // 1.
    if (maximum == -1e100) maximum = 1.0;
    upper_in_effect_ = manual_upper_ == 0 ? auto_upper_bound(maximum) : manual_upper_;
    return upper_in_effect_;
}

void MyGraphics::update_marks(const Calculation* calculation, const GazOptions& gases,
                              double rate) {
    update_marks(gases, rate, [calculation](int i) -> const CalculatedGaz* {
        return calculation ? calculation->absolute_record(i) : nullptr;
    });
    calculation_ = calculation;
}

void MyGraphics::update_marks(const GazOptions& gases, double rate,
                              const std::function<const CalculatedGaz*(int)>& result_of) {
    // assign resets every mark to its defaults, so a gas without a result keeps an empty
    // value_text and has_result false.
    marks_.assign(static_cast<std::size_t>(gases.count()), GazArea{});
    for (int i = 0; i < gases.count(); ++i) {
        const Gaz& g = gases.gas(i);
        GazArea& m = marks_[static_cast<std::size_t>(i)];
        m.colour = g.colour;
        m.working_start = point_index(g.working_start, rate);
        m.working_end = point_index(g.working_end, rate);
        m.start = point_index(g.start, rate);
        m.end = point_index(g.end, rate);
        m.short_name = g.short_name;
        m.channel = g.channel;
        const CalculatedGaz* r = result_of ? result_of(i) : nullptr;
        if (r != nullptr) {
            m.value_text = r->value_text;
            m.peak_value = r->peak_value;
            m.has_result = true;
        }
    }
}

// Example: left 10, right 510, n 100 and i 50 give 10 + 50 * 500 / 100 = 260. The 64-bit product
// keeps a large i times the width from overflowing int.
int MyGraphics::x_of(int i, int screen_points) const {
    long long n = thumbnail_ ? capacity_ : screen_points;
    if (n < 1) n = 1;
    return static_cast<int>(plot_.left +
                            static_cast<long long>(i) * (plot_.right - plot_.left) / n);
}

int MyGraphics::y_of(double v, double upper, double lower) const {
    if (upper == lower) return plot_.bottom;
    // With top above bottom on screen, lower maps to bottom and upper to top: top 0, bottom 200,
    // range 0..10 and v 5 give 100. The clamp also sends NaN to -1e9.
    const double y = (plot_.top - plot_.bottom) * (v - lower) / (upper - lower) + plot_.bottom;
    if (!(y > -1e9 && y < 1e9)) return y > 0 ? 1000000000 : -1000000000;
    return static_cast<int>(y);
}

lib::color_t tint(lib::color_t colour, int d) {
    return lib::make_color(lib::color_r(colour) + d, lib::color_g(colour) + d,
                           lib::color_b(colour) + d);
}

// Weighted brightness: pure green 255 scores 127.5 and gets 0x000000, while pure blue 255 scores
// 51 and gets 0xFFFFFF.
lib::color_t contrast_colour(lib::color_t colour) {
    const double y =
        0.3 * lib::color_r(colour) + 0.5 * lib::color_g(colour) + 0.2 * lib::color_b(colour);
    return y >= 120 ? 0x000000u : 0xFFFFFFu;
}
