/*
 * Writes and reads the chromatogram section in a fixed little-endian order: message, two colours,
 * the point count and points, then the mark count and marks. Texts are stored in cp1251 and come
 * back as UTF-8. Reading checks each count against the bytes left before it allocates, and it
 * stops at the first short read.
 */
#include "records/chromatogram_section.h"

#include <array>

#include "lib/cp1251.h"

namespace {

// Smallest bytes of one stored point: status, two counts, seconds.
constexpr std::size_t min_point_bytes = 1 + 4 + 4 + 4;
// Smallest bytes of one stored mark: three integers, the peak, the flag, two empty texts.
constexpr std::size_t min_mark_bytes = 12 + 8 + 1 + 2;

// Reads a count and that many doubles. Values past CurvePoint::channels are consumed and dropped,
// and missing ones leave the series as it was. A count above remaining / 8 is refused before the
// loop.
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

// The version argument is ignored, and the current layout is written. Each series is preceded by
// its length so that read_series can accept other lengths.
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
    // Any version other than chromatogram_format_version is refused before a byte is read.
    if (version != chromatogram_format_version) return false;
    view.set_message(lib::cp1251_to_utf8(in.zstring()));
    view.background_colour = static_cast<lib::color_t>(in.i32());
    view.text_colour = static_cast<lib::color_t>(in.i32());
    const std::int32_t count = in.i32();
    // The count is bounded by the bytes left: 1300 remaining bytes allow at most 100 points, so a
    // forged count cannot drive reserve.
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
    // Sets the capacity to the number of points read.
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
        // Only the working window is stored, so the plain window starts equal to it.
        m.start = m.working_start;
        m.end = m.working_end;
        m.peak_value = in.f64();
        m.has_result = in.u8() != 0;
        m.short_name = lib::cp1251_to_utf8(in.zstring());
        m.value_text = lib::cp1251_to_utf8(in.zstring());
        // One check covers all of the mark's fields, because a short read yields zeros or empty
        // texts and sets the flag.
        if (in.failed()) return false;
        out.push_back(std::move(m));
    }
    return true;
}
