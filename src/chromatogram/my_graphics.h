#pragma once
// The chromatogram view model: one chromatogram (its points, the gas marks, the message and
// the scale) as the screen, the printer, saved pictures and the history pictures show it.
// This is the data half; painting lives in the drawing layer, which reads it, and the
// records store it.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "lib/color.h"
#include "lib/curve_point.h"

class Calculation;
class GazOptions;
struct CalculatedGaz;

// One gas mark: where the gas's windows lie in point indexes, and its result.
struct GazArea {
    lib::color_t colour = 0;
    std::int32_t working_start = 0;  // working retention window, point indexes
    std::int32_t working_end = 0;
    std::int32_t start = 0;  // configured window, point indexes
    std::int32_t end = 0;
    std::string short_name;  // "C1"
    std::string value_text;  // " 0,25% ", empty without a result
    double peak_value = 0;
    bool has_result = false;
    std::int32_t channel = 0;  // ADC channel, 0 or 1

    friend bool operator==(const GazArea&, const GazArea&) = default;
};

struct PlotRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const PlotRect&, const PlotRect&) = default;
};

class MyGraphics {
public:
    static constexpr lib::color_t default_background = 16777215;  // white
    static constexpr lib::color_t default_text = 0;               // black

    // The 40 automatic upper bounds: 0.2, 0.4, 0.5, 0.8, then 1, 2, 4, 5, 8 per decade from 1 to
    // 8000000, then 10000000.
    static const std::array<double, 40>& auto_scale_table();
    // The first bound of the table not below the maximum; the maximum itself above the table.
    static double auto_upper_bound(double maximum);

    // --- scale ---
    // upper 0 selects the automatic scale.
    void set_range(double lower, double upper) {
        lower_ = lower;
        manual_upper_ = upper;
    }
    // (lower, upper): the manual bound, or the bound in effect of the last scaling.
    std::pair<double, double> get_range() const {
        return {lower_, manual_upper_ != 0 ? manual_upper_ : upper_in_effect_};
    }
    // The scaling step of a draw: the largest second value of channels 0..max_channels-1
    // (and the main values too with show_adc_values) picks the automatic bound (1.0 without
    // points); a manual bound wins. Returns the bound in effect.
    double update_upper_bound(int max_channels, bool show_adc_values);
    double upper_in_effect() const { return upper_in_effect_; }
    double lower_bound() const { return lower_; }

    // --- the chromatogram ---
    void set_message(std::string text) { message_ = std::move(text); }
    const std::string& message() const { return message_; }
    void set_capacity(int n) { capacity_ = n; }
    int capacity() const { return capacity_; }
    void set_thumbnail(bool on) { thumbnail_ = on; }
    bool thumbnail() const { return thumbnail_; }

    void clear_points() { points_.clear(); }
    void add_point(const CurvePoint& p) { points_.push_back(p); }
    // Callers keep 0 <= i < point_count().
    CurvePoint point_at(int i) const { return points_[static_cast<std::size_t>(i)]; }
    int point_count() const { return static_cast<int>(points_.size()); }
    const std::vector<CurvePoint>& points() const { return points_; }
    std::vector<CurvePoint>& points() { return points_; }

    // Marks for every gas of the list with the given rate (points per second); the result of
    // gas i is the calculation's record of that gas (matched by name, so gases that finished
    // out of list order still carry their own results). Keeps the calculation for the legend.
    void update_marks(const Calculation* calculation, const GazOptions& gases, double rate);
    // The same with any source of the per-gas results (null: no result).
    void update_marks(const GazOptions& gases, double rate,
                      const std::function<const CalculatedGaz*(int)>& result_of);
    const std::vector<GazArea>& marks() const { return marks_; }
    std::vector<GazArea>& marks() { return marks_; }
    const Calculation* calculation() const { return calculation_; }

    lib::color_t background_colour = default_background;
    lib::color_t text_colour = default_text;

    // --- layout of the last draw (set by the drawing layer) ---
    void set_plot_rect(const PlotRect& r) { plot_ = r; }
    const PlotRect& plot_rect() const { return plot_; }
    // n = the capacity for a thumbnail, else screen_points (the view width in points).
    // n < 1 is taken as 1.
    int x_of(int i, int screen_points) const;
    // Equal bounds put every value on the bottom edge.
    int y_of(double v, double upper, double lower) const;

private:
    double lower_ = 0;
    double manual_upper_ = 0;
    double upper_in_effect_ = 1.0;
    PlotRect plot_;
    bool thumbnail_ = false;
    const Calculation* calculation_ = nullptr;
    std::string message_;
    int capacity_ = 0;
    std::vector<CurvePoint> points_;
    std::vector<GazArea> marks_;
};

// Each of R, G and B plus d, clamped to 0..255.
lib::color_t tint(lib::color_t colour, int d);
// Black when 0.3 R + 0.5 G + 0.2 B >= 120, else white.
lib::color_t contrast_colour(lib::color_t colour);
