/*
 * Converts colours and typed bounds to and from the text kept in the settings file, and draws the
 * plot board with its graphics columns. Planshet::paint takes the time range from every column and
 * fills a PaintContext from it. It then splits the width into columns and draws each body (time
 * grid, value grid, curves, marks) before each header. While drawing, the columns register click
 * areas in the board's MouseEvents, which is cleared at the start of every paint. Later clicks
 * therefore act on the last painted picture, through the body and context each column saved. A
 * click on a header bound opens the host's BoundEditor. The next click or commit parses the typed
 * text, stores the new bound and raises notify; the new bounds then reach the settings file as
 * sections named from the prefix, key and caption.
 */
#include "display/draw/planshet.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPen>
#include <QScreen>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "display/draw/my_graphics_draw.h"
#include "lib/datetime.h"
#include "lib/numstr.h"
#include "settings/ini_file.h"

namespace lib {

namespace {

struct NamedColour {
    const char* name;
    color_t value;
};
// The basic colours the settings file has always named rather than numbered.
constexpr NamedColour named_colours[] = {
    {"clBlack", 0x000000},  {"clMaroon", 0x000080},  {"clGreen", 0x008000}, {"clOlive", 0x008080},
    {"clNavy", 0x800000},   {"clPurple", 0x800080},  {"clTeal", 0x808000},  {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0}, {"clRed", 0x0000FF},     {"clLime", 0x00FF00},  {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},   {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00},  {"clWhite", 0xFFFFFF},
};

// Case-insensitive comparison of equal-length strings; the cast to unsigned char keeps
// std::tolower defined for bytes above 127.
bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Returns a narrowed view without copying; text made only of blanks gives an empty view.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

}  // namespace

// A colour found in the table is written as its name; any other is written as "$" and eight
// uppercase hex digits, e.g. 0x123456 gives "$00123456". text_to_color reads both forms back.
std::string color_to_text(color_t c) {
    for (const NamedColour& n : named_colours)
        if (n.value == c) return n.name;
    char buf[16];
    std::snprintf(buf, sizeof buf, "$%08X", static_cast<unsigned>(c));
    return buf;
}

// Names are tried before numbers, with blanks around them removed first.
std::optional<color_t> text_to_color(std::string_view text) {
    text = trimmed(text);
    for (const NamedColour& n : named_colours)
        if (same_name(text, n.name)) return n.value;
    int base = 10;
    if (!text.empty() && text.front() == '$') {
        text.remove_prefix(1);
        base = 16;
    } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    // A lone "$" ends up empty here and is refused.
    if (text.empty()) return std::nullopt;
    bool negative = false;
    // A minus sign is taken only on decimal text; "$-1" is refused by from_chars, which takes no
    // sign for an unsigned type.
    if (base == 10 && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    std::uint32_t v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v, base);
    // The whole text must be consumed, so "12abc" is refused; a value beyond 32 bits fails with
    // result_out_of_range. Traces: "$FF" gives 255, "-5" is refused below, and 16777216 is over
    // 0xFFFFFF and refused.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
    // The colours are 0x00BBGGRR; a negative number is one of the system's colour codes,
    // which mean nothing here.
    if (negative || v > 0xFFFFFFu) return std::nullopt;
    return v;
}

// Copies the text into a std::string so that a decimal comma can be rewritten as a point in place.
std::optional<double> parse_bound(std::string_view text) {
    text = trimmed(text);
    std::string s(text);
    const auto comma = s.find(',');
    const auto point = s.find('.');
    // "1,000.5" or "1.000,5": which of them is the decimal sign is anybody's guess.
    if (comma != std::string::npos && point != std::string::npos) return std::nullopt;
    // Only the first comma is replaced. In "1,2,3" the second comma stops from_chars early and the
    // end check refuses the text.
    if (comma != std::string::npos) s[comma] = '.';
    if (s.empty()) return std::nullopt;
    std::size_t i = 0;
    bool negative = false;
    // The sign is handled by hand and the magnitude parsed without it. from_chars for double takes
    // no leading '+', so "+2,5" would fail otherwise.
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        i = 1;
    }
    // After the sign only a digit or a point may follow, so "-", "e5", "inf" and "nan" are refused
    // here.
    if (i >= s.size() || !(std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.'))
        return std::nullopt;
    double v = 0;
    // The general format also accepts an exponent: "2,5e3" becomes "2.5e3" and gives 2500.
    const auto r =
        std::from_chars(s.data() + i, s.data() + s.size(), v, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v))
        return std::nullopt;
    // Trace: "-0,01" becomes "-0.01", is parsed from index 1 as 0.01, and is returned as -0.01.
    return negative ? -v : v;
}

}  // namespace lib

namespace lib::graphics {

namespace {

constexpr int header_font_size = 9;
constexpr color_t grid_colour = 0xC8C8C8;
constexpr color_t grid_text_colour = 0x606060;
// Texts shown by the editor when commit_edit refuses a bound; the second one is for the column's
// log bounds.
constexpr const char* refused_text =
    "Граница шкалы должна быть числом: цифры и одна запятая или точка, например 2,5";
constexpr const char* refused_log_text =
    "Граница логарифмической шкалы должна быть числом больше нуля, например 0,01";

// Exclusive right edge (x + width), one more than QRect::right(); bottom_of works the same way
// vertically.
int right_of(const QRect& r) {
    return r.x() + r.width();
}
int bottom_of(const QRect& r) {
    return r.y() + r.height();
}
// Builds a rect from exclusive right and bottom edges, the inverse of right_of and bottom_of.
QRect edges(int left, int top, int right, int bottom) {
    return QRect(left, top, right - left, bottom - top);
}

// Toward zero, and far-off points kept at a distance the painter can still clip.
int clamp_coord(double v) {
    // NaN fails the test v > -far and so maps to the low limit. Values within range are truncated
    // toward zero, e.g. -2.7 gives -2.
    constexpr double far = 1 << 24;
    if (!(v > -far)) return -(1 << 24);
    if (v > far) return 1 << 24;
    return static_cast<int>(v);
}

// A width of 0 or less still draws with a one-pixel pen.
void set_pen(QPainter& p, color_t c, int width, Qt::PenStyle style = Qt::SolidLine) {
    QPen pen(to_qcolor(c));
    pen.setWidth(std::max(1, width));
    pen.setStyle(style);
    p.setPen(pen);
}

void outline(QPainter& p, const QRect& r, color_t colour) {
    p.setBrush(Qt::NoBrush);
    set_pen(p, colour, 1);
    // Right and bottom are pulled in by one so that a one-pixel frame lies inside r.
    p.drawRect(edges(r.x(), r.y(), right_of(r) - 1, bottom_of(r) - 1));
}

// Changes only the point size and keeps the painter's font family.
void use_header_font(QPainter& canvas) {
    QFont f = canvas.font();
    f.setPointSize(header_font_size);
    canvas.setFont(f);
}

// Falls back to 96 when there is no application instance or no primary screen.
double default_dpi() {
    if (QGuiApplication::instance() != nullptr)
        if (const QScreen* s = QGuiApplication::primaryScreen()) return s->logicalDotsPerInch();
    return 96;
}

QRect area_rect(const QRect& r) {
    // Areas leave out their edges: one pixel more on every side keeps the whole box inside.
    return edges(r.x() - 1, r.y() - 1, right_of(r) + 1, bottom_of(r) + 1);
}

// The enlarged box is stored as left, top and exclusive right and bottom edges.
std::shared_ptr<RectArea> make_area(const QRect& r) {
    auto a = std::make_shared<RectArea>();
    const QRect e = area_rect(r);
    a->rect = {e.x(), e.y(), right_of(e), bottom_of(e)};
    return a;
}

}  // namespace

// Days since min_time times pixels per day, truncated, then moved down by the header and up by the
// scroll. Example: step 1/24, 37.8 px/cm, t two hours after min_time gives 75.6, truncated to 75;
// with header 40 and position 10 the result is 105.
int PaintContext::y_of(double t) const {
    return clamp_coord((t - min_time) * (px_per_cm / time_step)) + header_height - position;
}

// ---------------------------------------------------------------------------------------------
// GraphicsColumn

void GraphicsColumn::add_curve(std::string caption, std::string key, double left, double right,
                               color_t colour, int width) {
    // The order of curves is the order of the header rows, and the index that marks and
    // RangeClickData refer to.
    curves.push_back({std::move(caption), std::move(key), left, right, colour, width});
}

int GraphicsColumn::channel(const Curve& c) const {
    // -1 when no channel_of is bound; callers treat a negative channel as having no data.
    return channel_of ? channel_of(c.key) : -1;
}

int GraphicsColumn::count(int ch) const {
    // A negative count from point_count is treated as 0, and so are a negative channel and an
    // unbound point_count.
    return ch >= 0 && point_count ? std::max(0, point_count(ch)) : 0;
}

// Binary search that needs each channel's times in non-decreasing order. An empty channel also
// returns 0, so callers check count first.
int GraphicsColumn::index_at(int ch, double t) const {
    const int n = count(ch);
    if (n == 0) return 0;
    if (t < time_at(ch, 0)) return 0;
    int lo = 0, hi = n - 1;  // time_at(lo) <= t
    while (lo < hi) {
        // The midpoint rounds up so that lo = mid always moves forward. Example with times 0,1,2,3
        // and t = 1.5: mid 2 is too late, so hi becomes 1; mid 1 fits, so 1 is returned.
        const int mid = lo + (hi - lo + 1) / 2;
        if (time_at(ch, mid) <= t)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

// Linear mapping of k pixels per unit from a to the left edge. A log column uses its shared log
// bounds for every curve instead of each curve's own bounds. Example: bounds 0 and 10 over x
// 100..200 give k = 10, and v = 2.5 lands at 125.
GraphicsColumn::XScale GraphicsColumn::x_scale(const Curve& c, int x0, int x1) const {
    XScale s;
    s.x0 = x0;
    double a = c.left, b = c.right;
    if (log_scale) {
        s.log = true;
        if (log_left <= 0 || log_right <= 0) {
            // A log bound of 0 or less leaves no scale: every value then maps to -1.
            s.none = true;
            return s;
        }
        a = std::log10(log_left);
        b = std::log10(log_right);
    }
    s.a = a;
    // Equal bounds would divide by zero; every value then maps to x0.
    s.flat = b == a;
    if (!s.flat) s.k = (x1 - x0) / (b - a);
    return s;
}

int GraphicsColumn::XScale::x(double v) const {
    // The -1 results are clamped to the left edge by the callers.
    if (none) return -1;
    if (log) {
        if (v <= 0) return -1;
        v = std::log10(v);
    }
    if (flat) return x0;
    // Adding 0.5 before truncation rounds non-negative coordinates to the nearest pixel.
    return clamp_coord((v - a) * k + x0 + 0.5);
}

// Recomputes the scale on every call; the loops over points call x_scale once instead.
int GraphicsColumn::x_of(const Curve& c, double v, int x0, int x1) const {
    return x_scale(c, x0, x1).x(v);
}

// Reads only each channel's first and last times. The caller starts from 1e30 and -1e30, so if no
// column has data the range stays inverted, and paint and scroll_range read that as no data.
void GraphicsColumn::time_range(double& min_time, double& max_time) {
    for (const Curve& c : curves) {
        const int ch = channel(c);
        const int n = count(ch);
        if (n == 0) continue;
        min_time = std::min({min_time, time_at(ch, 0), time_at(ch, n - 1)});
        max_time = std::max({max_time, time_at(ch, 0), time_at(ch, n - 1)});
    }
}

// Must match draw_header's layout. Each row is 1.5 text heights tall on a log column and 2
// otherwise, with a fifth of a row added below; a log column also adds a line for its shared
// bounds. Example with th = 15 and three curves: 30·3 + 6 = 96 px, or 22·3 + 4 + 15 + 4 = 89 px on
// a log column.
int GraphicsColumn::header_height(QPainter& canvas, int orientation) {
    if (orientation != Planshet::orientation_vertical) return 0;
    use_header_font(canvas);
    const int th = canvas.fontMetrics().height();
    const int r = log_scale ? th * 15 / 10 : th * 20 / 10;
    int h = r * static_cast<int>(curves.size()) + r / 5;
    if (log_scale) h += th + r / 5;
    return h;
}

bool GraphicsColumn::visible_range(int ch, const PaintContext& ctx, int& i1, int& i2) const {
    const int n = count(ch);
    if (n == 0) return false;
    // Three more points on each side keep the segments that cross the top and bottom edges drawn
    // to those edges.
    i1 = std::clamp(index_at(ch, ctx.t1) - 3, 0, n - 1);
    i2 = std::clamp(index_at(ch, ctx.t2) + 3, 0, n - 1);
    return true;
}

void GraphicsColumn::draw_value_grid(QPainter& canvas, int, const QRect& body,
                                     const PaintContext& ctx) {
    const int x0 = body.x(), x1 = right_of(body);
    QPen pen(to_qcolor(grid_colour));
    pen.setDashPattern({2, 2});
    canvas.setPen(pen);
    // The dashes start above the body by the scrolled amount, so they move with the chart.
    const int top = body.y() - ctx.position % 32;
    const int bottom = bottom_of(body);
    if (!log_scale) {
        // Linear columns get grid_divisions - 1 evenly spaced lines; the default 4 puts them at
        // each quarter of the width.
        for (int k = 1; k < grid_divisions; ++k) {
            const int x = x0 + (x1 - x0) * k / grid_divisions;
            canvas.drawLine(x, top, x, bottom);
        }
        return;
    }
    if (log_left <= 0 || log_right <= 0) return;
    // A scratch curve for x_of; its left and right are not used because the column is in log mode.
    const Curve scale{"", "", log_left, log_right, 0, 1};
    const int e1 = static_cast<int>(std::log10(std::min(log_left, log_right)));
    const int e2 = static_cast<int>(std::log10(std::max(log_left, log_right)));
    const double lo = std::min(log_left, log_right), hi = std::max(log_left, log_right);
    // Lines are drawn at 2..10 times each decade, and at the decade itself only when it lies
    // strictly inside the bounds. For bounds 1 and 100 this gives lines at 2…10 and 20…100, and
    // none at 1.
    for (int e = e1; e <= e2; ++e) {
        const double decade = std::pow(10.0, e);
        for (int j = 0; j <= 9; ++j) {
            const double v = j == 0 ? decade : (j + 1) * decade;
            const bool inside = j == 0 ? (v > lo && v < hi) : (v >= lo && v <= hi);
            if (!inside) continue;
            const int x = x_of(scale, v, x0, x1);
            canvas.drawLine(x, top, x, bottom);
        }
    }
}

void GraphicsColumn::draw_curve(QPainter& canvas, const Curve& c, const QRect& body,
                                const PaintContext& ctx) {
    const int ch = channel(c);
    // Curves whose bounds are closer than min_span are not drawn, even in a log column.
    if (ch < 0 || std::abs(c.left - c.right) < min_span) return;
    int i1 = 0, i2 = 0;
    if (!visible_range(ch, ctx, i1, i2)) return;
    const int x0 = body.x(), x1 = right_of(body);
    points_.clear();
    // Three days at an hour a centimetre put a hundred readings on every pixel row. The
    // readings of one row are drawn as the row's first, leftmost, rightmost and last point:
    // the line covers exactly the same pixels, with a fraction of the points.
    const auto add = [this](QPoint p) {
        // Skips a point equal to the previous one.
        if (points_.empty() || points_.back() != p) points_.push_back(p);
    };
    QPoint first, last;
    int min_x = 0, max_x = 0;
    bool run = false;
    const auto flush = [&] {
        if (!run) return;
        add(first);
        add(QPoint(min_x, first.y()));
        add(QPoint(max_x, first.y()));
        add(last);
    };
    const XScale scale = x_scale(c, x0, x1);
    for (int i = i1; i <= i2; ++i) {
        // Values outside the bounds are pinned to the body's edges, one pixel inside the right
        // edge.
        const QPoint p(std::clamp(scale.x(value_at(ch, i)), x0, x1 - 1), ctx.y_of(time_at(ch, i)));
        // Only consecutive points on one row join a run; a later return to that row starts a new
        // run.
        if (run && p.y() == first.y()) {
            last = p;
            min_x = std::min(min_x, p.x());
            max_x = std::max(max_x, p.x());
            continue;
        }
        flush();
        first = last = p;
        min_x = max_x = p.x();
        run = true;
    }
    flush();
    set_pen(canvas, c.colour, c.width);
    canvas.setBrush(Qt::NoBrush);
    // A single remaining point is drawn as a point so that it still shows.
    if (points_.size() == 1) {
        canvas.drawPoint(points_.front());
        return;
    }
    draw_polyline(canvas, points_.data(), static_cast<int>(points_.size()));
}

// A mark keeps its curve index and time rather than pixels, so each paint puts it back at
// index_at(time) on the current scroll. Each mark gets a 5×5 box on the curve and a value label
// whose inside is a click area that removes the mark.
void GraphicsColumn::draw_marks(QPainter& canvas, const QRect& body, const PaintContext& ctx) {
    const int x0 = body.x(), x1 = right_of(body);
    const QFontMetrics fm = canvas.fontMetrics();
    for (std::size_t m = 0; m < marks.size(); ++m) {
        const Mark& mark = marks[m];
        // Marks whose curve index no longer fits the curve list are skipped.
        if (mark.curve < 0 || mark.curve >= static_cast<int>(curves.size())) continue;
        const Curve& c = curves[static_cast<std::size_t>(mark.curve)];
        const int ch = channel(c);
        if (count(ch) == 0 || std::abs(c.left - c.right) < min_span) continue;
        const int i = index_at(ch, mark.time);
        const double v = value_at(ch, i);
        const int x = std::clamp(x_of(c, v, x0, x1), x0, x1 - 1);
        const int y = ctx.y_of(time_at(ch, i));
        set_pen(canvas, c.colour, 1);
        canvas.setBrush(Qt::white);
        canvas.drawRect(edges(x - 2, y - 2, x + 3, y + 3));
        const QString text = QString::fromStdString(lib::real_to_text(v));
        // The label is 6 px wider and 2 px taller than its text.
        const int w = fm.horizontalAdvance(text) + 6, h = fm.height() + 2;
        int left = x + 6;
        if (left + w > x1) left = x - 6 - w;  // no room on the right: the label goes left
        const QRect box(left, y - h / 2, w, h);
        canvas.drawRect(edges(box.x(), box.y(), right_of(box) - 1, bottom_of(box) - 1));
        canvas.drawText(box, Qt::AlignCenter, text);
        auto area =
            make_area(edges(box.x() + 1, box.y() + 1, right_of(box) - 1, bottom_of(box) - 1));
        area->data = static_cast<int>(m);
        area->on_click = [this](const boost::any& data, int, int) {
            const int index = boost::any_cast<int>(data);
            // The index is checked again because marks may have been erased since the paint that
            // registered this area.
            if (index < 0 || index >= static_cast<int>(marks.size())) return;
            marks.erase(marks.begin() + index);
            if (board != nullptr) board->notify();
        };
        // board is not null here because draw_body calls this only with a board.
        board->mouse().add(std::move(area));
    }
}

// Saves the body and context for add_mark_at, then registers the whole body as a click area before
// the curves and marks. This area uses the exact body rect, not the enlarged one from make_area.
void GraphicsColumn::draw_body(QPainter& canvas, const QRect& body, const PaintContext& ctx) {
    last_body_ = body;
    last_ctx_ = ctx;
    if (board != nullptr) {
        auto area = std::make_shared<RectArea>();
        area->rect = {body.x(), body.y(), right_of(body), bottom_of(body)};
        area->data = DblAreaHelper{};
        area->on_click = [this](const boost::any&, int x, int y) {
            // The body's corner is added to the callback's x and y to give board coordinates
            // again.
            add_mark_at(x + last_body_.x(), y + last_body_.y());
        };
        board->mouse().add(std::move(area));
    }
    for (const Curve& c : curves) draw_curve(canvas, c, body, ctx);
    if (board != nullptr) draw_marks(canvas, body, ctx);
}

// Finds the visible point nearest to the click among all curves, by squared pixel distance, using
// the last paint's context. On a tie the first point found is kept.
void GraphicsColumn::add_mark_at(int px, int py) {
    if (!marks_enabled) return;
    const int x0 = last_body_.x(), x1 = right_of(last_body_);
    double best = 1e10;
    int best_curve = -1;
    double best_time = 0;
    for (std::size_t ci = 0; ci < curves.size(); ++ci) {
        const Curve& c = curves[ci];
        const int ch = channel(c);
        if (ch < 0 || std::abs(c.left - c.right) < min_span) continue;
        int i1 = 0, i2 = 0;
        if (!visible_range(ch, last_ctx_, i1, i2)) continue;
        const XScale scale = x_scale(c, x0, x1);
        for (int i = i1; i <= i2; ++i) {
            const double dx = std::clamp(scale.x(value_at(ch, i)), x0, x1 - 1) - px;
            const double dy = last_ctx_.y_of(time_at(ch, i)) - py;
            const double d = dx * dx + dy * dy;
            if (d < best) {
                best = d;
                best_curve = static_cast<int>(ci);
                best_time = time_at(ch, i);
            }
        }
    }
    // Farther than mark_reach adds nothing. With 32 px the limit is 1024: a point 20, 20 away
    // (800) is taken, one 30, 30 away (1800) is not.
    if (best_curve < 0 || best > double(mark_reach) * mark_reach) return;
    marks.push_back({best_curve, best_time});
    if (board != nullptr) board->notify();
}

// Draws one row per curve at header.y() + i·r: the caption, then a line sample. Linear columns add
// tick marks and clickable left and right bounds; log columns draw one shared pair of log bounds
// below the rows instead.
void GraphicsColumn::draw_header(QPainter& canvas, int orientation, const QRect& header) {
    if (orientation != Planshet::orientation_vertical) return;
    use_header_font(canvas);
    const QFontMetrics fm = canvas.fontMetrics();
    const int th = fm.height();
    const int r = log_scale ? th * 15 / 10 : th * 20 / 10;
    const int x0 = header.x(), x1 = right_of(header);
    canvas.setBrush(Qt::NoBrush);

    // Draws a bound label inset 3 px from its end of the column and registers an enlarged click
    // area on it. The area's data says which bound, and a click opens the editor over the label's
    // box.
    const auto bound = [&](double value, int y, bool right_end, RangeClickData what) {
        const QString text = QString::fromStdString(lib::real_to_text(value));
        const int w = fm.horizontalAdvance(text);
        const int left = right_end ? x1 - 3 - w : x0 + 3;
        const QRect box(left, y, w, th);
        canvas.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, text);
        if (board == nullptr) return;
        auto area = make_area(box);
        area->data = what;
        // The box is captured by value because the area outlives this paint.
        area->on_click = [this, box](const boost::any& data, int, int) {
            start_edit(boost::any_cast<RangeClickData>(data), box);
        };
        board->mouse().add(std::move(area));
    };

    for (std::size_t i = 0; i < curves.size(); ++i) {
        const Curve& c = curves[i];
        const int top = header.y() + static_cast<int>(i) * r;
        set_pen(canvas, c.colour, 1);
        canvas.drawText(edges(x0, top, x1, top + th), Qt::AlignHCenter | Qt::AlignVCenter,
                        QString::fromStdString(c.caption));
        // On a log column the sample sits in the middle of the space under the caption; otherwise
        // it sits half a text height below the caption.
        const int line_y = log_scale ? top + th + (r - th) / 2 : top + th + th / 2;
        set_pen(canvas, c.colour, c.width);
        canvas.drawLine(x0 + 3, line_y, x1 - 4, line_y);
        if (log_scale) continue;
        set_pen(canvas, c.colour, 1);
        for (int k = 1; k < grid_divisions; ++k) {
            const int x = x0 + (x1 - x0) * k / grid_divisions;
            canvas.drawLine(x, line_y - th / 4, x, line_y);
        }
        // The bounds sit over the ends of the line sample, on the background.
        const int by = top + th;
        const QColor back = board ? to_qcolor(board->background) : QColor(Qt::white);
        for (bool right : {false, true}) {
            const QString text =
                QString::fromStdString(lib::real_to_text(right ? c.right : c.left));
            const int w = fm.horizontalAdvance(text);
            // Each patch is 4 px wider than its label, so the line sample shows only between the
            // two bounds.
            canvas.fillRect(right ? x1 - 5 - w : x0 + 1, by, w + 4, th, back);
        }
        set_pen(canvas, c.colour, 1);
        bound(c.left, by, false, {static_cast<int>(i), false, false});
        bound(c.right, by, true, {static_cast<int>(i), true, false});
    }
    if (log_scale) {
        const int top = header.y() + static_cast<int>(curves.size()) * r + r / 5;
        // The log bounds use the frame colour, or 0 when there is no board.
        set_pen(canvas, board != nullptr ? board->frame : 0, 1);
        // The curve index is 0 for log bounds; start_edit ignores it when log is set.
        bound(log_left, top, false, {0, false, true});
        bound(log_right, top, true, {0, true, true});
    }
}

// Opens the host editor over the clicked label and records which bound is being edited, with
// edit_curve = -1 meaning a log bound. commit_edit and cancel_edit read this state later.
void GraphicsColumn::start_edit(const RangeClickData& what, const QRect& value_box) {
    if (board == nullptr || board->host() == nullptr) return;
    if (!what.log && (what.curve < 0 || what.curve >= static_cast<int>(curves.size()))) return;
    edit_state = what.right ? edit_right : edit_left;
    edit_curve = what.log ? -1 : what.curve;
    const double value = what.log
                             ? (what.right ? log_right : log_left)
                             : (what.right ? curves[static_cast<std::size_t>(what.curve)].right
                                           : curves[static_cast<std::size_t>(what.curve)].left);
    const color_t colour =
        what.log ? board->frame : curves[static_cast<std::size_t>(what.curve)].colour;
    // At least 24 px wide, otherwise a third of an inch: 32 px at 96 dpi.
    const int w = std::max(24, static_cast<int>(board->dpi() / 3));
    // The editor is 6 px taller than the label and centred on it vertically.
    const int h = value_box.height() + 6;
    const QPoint origin = board->origin ? board->origin() : QPoint();
    // A right bound's editor ends 2 px past the label's right edge; a left bound's editor starts 2
    // px before the label.
    const int left = what.right ? right_of(value_box) - w + 2 : value_box.x() - 2;
    const int top = value_box.y() + value_box.height() / 2 - h / 2;
    // origin turns board coordinates into host window coordinates.
    board->host()->open(QRect(left + origin.x(), top + origin.y(), w, h),
                        QString::fromStdString(lib::real_to_text(value)), colour,
                        board->background);
}

// Returns true when nothing is being edited. Refused text keeps the editor and edit_state and
// returns false. Example: "0" is refused for a log bound; "0,5" is taken as 0.5.
bool GraphicsColumn::commit_edit() {
    if (edit_state == edit_none || board == nullptr || board->host() == nullptr) return true;
    BoundEditor& editor = *board->host();
    const bool log = edit_curve < 0;
    const std::optional<double> v = lib::parse_bound(editor.text().toStdString());
    if (!v || (log && *v <= 0)) {
        editor.refuse(QString::fromUtf8(log ? refused_log_text : refused_text));
        return false;
    }
    if (log) {
        (edit_state == edit_left ? log_left : log_right) = *v;
    } else if (edit_curve < static_cast<int>(curves.size())) {
        Curve& c = curves[static_cast<std::size_t>(edit_curve)];
        (edit_state == edit_left ? c.left : c.right) = *v;
    }
    editor.close();
    edit_state = edit_none;
    board->notify();
    return true;
}

// Closes the editor and clears the state without storing the text; the board is notified so it
// repaints.
void GraphicsColumn::cancel_edit() {
    if (edit_state == edit_none) return;
    if (board != nullptr && board->host() != nullptr) board->host()->close();
    edit_state = edit_none;
    if (board != nullptr) board->notify();
}

// Each curve has its section named prefix_key_caption, e.g. "pl_T1_Temp", so two curves with the
// same key and caption share a section and the later one wins. The column's log bounds go into
// prefix_name.
void GraphicsColumn::save(const std::string& prefix, IniFile& ini) {
    for (const Curve& c : curves) {
        const std::string s = prefix + "_" + c.key + "_" + c.caption;
        ini.write_string(s, "left", lib::round_trip_text(c.left));
        ini.write_string(s, "right", lib::round_trip_text(c.right));
        ini.write_string(s, "color", lib::color_to_text(c.colour));
        ini.write_integer(s, "width", c.width);
    }
    const std::string s = prefix + "_" + name;
    ini.write_string(s, "log_left", lib::round_trip_text(log_left));
    ini.write_string(s, "log_right", lib::round_trip_text(log_right));
}

// Reads the sections that save writes. A missing width keeps the curve's width because that width
// is the default passed to read_integer.
void GraphicsColumn::load(const std::string& prefix, IniFile& ini) {
    // A value that is no number keeps what the curve has.
    const auto real = [&ini](const std::string& section, const char* key, double& v) {
        if (const auto read = lib::parse_bound(ini.read_string(section, key, ""))) v = *read;
    };
    for (Curve& c : curves) {
        const std::string s = prefix + "_" + c.key + "_" + c.caption;
        real(s, "left", c.left);
        real(s, "right", c.right);
        const std::string colour = ini.read_string(s, "color", "");
        // A colour that is missing or not understood leaves the curve's colour as it is.
        if (!colour.empty())
            if (const auto parsed = lib::text_to_color(colour)) c.colour = *parsed;
        c.width = ini.read_integer(s, "width", c.width);
    }
    const std::string s = prefix + "_" + name;
    real(s, "log_left", log_left);
    real(s, "log_right", log_right);
}

// ---------------------------------------------------------------------------------------------
// Planshet

Planshet::Planshet() {
    // The screen's dpi is read once, when the board is made.
    set_dpi(default_dpi());
    time_text = [](double t) {
        return QString::fromStdString(lib::format_date_time("%H:%M:%S", t));
    };
}

Planshet::~Planshet() = default;

void Planshet::set_dpi(double dpi) {
    // Any dpi of 0 or less becomes 96. The factor is inches per centimetre, so 96 dpi gives about
    // 37.8 px per cm.
    dpi_ = dpi > 0 ? dpi : 96;
    px_per_cm_ = dpi_ * 0.39370078740157477;
}

// A null column is ignored. The back-pointer gives each column the board's mouse areas, host
// editor and notify.
void Planshet::add_column(std::shared_ptr<Column> column) {
    if (!column) return;
    column->board = this;
    columns_.push_back(std::move(column));
}

// changed_buffered is used only on a buffered board that has a slot connected; otherwise changed
// is raised if it has slots.
void Planshet::notify() {
    if (buffered_ && !changed_buffered.empty())
        changed_buffered();
    else if (!changed.empty())
        changed();
}

void Planshet::set_position(int p) {
    // Setting the same position raises nothing.
    if (p == position_) return;
    position_ = p;
    notify();
}

void Planshet::set_time_step(double days_per_cm) {
    time_step_ = days_per_cm;
    // Raises changed directly, whatever buffered_ is. A step of 0 is stored, and paint and
    // scroll_range then treat the board as having no data.
    if (!changed.empty()) changed();
}

int Planshet::max_header_height(QPainter& canvas) {
    int h = 0;
    for (const auto& c : columns_) {
        // Each column's header font change is undone before the next column is measured and before
        // returning.
        canvas.save();
        h = std::max(h, c->header_height(canvas, orientation));
        canvas.restore();
    }
    return h;
}

std::optional<Planshet::ScrollRange> Planshet::scroll_range(const QRect& box, const QFont& font) {
    if (columns_.empty()) return std::nullopt;
    // A 1×1 image gives a painter that can measure the header fonts.
    QImage probe(1, 1, QImage::Format_RGB32);
    QPainter canvas(&probe);
    canvas.setFont(font);
    ScrollRange r;
    r.visible = box.height() - max_header_height(canvas);
    if (r.visible < 0) r.visible = 1;
    double min_time = 1e30, max_time = -1e30;
    for (const auto& c : columns_) c->time_range(min_time, max_time);
    if (min_time > max_time || time_step_ == 0) return std::nullopt;
    r.length =
        clamp_coord(std::trunc((max_time - min_time) * px_per_cm_ / time_step_ + 0.5)) - r.visible;
    // The position is limited only from above.
    r.position = std::min(position_, r.length);
    return r;
}

void Planshet::paint(QPainter& target, color_t back, int width, int height) {
    if (columns_.empty()) return;
    // Areas from the previous paint are dropped; this paint registers new ones.
    mouse_.clear();
    QPainter* canvas = &target;
    std::optional<QPainter> buffer;
    if (buffered_) {
        // The bitmap only grows; drawImage below copies only width × height from it.
        if (bitmap_.isNull() || bitmap_.width() < width || bitmap_.height() < height)
            bitmap_ = QImage(std::max(1, width), std::max(1, height), QImage::Format_RGB32);
        buffer.emplace(&bitmap_);
        buffer->setFont(target.font());
        canvas = &*buffer;
    }
    QPainter& p = *canvas;

    PaintContext& ctx = ctx_;
    ctx = PaintContext{};
    ctx.min_time = 1e30;
    ctx.max_time = -1e30;
    for (const auto& c : columns_) c->time_range(ctx.min_time, ctx.max_time);
    ctx.time_step = time_step_;
    ctx.px_per_cm = px_per_cm_;
    ctx.header_height = orientation == orientation_vertical ? max_header_height(p) : 0;
    ctx.position = position_;
    ctx.orientation = orientation;
    // With no data or a step of 0 or less, the paint returns after clearing the areas, so nothing
    // is drawn and nothing can be clicked.
    if (ctx.min_time > ctx.max_time || time_step_ <= 0) return;
    const int visible = std::max(1, height - ctx.header_height);
    // Scroll pixels are turned into days: position 378 with step 1/24 and 37.8 px/cm is 10 cm,
    // i.e. 10/24 day after min_time.
    ctx.t1 = position_ * time_step_ / px_per_cm_ + ctx.min_time;
    ctx.t2 = (position_ + visible) * time_step_ / px_per_cm_ + ctx.min_time;

    const QRect header_rect = edges(0, 0, width, ctx.header_height);
    // The body starts one pixel inside the header, so the two frames share that line.
    const QRect body_rect = edges(0, ctx.header_height - 1, width, height);
    // Unbuffered, only the column rects are filled; the gaps between columns keep whatever the
    // target had.
    if (buffered_) p.fillRect(0, 0, width, height, to_qcolor(back));

    // Column layout.
    coords_.clear();
    if (orientation == orientation_vertical) {
        // Columns are laid out only in vertical orientation; otherwise there are no columns to
        // draw. Example: width 600, three columns, gap 6: available is 588, giving columns 0..196,
        // 202..392 and 398..600.
        const int n = static_cast<int>(columns_.size());
        const int available = width - column_gap * (n - 1);
        int left = 0;
        for (int i = 0; i < n; ++i) {
            const int right = i == n - 1 ? width : (i + 1) * available / n;
            coords_.push_back({left, right});
            left = right + column_gap;
        }
    }

    // Bodies.
    for (std::size_t i = 0; i < coords_.size(); ++i) {
        const QRect body =
            edges(coords_[i].left, body_rect.y(), coords_[i].right, bottom_of(body_rect));
        p.save();
        p.setClipRect(body);
        p.fillRect(body, to_qcolor(background));
        // The time grid, one line per centimetre, labelled in the first column.
        const long long k1 = static_cast<long long>(std::trunc(ctx.t1 / time_step_));
        const long long k2 = static_cast<long long>(std::trunc(ctx.t2 / time_step_));
        use_header_font(p);
        const QFontMetrics fm = p.fontMetrics();
        for (long long k = k1; k <= k2 && k - k1 < 100000; ++k) {
            const double t = static_cast<double>(k) * time_step_;
            const int y = ctx.y_of(t);
            set_pen(p, grid_colour, 1);
            p.drawLine(body.x(), y, right_of(body) - 1, y);
            if (i == 0 && time_text) {
                set_pen(p, grid_text_colour, 1);
                // The label's baseline sits just above its line.
                p.drawText(body.x() + 3, y - fm.descent() - 1, time_text(t));
            }
        }
        // The value grid is drawn before the curves so the curves lie over it. The frame is drawn
        // after restore so the clip does not cut it.
        columns_[i]->draw_value_grid(p, orientation, body, ctx);
        columns_[i]->draw_body(p, body, ctx);
        p.restore();
        outline(p, body, frame);
    }
    // Headers.
    for (std::size_t i = 0; i < coords_.size(); ++i) {
        const QRect header = edges(coords_[i].left, 0, coords_[i].right, header_rect.height());
        if (header.height() <= 0) continue;
        p.save();
        p.setClipRect(header);
        p.fillRect(header, to_qcolor(background));
        columns_[i]->draw_header(p, orientation, header);
        p.restore();
        outline(p, header, frame);
    }
    if (buffer) {
        // Ends painting on the bitmap before it is copied to the target.
        buffer->end();
        target.drawImage(QPoint(0, 0), bitmap_, QRect(0, 0, width, height));
    }
}

void Planshet::commit_edits() {
    // Each column commits its own edit; a refusal leaves that editor open, and the results are not
    // used.
    for (const auto& c : columns_) c->commit_edit();
}

void Planshet::cancel_edits() {
    for (const auto& c : columns_) c->cancel_edit();
}

void Planshet::click(int x, int y) {
    bool all_closed = true;
    // commit_edit is called before the && so that every column commits, even after one has
    // refused.
    for (const auto& c : columns_) all_closed = c->commit_edit() && all_closed;
    // A refused entry keeps its editor open: the click only took it back to the operator.
    if (!all_closed) return;
    mouse_.click(x, y);
}

// Double clicks go to the areas directly, with no commit.
void Planshet::double_click(int x, int y) {
    mouse_.double_click(x, y);
}

// Erases every section whose folded name contains prefix_ anywhere, not only at its start, before
// the columns write theirs. Curves gone since the last save therefore leave no section behind.
void Planshet::save_layout(const std::string& prefix, IniFile& ini) {
    IniFile::UpdateScope scope(ini);
    const std::string stale = IniFile::fold_name(prefix + "_");
    for (const std::string& section : ini.read_sections())
        if (IniFile::fold_name(section).find(stale) != std::string::npos)
            ini.erase_section(section);
    for (const auto& c : columns_) c->save(prefix, ini);
}

void Planshet::load_layout(const std::string& prefix, IniFile& ini) {
    // Nothing is erased; each column reads only its own sections.
    for (const auto& c : columns_) c->load(prefix, ini);
}

}  // namespace lib::graphics
