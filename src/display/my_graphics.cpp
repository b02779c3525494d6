/*
 * Scales and places a chromatogram curve on screen, turns gas options and their results into
 * marked areas, and saves or loads the view as a byte section. update_upper_bound finds the
 * largest plotted value and rounds it up to the next step of a fixed table, unless a manual bound
 * is set. update_marks turns each gas's times in seconds into point indexes at the given rate. The
 * writer and reader must keep the same field order. The reader also rebuilds what the section does
 * not store: the capacity from the point count, and each mark's start and end from its working
 * bounds.
 */
#include "display/my_graphics.h"

#include <algorithm>
#include <cmath>

#include "lib/cp1251.h"
#include "processing/calculated_gaz.h"
#include "processing/calculation.h"
#include "processing/gaz_options.h"
#include "records/byte_io.h"

namespace {

// Fills the array exactly: 4 fractions, then 1, 2, 4, 5 and 8 times each of the 7 decades 1 to 1e6
// (35 entries), then 1e7, for 40 in all, in ascending order as auto_upper_bound needs. The +1
// keeps the last decade despite floating-point rounding of the products.
std::array<double, 40> make_scale_table() {
    std::array<double, 40> t{};
    std::size_t k = 0;
    for (double v : {0.2, 0.4, 0.5, 0.8}) t[k++] = v;
    for (double decade = 1; decade <= 1e6 + 1; decade *= 10)
        for (double m : {1.0, 2.0, 4.0, 5.0, 8.0}) t[k++] = m * decade;
    t[k++] = 1e7;
    return t;
}

// Truncates toward zero, so 12.5 s at rate 10 gives 125 and 0.19 s at rate 10 gives 1. Values
// outside the int32 range clamp to ±2147483647. NaN fails both comparisons and gives -2147483647.
std::int32_t point_index(float seconds, double rate) {
    const double v = static_cast<double>(seconds) * rate;
    if (!(v > -2147483648.0 && v < 2147483647.0)) return v > 0 ? 2147483647 : -2147483647;
    return static_cast<std::int32_t>(v);
}

// Smallest bytes of one stored point: status, two counts, seconds.
constexpr std::size_t min_point_bytes = 1 + 4 + 4 + 4;
// Smallest bytes of one stored mark: three integers, the peak, the flag, two empty texts.
constexpr std::size_t min_mark_bytes = 12 + 8 + 1 + 2;

// Reads a length and then that many doubles. Only the first `channels` are kept; the rest are read
// and dropped. A shorter series leaves the remaining slots as they were. A length below zero, or
// longer than the remaining bytes can hold at 8 per value, fails before any value is read.
bool read_series(records::ByteReader& in, std::array<double, CurvePoint::channels>& series) {
    const std::int32_t m = in.i32();
    if (in.failed() || m < 0 || static_cast<std::size_t>(m) > in.remaining() / 8) return false;
    for (std::int32_t j = 0; j < m; ++j) {
        const double v = in.f64();
        if (j < CurvePoint::channels) series[static_cast<std::size_t>(j)] = v;
    }
    return true;
}

}  // namespace

const std::array<double, 40>& MyGraphics::auto_scale_table() {
    static const std::array<double, 40> table = make_scale_table();
    return table;
}

// Returns the first table step at or above the maximum, e.g. 3.7 gives 4 and 120 gives 200. Above
// 1e7 the maximum itself is returned, unrounded.
double MyGraphics::auto_upper_bound(double maximum) {
    for (double v : auto_scale_table())
        if (v >= maximum) return v;
    return maximum;
}

double MyGraphics::update_upper_bound(int max_channels, bool show_adc_values) {
    // The sentinel survives when there are no points or no channels, and then 1.0 is scaled
    // instead. max_channels is clamped to the range 0 to channels. A manual_upper_ of 0 selects
    // the automatic bound.
    double maximum = -1e100;
    const int channels = std::min(std::max(max_channels, 0), CurvePoint::channels);
    for (const CurvePoint& p : points_)
        for (int c = 0; c < channels; ++c) {
            maximum = std::max(maximum, p.second[static_cast<std::size_t>(c)]);
            if (show_adc_values) maximum = std::max(maximum, p.values[static_cast<std::size_t>(c)]);
        }
    if (maximum == -1e100) maximum = 1.0;
    upper_in_effect_ = manual_upper_ == 0 ? auto_upper_bound(maximum) : manual_upper_;
    return upper_in_effect_;
}

void MyGraphics::update_marks(const Calculation* calculation, const GazOptions& gases,
                              double rate) {
    // A null calculation gives every gas no result. calculation_ is stored only after the marks
    // are rebuilt.
    update_marks(gases, rate, [calculation](int i) -> const CalculatedGaz* {
        return calculation ? calculation->absolute_record(i) : nullptr;
    });
    calculation_ = calculation;
}

void MyGraphics::update_marks(const GazOptions& gases, double rate,
                              const std::function<const CalculatedGaz*(int)>& result_of) {
    // Reassigning resets every mark, so a result or value text from an earlier call cannot stay on
    // a gas that has none now.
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
        // An empty function is treated as no results at all.
        const CalculatedGaz* r = result_of ? result_of(i) : nullptr;
        if (r != nullptr) {
            m.value_text = r->value_text;
            m.peak_value = r->peak_value;
            m.has_result = true;
        }
    }
}

int MyGraphics::x_of(int i, int screen_points) const {
    // In thumbnail mode the x spread uses capacity_ instead of the screen point count. n is at
    // least 1 to avoid dividing by zero. The product is taken in long long so i times the width
    // cannot overflow int. Example: left 0, right 800, n 400, i 100 gives 200.
    long long n = thumbnail_ ? capacity_ : screen_points;
    if (n < 1) n = 1;
    return static_cast<int>(plot_.left +
                            static_cast<long long>(i) * (plot_.right - plot_.left) / n);
}

int MyGraphics::y_of(double v, double upper, double lower) const {
    // Maps lower to the bottom edge and upper to the top edge. Example: bottom 500, top 100, range
    // 0 to 10, v 5 gives 300. Equal bounds give the bottom edge. Results are clamped to ±1e9, and
    // NaN gives -1e9.
    if (upper == lower) return plot_.bottom;
    const double y = (plot_.top - plot_.bottom) * (v - lower) / (upper - lower) + plot_.bottom;
    if (!(y > -1e9 && y < 1e9)) return y > 0 ? 1000000000 : -1000000000;
    return static_cast<int>(y);
}

lib::color_t tint(lib::color_t colour, int d) {
    return lib::make_color(lib::color_r(colour) + d, lib::color_g(colour) + d,
                           lib::color_b(colour) + d);
}

lib::color_t contrast_colour(lib::color_t colour) {
    // Weighted brightness: pure red scores 76.5 and gets white text, and pure white scores 255 and
    // gets black.
    const double y =
        0.3 * lib::color_r(colour) + 0.5 * lib::color_g(colour) + 0.2 * lib::color_b(colour);
    return y >= 120 ? 0x000000u : 0xFFFFFFu;
}

// Writes the section in this order: the message as cp1251, the two colours, and the point count.
// Each point follows as its status byte, each of its two series with its length, and its seconds.
// Then come the mark count and, per mark, its colour, working bounds, peak value, result flag and
// two texts. Mark start, end and channel are not written.
void write_chromatogram_section(std::string& out, const MyGraphics& view, int /*version*/) {
    records::ByteWriter w(out);
    w.zstring(lib::utf8_to_cp1251(view.message()));
    w.i32(static_cast<std::int32_t>(view.background_colour));
    w.i32(static_cast<std::int32_t>(view.text_colour));
    w.i32(view.point_count());
    for (const CurvePoint& p : view.points()) {
        w.u8(p.status);
        w.i32(CurvePoint::channels);
        for (double v : p.values) w.f64(v);
        w.i32(CurvePoint::channels);
        for (double v : p.second) w.f64(v);
        w.i32(p.seconds);
    }
    w.i32(static_cast<std::int32_t>(view.marks().size()));
    for (const GazArea& m : view.marks()) {
        w.i32(static_cast<std::int32_t>(m.colour));
        w.i32(m.working_start);
        w.i32(m.working_end);
        w.f64(m.peak_value);
        w.u8(m.has_result ? 1 : 0);
        w.zstring(lib::utf8_to_cp1251(m.short_name));
        w.zstring(lib::utf8_to_cp1251(m.value_text));
    }
}

bool read_chromatogram_section(records::ByteReader& in, MyGraphics& view, int version) {
    // A false return can leave the message, the colours and part of the points or marks already
    // replaced.
    if (version != chromatogram_format_version) return false;
    view.set_message(lib::cp1251_to_utf8(in.zstring()));
    view.background_colour = static_cast<lib::color_t>(in.i32());
    view.text_colour = static_cast<lib::color_t>(in.i32());
    const std::int32_t count = in.i32();
    // Each count is checked against the remaining bytes divided by the smallest record size, so a
    // damaged count fails here instead of reserving a huge vector.
    if (in.failed() || count < 0 ||
        static_cast<std::size_t>(count) > in.remaining() / min_point_bytes)
        return false;
    std::vector<CurvePoint>& points = view.points();
    points.clear();
    points.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        CurvePoint p;
        p.status = in.u8();
        if (!read_series(in, p.values) || !read_series(in, p.second)) return false;
        p.seconds = in.i32();
        if (in.failed()) return false;
        points.push_back(p);
    }
    // The capacity becomes the loaded count, so thumbnail x positions spread exactly these points
    // across the width.
    view.set_capacity(count);
    const std::int32_t marks = in.i32();
    if (in.failed() || marks < 0 ||
        static_cast<std::size_t>(marks) > in.remaining() / min_mark_bytes)
        return false;
    std::vector<GazArea>& out = view.marks();
    out.clear();
    for (std::int32_t i = 0; i < marks; ++i) {
        GazArea m;
        m.colour = static_cast<lib::color_t>(in.i32());
        m.working_start = in.i32();
        m.working_end = in.i32();
        // Start and end are not stored, so they take the working bounds.
        m.start = m.working_start;
        m.end = m.working_end;
        m.peak_value = in.f64();
        m.has_result = in.u8() != 0;
        m.short_name = lib::cp1251_to_utf8(in.zstring());
        m.value_text = lib::cp1251_to_utf8(in.zstring());
        if (in.failed()) return false;
        out.push_back(std::move(m));
    }
    return true;
}
