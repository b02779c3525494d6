#pragma once
// The plot board: a strip chart whose time runs downward, one screen centimetre per time step,
// with columns side by side and, in each column, curves whose values run between a left and a
// right bound. Every column has a header row per curve (caption, line sample, the bounds, which
// the operator edits in place). Clicking near a curve puts a value mark on it; clicking the
// mark's label takes it away. The board paints on any QPainter; the in-place editor is lent by
// the window that shows the board (BoundEditor), so this layer needs no widgets.
//
// Main thread only: the data source functions are called while painting and clicking.

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <boost/signals2/signal.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display/draw/mouse_events.h"
#include "lib/color.h"

class QFont;
class QPainter;

namespace lib {
class IniFile;

// Colour names as the settings file keeps them: the sixteen basic colours by name ("clRed"),
// any other as "$00BBGGRR".
std::string color_to_text(color_t c);
// The names above (any case), "$" hexadecimal, "0x" hexadecimal or a decimal number; nothing
// for any other text.
std::optional<color_t> text_to_color(std::string_view text);

// A bound as the operator types it: blanks around, a sign, digits with one decimal comma or
// point, an exponent. Nothing for letters, a comma and a point together, a second separator,
// or a value that is not finite.
std::optional<double> parse_bound(std::string_view text);

}  // namespace lib

namespace lib::graphics {

class Planshet;

// What one paint works with; a click uses the context of the paint that drew the picture.
struct PaintContext {
    double min_time = 0, max_time = 0;  // days, over all columns
    double time_step = 1.0 / 24;        // days per centimetre
    double px_per_cm = 37.8;
    int header_height = 0;
    int position = 0;  // pixels scrolled from the start of the data
    int orientation = 1;
    double t1 = 0, t2 = 0;  // the time window the body shows

    // The body's y of time t.
    int y_of(double t) const;
};

// The in-place editor of a bound, on the board's host window.
class BoundEditor {
public:
    virtual ~BoundEditor() = default;
    // Shows the editor at `rect` (host window coordinates) with the text selected, in the
    // curve's colour on the board's background, and gives it the focus.
    virtual void open(const QRect& rect, const QString& text, color_t font_colour,
                      color_t background) = 0;
    virtual QString text() const = 0;
    virtual void close() = 0;
    // The text is no bound: the editor stays open and says why.
    virtual void refuse(const QString& why) = 0;
};

class Column {
public:
    virtual ~Column() = default;
    virtual void draw_body(QPainter& canvas, const QRect& body, const PaintContext& ctx) = 0;
    virtual void draw_header(QPainter& canvas, int orientation, const QRect& header) = 0;
    virtual int header_height(QPainter& canvas, int orientation) = 0;
    // Widens [min_time, max_time] by the column's data.
    virtual void time_range(double& min_time, double& max_time) = 0;
    // The bound being edited is taken from the editor; true when nothing stays open.
    virtual bool commit_edit() { return true; }
    // Leaves an edit without changing anything.
    virtual void cancel_edit() {}
    virtual void draw_value_grid(QPainter&, int /*orientation*/, const QRect& /*body*/,
                                 const PaintContext&) {}
    virtual void load(const std::string& /*prefix*/, IniFile&) {}
    virtual void save(const std::string& /*prefix*/, IniFile&) {}

    Planshet* board = nullptr;
};

struct Curve {
    std::string caption;
    std::string key;
    double left = 0;
    double right = 10;
    color_t colour = 0;
    int width = 1;
};

// A bound's area: which curve, which bound.
struct RangeClickData {
    int curve = 0;
    bool right = false;
    bool log = false;
};
// The body's area.
struct DblAreaHelper {
    int column = 0;
};

class GraphicsColumn : public Column {
public:
    struct Mark {
        int curve = 0;
        double time = 0;
    };
    enum EditState { edit_none = 0, edit_left = 1, edit_right = 2 };
    static constexpr double min_span = 0.00001;
    static constexpr int mark_reach = 32;  // pixels from a point a click may land

    explicit GraphicsColumn(std::string name) : name(std::move(name)) {}

    void add_curve(std::string caption, std::string key, double left, double right, color_t colour,
                   int width);

    void draw_body(QPainter& canvas, const QRect& body, const PaintContext& ctx) override;
    void draw_header(QPainter& canvas, int orientation, const QRect& header) override;
    int header_height(QPainter& canvas, int orientation) override;
    void time_range(double& min_time, double& max_time) override;
    bool commit_edit() override;
    void cancel_edit() override;
    void draw_value_grid(QPainter& canvas, int orientation, const QRect& body,
                         const PaintContext& ctx) override;
    void load(const std::string& prefix, IniFile& ini) override;
    void save(const std::string& prefix, IniFile& ini) override;

    // The x of value v between the column's edges x0 and x1, by the curve's bounds (or the
    // column's log bounds).
    int x_of(const Curve& c, double v, int x0, int x1) const;
    // The same mapping worked out once for a whole curve.
    struct XScale {
        double a = 0, k = 0;
        int x0 = 0;
        bool log = false, flat = false, none = false;
        int x(double v) const;
    };
    XScale x_scale(const Curve& c, int x0, int x1) const;

    std::string name;
    int edit_state = edit_none;
    int edit_curve = 0;
    std::vector<Curve> curves;
    int grid_divisions = 4;
    bool log_scale = false;
    double log_left = 0.001;
    double log_right = 10.0;
    bool marks_enabled = true;
    std::vector<Mark> marks;

    // The data, bound by the owner.
    std::function<int(int channel)> point_count;
    std::function<int(const std::string& key)> channel_of;
    std::function<double(int channel, int i)> time_at;
    std::function<double(int channel, int i)> value_at;

    // The last point whose time does not exceed t (0 before the first, n - 1 after the last).
    int index_at(int channel, double t) const;

private:
    int channel(const Curve& c) const;
    int count(int ch) const;
    // The points of the curve that the body shows: [i1, i2], clamped; false when none.
    bool visible_range(int ch, const PaintContext& ctx, int& i1, int& i2) const;
    void draw_curve(QPainter& canvas, const Curve& c, const QRect& body, const PaintContext& ctx);
    void draw_marks(QPainter& canvas, const QRect& body, const PaintContext& ctx);
    void add_mark_at(int x, int y);
    void start_edit(const RangeClickData& what, const QRect& value_box);

    QRect last_body_;
    PaintContext last_ctx_;
    std::vector<QPoint> points_;  // reused between paints
};

class Planshet {
public:
    static constexpr int orientation_vertical = 1;

    Planshet();
    ~Planshet();
    Planshet(const Planshet&) = delete;
    Planshet& operator=(const Planshet&) = delete;

    void add_column(std::shared_ptr<Column> column);
    const std::vector<std::shared_ptr<Column>>& columns() const { return columns_; }

    void set_position(int p);
    int position() const { return position_; }
    void set_time_step(double days_per_cm);
    double time_step() const { return time_step_; }
    void set_buffered(bool on) { buffered_ = on; }
    bool buffered() const { return buffered_; }
    void set_host(BoundEditor* editor) { editor_ = editor; }
    BoundEditor* host() const { return editor_; }
    double px_per_cm() const { return px_per_cm_; }
    // Screen pixels per inch, fixed when the board is made (tests may set their own).
    void set_dpi(double dpi);
    double dpi() const { return dpi_; }

    struct ScrollRange {
        int position = 0;
        int length = 0;
        int visible = 0;
    };
    // The scroll bar of a paint box of that size: nothing without columns, without data or
    // with a time step of 0.
    std::optional<ScrollRange> scroll_range(const QRect& box, const QFont& font);

    void paint(QPainter& canvas, color_t background, int width, int height);

    // Pointer events in paint box coordinates; every open edit is committed first.
    void click(int x, int y);
    void double_click(int x, int y);
    // Enter in the editor.
    void commit_edits();
    // Escape in the editor.
    void cancel_edits();

    void save_layout(const std::string& prefix, IniFile& ini);
    void load_layout(const std::string& prefix, IniFile& ini);

    MouseEvents& mouse() { return mouse_; }
    const PaintContext& last_context() const { return ctx_; }

    // Raised by the board's changes: changed_buffered for a buffered board that has a slot,
    // changed otherwise.
    void notify();
    boost::signals2::signal<void()> changed;
    boost::signals2::signal<void()> changed_buffered;
    // Time to text for the time grid; "hh:mm:ss" of the date-time by default.
    std::function<QString(double)> time_text;
    // Where the paint box sits in the host window (for placing the editor).
    std::function<QPoint()> origin;

    color_t background = 16777215;
    color_t frame = 0;
    int orientation = orientation_vertical;
    int column_gap = 6;

private:
    struct ColumnCoord {
        int left = 0, right = 0;
    };
    int max_header_height(QPainter& canvas);

    MouseEvents mouse_;
    std::vector<std::shared_ptr<Column>> columns_;
    std::vector<ColumnCoord> coords_;
    int position_ = 0;
    double time_step_ = 1.0 / 24;
    double dpi_ = 96;
    double px_per_cm_ = 96 * 0.39370078740157477;
    bool buffered_ = false;
    BoundEditor* editor_ = nullptr;
    QImage bitmap_;
    PaintContext ctx_;
};

}  // namespace lib::graphics
