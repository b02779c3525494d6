#pragma once
// Painting of the chromatogram view on any QPainter: the screen's paint box, a QImage that is
// saved as a picture, a printer page, the small history pictures. The view model
// (display/my_graphics.h) holds the data; this draws it and records the layout in it.

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QStaticText>
#include <QString>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "chromatogram/my_graphics.h"
#include "lib/color.h"

class Configuration;
class QPainter;

// The settings a draw reads, copied out of the configuration so that pictures of stored
// analyses and tests can draw without one.
struct ViewDrawSettings {
    int screen_seconds = 120;  // view width, seconds
    double rate = 8;           // points per second
    int max_channels = 1;
    bool show_adc_values = false;  // also draw the main (raw) series
    lib::color_t curve_colour[2] = {16711680, 32768};
    int curve_width[2] = {1, 1};
    int grid_vertical = 10;   // number of value divisions
    int grid_horizontal = 5;  // time grid step, seconds
    std::string font_name = "TAHOMA";
    int font_size = 8;
    bool retention_correction = false;  // also outline the configured windows
    // While the calibration window is open the labels and the results legend make way for it.
    bool calibration_visible = false;
    // Number of gases of the list; marks of another count are stale and not drawn. -1: any.
    int gas_count = -1;
    // Records listed by the results legend instead of the view's calculation (a stored
    // analysis has no calculation); null: the calculation's records.
    const std::vector<CalculatedGaz>* legend_records = nullptr;

    friend bool operator==(const ViewDrawSettings&, const ViewDrawSettings&) = default;
};

ViewDrawSettings view_draw_settings(const Configuration& config);

// 0x00BBGGRR to Qt.
inline QColor to_qcolor(lib::color_t c) {
    return QColor(lib::color_r(c), lib::color_g(c), lib::color_b(c));
}

// The first installed family of that name (case-insensitive), else a metric-compatible
// substitute: Liberation Sans / DejaVu Sans, or Liberation Mono / DejaVu Sans Mono for
// fixed-pitch names. Looked up once per name.
QString installed_font_family(const std::string& name);

// "5 марта 2024г. 9:07" in local time; below 10 seconds "---------------".
std::string format_datetime_ru(std::time_t seconds);

// Polylines of at most 2047 points each, consecutive pieces sharing one point; nothing with a
// clear pen.
void draw_polyline(QPainter& canvas, const QPoint* points, int n);

class MyGraphicsPainter {
public:
    static constexpr int polyline_limit = 2047;

    // Draws the view into rect (fill_peaks: hatched peak areas; stamp_time: date under the
    // legend; history_scale: time grid of history analyses, marks legend of a thumbnail).
    // Stores the plot rectangle and the upper bound in effect in the view.
    void draw(MyGraphics& view, QPainter& canvas, const QRect& rect, const ViewDrawSettings& s,
              bool fill_peaks, bool stamp_time, bool history_scale);

    // The screen repaints the same background, grid, axes and their texts many times a second:
    // with the cache on they are drawn once into an image and copied from it until the size,
    // the range in effect, the colours or the settings they show change.
    void set_static_cache(bool on) {
        cache_on_ = on;
        cache_ = QImage();
    }
    // Times the static layers were drawn afresh (the cache missed).
    int static_draws() const { return static_draws_; }

private:
    struct StaticKey {
        QSize size;
        qreal pixel_ratio = 1;
        double upper = 0, lower = 0;
        lib::color_t background = 0, text = 0;
        std::string font_name;
        int font_size = 0, grid_vertical = 0, grid_horizontal = 0, screen_seconds = 0;
        double rate = 0;
        int capacity = 0;
        bool history_scale = false;
        PlotRect plot;
        friend bool operator==(const StaticKey&, const StaticKey&) = default;
    };

    struct Frame;
    void draw_static(const Frame& f, bool history_scale);
    void draw_grid(const Frame& f, bool history_scale);
    void draw_axes(const Frame& f);
    void draw_curve(const Frame& f, int channel, bool main_series, int width);
    void draw_gas_windows(const Frame& f, bool fill_peaks);
    void draw_result_labels(const Frame& f);
    void draw_legend(const Frame& f, const std::vector<QString>& lines,
                     const std::vector<lib::color_t>& colours, bool stamp_time);
    void draw_message(const Frame& f);

    void fill_hatched(QPainter& p, const QColor& colour, const QColor& background);
    void paint_peak(QPainter& p, const QColor& colour, int width, const QColor& background);
    void draw_peak(QPainter& p, std::size_t mark, const QColor& colour, int width,
                   const QColor& background);

    // An aliased drawing made once on a clear image, to be copied where it was drawn. Where
    // every pixel it set is opaque (an aliased pen or fill of an opaque colour), its rows of
    // set pixels are kept, and on an image canvas they are written into the image directly:
    // the raster engine copies an image row by row through its blending, which for a one pixel
    // wide dotted line costs as much as a screenful of background.
    struct Sprite {
        QImage image;
        QPoint at;  // of the image's top left corner on the canvas
        struct Run {
            int y, x, n;
        };
        std::vector<Run> runs;  // empty when some pixel is translucent
        void prepare();         // once the image is painted
        void copy_to(QPainter& p, QPoint offset = {}) const;
    };

    // Texts in the painter's font at (x, y) as the top left corner, laid out once per font and
    // text; the advance of a text in the current font.
    void text_out(QPainter& p, int x, int y, const QString& text);
    // On a pixel canvas a text on its background is painted once per colour pair and copied.
    void text_out_opaque(QPainter& p, int x, int y, const QString& text, const QColor& background);
    // A label of the grid, on bare background: left out when its box meets the previous
    // label's, which it otherwise becomes; as text_out_opaque() when clear of keep_clear.
    void label_out(QPainter& p, int x, int y, const QString& text, const QColor& background,
                   const QRect& keep_clear, QRect& previous);
    int text_width(QPainter& p, const QString& text);
    struct Text {
        QStaticText layout;
        int advance = 0;
        int height = 0;
        struct Boxed {
            QRgb pen = 0, background = 0;
            Sprite sprite;
        };
        std::vector<Boxed> boxed;  // on a background, by colours
    };
    Text& text_of(QPainter& p, const QString& text);

    // A box its painting covers from edge to edge with opaque pixels (a label on its
    // background, the legend), painted once per key, which names everything it shows, and
    // copied at the corner from then on.
    void box_out(QPainter& p, const QRect& box, const QString& key,
                 const std::function<void(QPainter&)>& paint);
    QHash<QString, Sprite> boxes_;

    // A line of the grid: with a dotted pen on a pixel canvas, copied from an image of the line
    // that the pen drew once.
    void grid_line(QPainter& p, int x1, int y1, int x2, int y2);
    struct LineSprite {
        QPoint extent;  // second end minus first end
        QRgb colour = 0;
        Qt::PenStyle style = Qt::SolidLine;
        Sprite sprite;  // at: the line box's corner on it
    };

    // A hatched and outlined peak as it was last painted, kept to be copied while the peak, its
    // colours and the pattern's alignment stay the same.
    struct PeakSprite {
        std::vector<QPoint> polygon;
        QRgb colour = 0, background = 0;
        int width = 0;
        QPoint brush_origin;
        Sprite sprite;
    };

    std::vector<QPoint> polyline_;  // reused between draws
    struct Texts {
        QFont font;
        int dpi = 0;
        QHash<QString, Text> by_text;
    };
    std::vector<Texts> texts_;  // by font and resolution
    std::vector<LineSprite> lines_;
    std::vector<PeakSprite> sprites_;  // by mark
    bool cache_on_ = false;
    QImage cache_;
    StaticKey cache_key_;
    int static_draws_ = 0;
};
