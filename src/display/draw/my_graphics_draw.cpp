#include "display/draw/my_graphics_draw.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPaintEngine>
#include <QPainter>
#include <QPen>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>

#include "lib/numstr.h"
#include "processing/calculated_gaz.h"
#include "processing/calculation.h"
#include "settings/configuration.h"

namespace {

// The coordinates of one draw. Outer rectangle (a, b, c, d) with c and d just outside it,
// as the layout arithmetic expects.
struct Layout {
    int a = 0, b = 0, c = 0, d = 0;
    int width = 0, height = 0;
    int u = 0;   // layout unit: a third of the text height
    int th = 0;  // text height of "#"
    int m = 0;   // bottom margin
    int ph = 0;  // plot height
    int lm = 0;  // left margin
    double upper = 1, lower = 0;
    int screen_points = 1;
};

// A canvas of the raster engine at one device pixel per unit, moved by whole pixels at most:
// what is painted on it may be painted once into an image and copied from there unchanged.
bool pixel_canvas(const QPainter& p) {
    const QPaintEngine* engine = p.paintEngine();
    if (engine == nullptr || engine->type() != QPaintEngine::Raster) return false;
    const QTransform t = p.deviceTransform();
    return t.type() <= QTransform::TxTranslate && t.dx() == std::floor(t.dx()) &&
           t.dy() == std::floor(t.dy()) &&
           p.compositionMode() == QPainter::CompositionMode_SourceOver;
}

// A pixel canvas on which an aliased drawing, made once on a clear image, may be copied: what
// the copy shows is what painting the same there would show.
bool copy_canvas(const QPainter& p) {
    return pixel_canvas(p) && p.opacity() == 1.0 && !p.testRenderHint(QPainter::Antialiasing);
}

// A filled and outlined rectangle that covers x1 .. x2 - 1 and y1 .. y2 - 1.
void rectangle(QPainter& p, int x1, int y1, int x2, int y2) {
    if (x2 <= x1 || y2 <= y1) return;
    if (p.brush().style() != Qt::NoBrush) p.fillRect(QRect(x1, y1, x2 - x1, y2 - y1), p.brush());
    if (p.pen().style() != Qt::NoPen) {
        const QBrush keep = p.brush();
        p.setBrush(Qt::NoBrush);
        p.drawRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1);
        p.setBrush(keep);
    }
}

void set_pen(QPainter& p, const QColor& colour, int width, Qt::PenStyle style) {
    QPen pen(colour);
    pen.setWidth(width);
    pen.setStyle(style);
    p.setPen(pen);
}

void set_pen_colour(QPainter& p, const QColor& colour) {
    QPen pen = p.pen();
    pen.setColor(colour);
    p.setPen(pen);
}

void set_pen_width(QPainter& p, int width) {
    QPen pen = p.pen();
    pen.setWidth(width);
    p.setPen(pen);
}

int clamp_int(long long v, int lo, int hi) {
    return static_cast<int>(std::clamp<long long>(v, lo, hi));
}

// Integer point index of a time in seconds at the rate, truncated toward zero.
int point_index(double seconds, double rate) {
    const double v = seconds * rate;
    if (!(v > -2147483648.0 && v < 2147483647.0)) return 0;
    return static_cast<int>(v);
}

// Marks legend line: the value text already carries its "%" in the result records; a second
// one is not repeated.
QString mark_line(const GazArea& m) {
    QString value = QString::fromStdString(m.value_text);
    QString line = QString::fromStdString(m.short_name) + " = " + value;
    if (!value.trimmed().endsWith('%')) line += " %";
    return line;
}

}  // namespace

struct MyGraphicsPainter::Frame {
    MyGraphics& view;
    QPainter& p;
    const ViewDrawSettings& s;
    Layout l;

    int x_of(int i) const { return view.x_of(i, l.screen_points); }
    int y_of(double v) const { return view.y_of(v, l.upper, l.lower); }
    QColor text_colour() const { return to_qcolor(view.text_colour); }
    QColor background() const { return to_qcolor(view.background_colour); }
};

ViewDrawSettings view_draw_settings(const Configuration& config) {
    ViewDrawSettings s;
    s.screen_seconds = config.screen_seconds;
    s.rate = config.samples_per_second;
    s.max_channels = config.max_channels;
    s.show_adc_values = config.show_adc_values;
    s.curve_colour[0] = config.curve_color;
    s.curve_colour[1] = config.curve_color2;
    s.curve_width[0] = config.curve_width;
    s.curve_width[1] = config.curve_width2;
    s.grid_vertical = config.grid_vertical;
    s.grid_horizontal = config.grid_horizontal;
    s.font_name = config.font_name;
    s.font_size = config.font_size;
    s.retention_correction = config.retention_correction;
    return s;
}

QString installed_font_family(const std::string& name) {
    static std::mutex mutex;
    static std::map<std::string, QString> cache;
    std::lock_guard<std::mutex> lock(mutex);
    if (auto it = cache.find(name); it != cache.end()) return it->second;

    const QString wanted = QString::fromStdString(name);
    const QStringList families = QFontDatabase::families();
    QString found;
    for (const QString& f : families)
        if (f.compare(wanted, Qt::CaseInsensitive) == 0) {
            found = f;
            break;
        }
    if (found.isEmpty()) {
        const QString lower = wanted.toLower();
        const bool fixed = lower.contains("mono") || lower.contains("console") ||
                           lower.contains("courier") || lower.contains("fixed");
        const QStringList substitutes = fixed ? QStringList{"Liberation Mono", "DejaVu Sans Mono"}
                                              : QStringList{"Liberation Sans", "DejaVu Sans"};
        for (const QString& f : substitutes)
            if (families.contains(f)) {
                found = f;
                break;
            }
    }
    if (found.isEmpty()) found = wanted;  // let the font system choose
    cache.emplace(name, found);
    return found;
}

std::string format_datetime_ru(std::time_t seconds) {
    if (seconds < 10) return "---------------";
    static const char* const months[] = {"января",   "февраля", "марта",  "апреля",
                                         "мая",      "июня",    "июля",   "августа",
                                         "сентября", "октября", "ноября", "декабря"};
    std::tm t{};
    if (localtime_r(&seconds, &t) == nullptr) return "---------------";
    char minutes[8];
    std::snprintf(minutes, sizeof minutes, "%02d", t.tm_min);
    return std::to_string(t.tm_mday) + " " + months[t.tm_mon % 12] + " " +
           std::to_string(t.tm_year + 1900) + "г. " + std::to_string(t.tm_hour) + ":" + minutes;
}

void draw_polyline(QPainter& canvas, const QPoint* points, int n) {
    if (canvas.pen().style() == Qt::NoPen || n < 2) return;
    constexpr int limit = MyGraphicsPainter::polyline_limit;
    for (int start = 0; start < n - 1; start += limit - 1)
        canvas.drawPolyline(points + start, std::min(limit, n - start));
}

MyGraphicsPainter::Text& MyGraphicsPainter::text_of(QPainter& p, const QString& text) {
    // The grid, the axes, the names, the labels and the legend repeat the same few dozen texts
    // on every repaint; shaping them again each time costs more than drawing them. The values
    // of the labels and the legend change from one analysis to the next, so old texts go
    // when the store grows large.
    const QFont& font = p.font();
    const int dpi = p.device() != nullptr ? p.device()->logicalDpiY() : 0;
    auto by_font = std::find_if(texts_.begin(), texts_.end(),
                                [&](const Texts& e) { return e.dpi == dpi && e.font == font; });
    if (by_font == texts_.end()) {
        if (texts_.size() >= 4) texts_.clear();
        texts_.push_back({font, dpi, {}});
        by_font = texts_.end() - 1;
    }
    QHash<QString, Text>& texts = by_font->by_text;
    if (auto it = texts.find(text); it != texts.end()) return *it;
    if (texts.size() > 512) texts.clear();
    Text t;
    t.layout.setText(text);
    t.layout.setTextFormat(Qt::PlainText);
    t.layout.setPerformanceHint(QStaticText::AggressiveCaching);
    t.layout.prepare(QTransform(), font);
    const QFontMetrics fm(font, p.device());
    t.advance = fm.horizontalAdvance(text);
    t.height = fm.height();
    return *texts.insert(text, std::move(t));
}

void MyGraphicsPainter::grid_line(QPainter& p, int x1, int y1, int x2, int y2) {
    const QPen& pen = p.pen();
    // Dots cost the pen a test per pixel; a screenful of dotted lines costs more than the
    // background. Every line of the grid has one of two lengths, so each is drawn once.
    if (pen.style() == Qt::SolidLine || pen.style() == Qt::NoPen || pen.width() > 1 ||
        !copy_canvas(p)) {
        p.drawLine(x1, y1, x2, y2);
        return;
    }
    const QPoint extent(x2 - x1, y2 - y1);
    const QRgb colour = pen.color().rgba();
    auto it = std::find_if(lines_.begin(), lines_.end(), [&](const LineSprite& l) {
        return l.extent == extent && l.colour == colour && l.style == pen.style();
    });
    if (it == lines_.end()) {
        if (lines_.size() >= 8) lines_.clear();
        LineSprite l{extent, colour, pen.style(), {}};
        // The line's box with a clear pixel around it, so that the pen is never clipped; a
        // vertical or horizontal line keeps to its one column or row, since every pixel of the
        // image costs its copy a test.
        const QPoint margin(extent.x() != 0 ? 1 : 0, extent.y() != 0 ? 1 : 0);
        const QPoint first = margin - QPoint(std::min(0, extent.x()), std::min(0, extent.y()));
        l.sprite.at = -margin;
        l.sprite.image =
            QImage(std::abs(extent.x()) + 1 + 2 * margin.x(),
                   std::abs(extent.y()) + 1 + 2 * margin.y(), QImage::Format_ARGB32_Premultiplied);
        l.sprite.image.fill(Qt::transparent);
        {
            QPainter lp(&l.sprite.image);
            lp.setPen(pen);
            lp.drawLine(first, first + extent);
        }
        l.sprite.prepare();
        lines_.push_back(std::move(l));
        it = lines_.end() - 1;
    }
    it->sprite.copy_to(p, QPoint(std::min(x1, x2), std::min(y1, y2)));
}

namespace {

// The pixels of a 32-bit image that a painter paints into, where they may be written directly:
// the painter's canvas as copy_canvas() allows, with the painter's and the system's clipping
// (a widget's repaint region) in device pixels.
struct ImageCanvas {
    QImage* image = nullptr;
    QPoint offset;  // device pixel of the painter's origin
    // Device pixels that may be written: inside bounds and, when clipped, inside clip.
    QRect bounds;
    QRegion clip;
    bool clipped = false;

    // Calls f with each part of r that may be written.
    template <class F>
    void for_parts(const QRect& r, F f) const {
        const QRect part = r & bounds;
        if (part.isEmpty()) return;
        if (!clipped) return f(part);
        for (const QRect& q : clip.intersected(part)) f(q);
    }
};

std::optional<ImageCanvas> image_canvas(QPainter& p) {
    if (!copy_canvas(p)) return std::nullopt;
    QPaintDevice* device = p.paintEngine()->paintDevice();
    if (device == nullptr || device->devType() != QInternal::Image) return std::nullopt;
    auto* image = static_cast<QImage*>(device);
    const QImage::Format format = image->format();
    // Written through bits(): an image shared with a copy would detach from the engine's
    // buffer.
    if ((format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
         format != QImage::Format_ARGB32_Premultiplied) ||
        !image->isDetached() || image->devicePixelRatio() != 1.0)
        return std::nullopt;
    ImageCanvas c;
    c.image = image;
    const QTransform t = p.deviceTransform();
    c.offset = QPoint(static_cast<int>(t.dx()), static_cast<int>(t.dy()));
    c.bounds = image->rect();
    if (const QRegion system = p.paintEngine()->systemClip(); !system.isEmpty()) {
        c.clip = system;
        c.clipped = true;
    }
    if (p.hasClipping()) {
        const QRegion mapped = t.map(p.clipRegion());
        c.clip = c.clipped ? c.clip & mapped : mapped;
        c.clipped = true;
    }
    if (c.clipped && c.clip.rectCount() <= 1) {
        // One rectangle (a strip being repainted) is kept as such.
        c.bounds &= c.clip.boundingRect();
        c.clipped = false;
    }
    return c;
}

// A line as drawLine() draws it. The frame, the windows' edges and the labels' shadows are
// upright or level lines of a thin solid pen: on an image canvas their pixels are set
// directly, which costs a fraction of the engine's set-up of a line.
void line_out(QPainter& p, int x1, int y1, int x2, int y2) {
    const QPen& pen = p.pen();
    std::optional<ImageCanvas> canvas;
    if ((x1 == x2 || y1 == y2) && pen.style() == Qt::SolidLine && pen.width() <= 1 &&
        pen.brush().style() == Qt::SolidPattern && pen.color().alpha() == 255)
        canvas = image_canvas(p);
    if (!canvas) {
        p.drawLine(x1, y1, x2, y2);
        return;
    }
    const QRect line = QRect(QPoint(std::min(x1, x2), std::min(y1, y2)),
                             QPoint(std::max(x1, x2), std::max(y1, y2)))
                           .translated(canvas->offset);
    const QRgb colour = pen.color().rgba();
    auto* bits = reinterpret_cast<QRgb*>(canvas->image->bits());
    const qsizetype stride = canvas->image->bytesPerLine() / 4;
    canvas->for_parts(line, [&](const QRect& r) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            std::fill_n(bits + y * stride + r.left(), r.width(), colour);
    });
}

}  // namespace

void MyGraphicsPainter::Sprite::prepare() {
    runs.clear();
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width();) {
            if (qAlpha(row[x]) == 0) {
                ++x;
                continue;
            }
            const int from = x;
            for (; x < image.width() && qAlpha(row[x]) != 0; ++x)
                if (qAlpha(row[x]) != 255) {
                    runs.clear();
                    return;
                }
            runs.push_back({y, from, x - from});
        }
    }
}

void MyGraphicsPainter::Sprite::copy_to(QPainter& p, QPoint offset) const {
    const std::optional<ImageCanvas> canvas = runs.empty() ? std::nullopt : image_canvas(p);
    if (!canvas) {
        p.drawImage(at + offset, image);
        return;
    }
    const QPoint origin = canvas->offset + offset + at;  // device pixel of the image's corner
    const QRect box(origin, image.size());
    auto* bits = reinterpret_cast<QRgb*>(canvas->image->bits());
    const qsizetype stride = canvas->image->bytesPerLine() / 4;
    const auto* source = reinterpret_cast<const QRgb*>(image.constBits());
    const qsizetype source_stride = image.bytesPerLine() / 4;
    canvas->for_parts(box, [&](const QRect& r) {
        if (r == box) {
            // The whole image may be written: no run needs clipping.
            QRgb* to = bits + origin.y() * stride + origin.x();
            for (const Run& run : runs) {
                const QRgb* from = source + run.y * source_stride + run.x;
                QRgb* row = to + run.y * stride + run.x;
                if (run.n == 1)
                    *row = *from;
                else
                    std::copy(from, from + run.n, row);
            }
            return;
        }
        for (const Run& run : runs) {
            const int y = origin.y() + run.y;
            if (y < r.top() || y > r.bottom()) continue;
            const int x1 = std::max(origin.x() + run.x, r.left());
            const int x2 = std::min(origin.x() + run.x + run.n, r.right() + 1);
            if (x1 >= x2) continue;
            const QRgb* from = source + run.y * source_stride + (x1 - origin.x());
            std::copy(from, from + (x2 - x1), bits + y * stride + x1);
        }
    });
}

void MyGraphicsPainter::text_out(QPainter& p, int x, int y, const QString& text) {
    if (!pixel_canvas(p)) {
        p.drawText(x, y + p.fontMetrics().ascent(), text);
        return;
    }
    p.drawStaticText(x, y, text_of(p, text).layout);
}

int MyGraphicsPainter::text_width(QPainter& p, const QString& text) {
    if (!pixel_canvas(p)) return p.fontMetrics().horizontalAdvance(text);
    return text_of(p, text).advance;
}

// Text on a filled background of its own size (text drawn with a solid brush).
void MyGraphicsPainter::text_out_opaque(QPainter& p, int x, int y, const QString& text,
                                        const QColor& background) {
    if (copy_canvas(p)) {
        Text& t = text_of(p, text);
        const QRgb pen = p.pen().color().rgba(), back = background.rgba();
        auto it = std::find_if(t.boxed.begin(), t.boxed.end(), [&](const Text::Boxed& b) {
            return b.pen == pen && b.background == back;
        });
        if (it == t.boxed.end()) {
            if (t.boxed.size() >= 4) t.boxed.clear();
            Text::Boxed b{pen, back, {}};
            b.sprite.image =
                QImage(std::max(1, t.advance), std::max(1, t.height), QImage::Format_RGB32);
            b.sprite.image.fill(background);
            {
                QPainter sp(&b.sprite.image);
                sp.setFont(p.font());
                sp.setPen(p.pen());
                sp.drawStaticText(0, 0, t.layout);
            }
            b.sprite.prepare();
            t.boxed.push_back(std::move(b));
            it = t.boxed.end() - 1;
        }
        it->sprite.copy_to(p, QPoint(x, y));
        return;
    }
    if (pixel_canvas(p)) {
        const Text& t = text_of(p, text);
        p.fillRect(QRect(x, y, t.advance, t.height), background);
        p.drawStaticText(x, y, t.layout);
        return;
    }
    const QFontMetrics fm = p.fontMetrics();
    p.fillRect(QRect(x, y, fm.horizontalAdvance(text), fm.height()), background);
    text_out(p, x, y, text);
}

void MyGraphicsPainter::label_out(QPainter& p, int x, int y, const QString& text,
                                  const QColor& background, const QRect& keep_clear,
                                  QRect& previous) {
    // A label that would run into the one before it (a long analysis on a fine grid) is left
    // out: two labels printed over each other can be read as neither.
    const QRect box(x, y, text_width(p, text), p.fontMetrics().height());
    if (box.intersects(previous)) return;
    previous = box;
    if (copy_canvas(p) && !box.intersects(keep_clear))
        text_out_opaque(p, x, y, text, background);
    else
        text_out(p, x, y, text);
}

void MyGraphicsPainter::box_out(QPainter& p, const QRect& box, const QString& key,
                                const std::function<void(QPainter&)>& paint) {
    if (!copy_canvas(p) || box.isEmpty()) {
        paint(p);
        return;
    }
    auto it = boxes_.find(key);
    if (it == boxes_.end() || it->image.size() != box.size()) {
        // The values in the legend change from one analysis to the next.
        if (boxes_.size() > 64) boxes_.clear();
        Sprite sprite;
        sprite.image = QImage(box.size(), QImage::Format_RGB32);
        sprite.image.fill(Qt::black);
        {
            QPainter sp(&sprite.image);
            sp.setFont(p.font());
            sp.setPen(p.pen());
            sp.setBrush(p.brush());
            sp.translate(-box.topLeft());
            paint(sp);
        }
        sprite.prepare();
        it = boxes_.insert(key, std::move(sprite));
    }
    it->copy_to(p, box.topLeft());
}

void MyGraphicsPainter::draw(MyGraphics& view, QPainter& canvas, const QRect& rect,
                             const ViewDrawSettings& s, bool fill_peaks, bool stamp_time,
                             bool history_scale) {
    canvas.save();
    Frame f{view, canvas, s, Layout{}};
    Layout& l = f.l;

    // 1. Layout unit from the view's font.
    if (!view.thumbnail()) {
        QFont font(installed_font_family(s.font_name));
        font.setPointSize(std::max(1, s.font_size));
        canvas.setFont(font);
    }
    l.th = canvas.fontMetrics().height();
    l.u = l.th / 3;
    l.a = rect.left();
    l.b = rect.top();
    l.c = rect.left() + rect.width();
    l.d = rect.top() + rect.height();
    l.width = l.c - l.a;
    l.height = l.d - l.b;

    // 3, 4. Margins and the plot rectangle.
    l.m = 2 * l.th + 7 * l.u;
    l.ph = l.height - 3 * l.u - l.m;
    l.lm = canvas.fontMetrics().horizontalAdvance(QStringLiteral("#####"));
    if (view.thumbnail())
        view.set_plot_rect({l.a, l.b + l.th + 2, l.c, l.d});
    else
        view.set_plot_rect({l.a + 2 * l.u + l.lm, l.b + l.u, l.c - l.u, l.b + l.ph + l.u});
    l.screen_points = point_index(s.screen_seconds, s.rate);

    // 5. Scale.
    l.upper = view.update_upper_bound(s.max_channels, s.show_adc_values);
    l.lower = view.lower_bound();

    // 2. Background; 6, 7. grid and frame; 8, 9. axes with arrows and labels.
    const bool cached = cache_on_ && !view.thumbnail() && l.a == 0 && l.b == 0 &&
                        canvas.device() != nullptr && l.width > 0 && l.height > 0;
    if (cached) {
        const qreal ratio = canvas.device()->devicePixelRatioF();
        StaticKey key{QSize(l.width, l.height), ratio, l.upper, l.lower,
                      view.background_colour, view.text_colour, s.font_name, s.font_size,
                      s.grid_vertical, s.grid_horizontal, s.screen_seconds, s.rate,
                      view.capacity(), history_scale, view.plot_rect()};
        const QRect whole(0, 0, l.width, l.height);
        const QRect clip =
            canvas.hasClipping() ? canvas.clipBoundingRect().toAlignedRect() : whole;
        const QRect part = clip.intersected(whole);
        if (part == whole) {
            // A whole repaint draws the layers directly (cheaper than copying a screenful) and
            // leaves the cache to the next partial repaint, which renders it when it is stale.
            draw_static(f, history_scale);
            if (!(key == cache_key_)) cache_ = QImage();
        } else if (cache_.isNull() || !(key == cache_key_)) {
            cache_ = QImage(QSize(l.width, l.height) * ratio, QImage::Format_RGB32);
            cache_.setDevicePixelRatio(ratio);
            QPainter layer(&cache_);
            layer.setFont(canvas.font());
            Frame lf{view, layer, s, l};
            draw_static(lf, history_scale);
            cache_key_ = std::move(key);
            ++static_draws_;
        }
        if (part != whole)
            // Only the part being repainted is copied.
            canvas.drawImage(part.topLeft(), cache_,
                             QRectF(QPointF(part.topLeft()) * ratio, QSizeF(part.size()) * ratio));
    } else {
        draw_static(f, history_scale);
    }
    set_pen(canvas, f.text_colour(), 1, Qt::SolidLine);

    // 10 - 12. Curves: the raw series under the separated one.
    set_pen_width(canvas, 1);
    const int channels = std::clamp(s.max_channels, 0, CurvePoint::channels);
    if (s.show_adc_values)
        for (int ch = 0; ch < channels; ++ch) draw_curve(f, ch, true, s.curve_width[ch] + 2);
    for (int ch = 0; ch < channels; ++ch) draw_curve(f, ch, false, s.curve_width[ch]);

    // 13. Gas windows and peak areas; 14. result labels.
    draw_gas_windows(f, fill_peaks);
    draw_result_labels(f);

    // 15. Results legend.
    const std::vector<CalculatedGaz>* records = s.legend_records;
    if (records == nullptr && view.calculation() != nullptr)
        records = &view.calculation()->results();
    if (!s.calibration_visible && !view.thumbnail() && records != nullptr) {
        std::vector<QString> lines;
        std::vector<lib::color_t> colours;
        for (const CalculatedGaz& r : *records)
            if (r.derived) {
                lines.push_back(QString::fromStdString(r.text));
                colours.push_back(r.colour);
            }
        if (!lines.empty()) draw_legend(f, lines, colours, stamp_time);
    }

    // 16. Marks legend of a history picture.
    if (history_scale && view.thumbnail()) {
        std::vector<QString> lines;
        std::vector<lib::color_t> colours;
        for (const GazArea& m : view.marks())
            if (m.has_result) {
                lines.push_back(mark_line(m));
                colours.push_back(m.colour);
            }
        if (!lines.empty()) draw_legend(f, lines, colours, false);
    }

    // 17. Message.
    draw_message(f);
    canvas.restore();
}

void MyGraphicsPainter::draw_static(const Frame& f, bool history_scale) {
    const Layout& l = f.l;
    QPainter& p = f.p;
    p.setPen(Qt::NoPen);
    p.fillRect(QRect(l.a, l.b, l.width, l.height), f.background());
    set_pen(p, f.text_colour(), 1, Qt::DotLine);
    draw_grid(f, history_scale);
    draw_axes(f);
}

void MyGraphicsPainter::draw_grid(const Frame& f, bool history_scale) {
    const Layout& l = f.l;
    const MyGraphics& view = f.view;
    if (view.thumbnail() && !history_scale) return;
    if (view.capacity() == 0) return;
    const PlotRect& pr = view.plot_rect();
    QPainter& p = f.p;

    // The labels go on bare background, left of the plot and under it, unless crowded.
    const QRect plot(QPoint(pr.left, pr.top), QPoint(pr.right, pr.bottom));
    QRect previous;
    // Value lines; a thumbnail is too small for them.
    if (!view.thumbnail() && f.s.grid_vertical > 0)
        for (int i = 1; i <= f.s.grid_vertical; ++i) {
            const double v = l.lower + i * (l.upper - l.lower) / f.s.grid_vertical;
            const int y = f.y_of(v);
            grid_line(p, pr.left, y, pr.right, y);
            label_out(p, l.a + l.u, y + 1, " " + QString::fromStdString(lib::real_to_text(v)),
                      f.background(), plot, previous);
        }

    // Time lines; history analyses keep two points per second.
    if (f.s.grid_horizontal <= 0) return;
    for (long long sec = 0; sec <= f.s.screen_seconds; sec += f.s.grid_horizontal) {
        const int index = history_scale ? static_cast<int>(2 * sec)
                                        : point_index(static_cast<double>(sec), f.s.rate);
        const int x = f.x_of(index);
        grid_line(p, x, pr.top, x, pr.bottom);
        if (sec != 0 && sec != f.s.screen_seconds)
            label_out(p, x, l.b + l.ph + l.u + 1, QString::number(sec), f.background(), plot,
                      previous);
    }
}

void MyGraphicsPainter::draw_axes(const Frame& f) {
    const Layout& l = f.l;
    const PlotRect& r = f.view.plot_rect();
    QPainter& p = f.p;
    grid_line(p, r.left, r.top, r.right, r.top);
    grid_line(p, r.right, r.top, r.right, r.bottom);
    set_pen(p, f.text_colour(), 1, Qt::SolidLine);
    line_out(p, r.left, r.bottom, r.right, r.bottom);
    line_out(p, r.left, r.top, r.left, r.bottom);

    const QFontMetrics fm = p.fontMetrics();
    line_out(p, r.right, r.bottom, r.right - 2 * l.u, r.bottom + l.u / 2);
    line_out(p, r.right, r.bottom, r.right - 2 * l.u, r.bottom - l.u / 2);
    const QString time_label = QStringLiteral("Время, с ");
    text_out(p, r.right - text_width(p, time_label), r.bottom - l.u - fm.height(), time_label);

    line_out(p, r.left, r.top, r.left + l.u / 2, r.top + 2 * l.u);
    line_out(p, r.left, r.top, r.left - l.u / 2, r.top + 2 * l.u);
    const QString value_label = f.view.thumbnail()
                                    ? QString::fromStdString(lib::real_to_text(l.upper)) + " мВ"
                                    : QStringLiteral("U, мВ");
    text_out(p, r.left + l.u, r.top + l.u + 1, value_label);
}

void MyGraphicsPainter::draw_curve(const Frame& f, int channel, bool main_series, int width) {
    const Layout& l = f.l;
    const std::vector<CurvePoint>& points = f.view.points();
    const int n = std::min(f.view.capacity(), static_cast<int>(points.size()));
    polyline_.clear();
    polyline_.reserve(static_cast<std::size_t>(std::min(n, 4 * (l.width + 1))) + 1);
    // Where several points fall into one pixel column (a long analysis on a narrow view) the
    // column keeps its first point, its two extremes in their order and its last point: the
    // line covers the same pixels as through every point, and no peak top is lost.
    int column = 0, first = 0, low = 0, high = 0, low_at = 0, high_at = 0, last = 0;
    bool open = false;
    const auto flush = [&] {
        const auto put = [&](int y) {
            const QPoint q(column, y);
            if (polyline_.empty() || polyline_.back() != q) polyline_.push_back(q);
        };
        put(first);
        put(low_at < high_at ? low : high);
        put(low_at < high_at ? high : low);
        put(last);
    };
    for (int i = 0; i < n; ++i) {
        const CurvePoint& pt = points[static_cast<std::size_t>(i)];
        const double v = main_series ? pt.values[static_cast<std::size_t>(channel)]
                                     : pt.second[static_cast<std::size_t>(channel)];
        const int x = f.x_of(i);
        const int y = std::clamp(f.y_of(v), l.b, l.d - 1);
        if (open && x == column) {
            if (y < low) low = y, low_at = i;
            if (y > high) high = y, high_at = i;
            last = y;
            continue;
        }
        if (open) flush();
        open = true;
        column = x;
        first = low = high = last = y;
        low_at = high_at = i;
    }
    if (open) flush();
    set_pen(f.p, to_qcolor(f.s.curve_colour[channel]), width, Qt::SolidLine);
    draw_polyline(f.p, polyline_.data(), static_cast<int>(polyline_.size()));
    set_pen_width(f.p, 1);
}

void MyGraphicsPainter::draw_gas_windows(const Frame& f, bool fill_peaks) {
    const MyGraphics& view = f.view;
    const Layout& l = f.l;
    if (view.capacity() == 0) return;
    if (f.s.gas_count >= 0 && static_cast<int>(view.marks().size()) != f.s.gas_count) return;
    QPainter& p = f.p;
    const PlotRect& pr = view.plot_rect();
    const QFontMetrics fm = p.fontMetrics();
    const int count = view.point_count();
    const int zero_y = f.y_of(0);

    sprites_.resize(view.marks().size());
    const QString font_key = p.font().key();
    for (std::size_t k = 0; k < view.marks().size(); ++k) {
        const GazArea& m = view.marks()[k];
        set_pen(p, to_qcolor(m.colour), 1, Qt::SolidLine);
        const QString name = QString::fromStdString(m.short_name);
        const int th = fm.height();
        const int channel = m.channel == 0 ? 0 : 1;
        // Channel 1 uses the bottom row, channel 0 the row above it.
        const int r = l.b + (l.height - l.u) - (1 - channel) * (l.u + th);
        if (m.working_start < 0 || m.working_end < 0 || m.working_start >= m.working_end) continue;

        if (f.s.retention_correction && !view.thumbnail()) {
            p.setBrush(Qt::NoBrush);
            set_pen_colour(p, to_qcolor(tint(m.colour, 210)));
            const int x1 = f.x_of(m.start), x2 = f.x_of(m.end);
            line_out(p, x1, pr.bottom - l.m, x1, r);
            line_out(p, x2, pr.bottom - l.m, x2, r);
            rectangle(p, x1, r, x2 + 1, r + l.u);
        }

        p.setBrush(f.background());
        set_pen_colour(p, to_qcolor(m.colour));
        const int x1 = f.x_of(m.working_start), x2 = f.x_of(m.working_end);
        if (!view.thumbnail()) {
            line_out(p, x1, pr.bottom - l.m, x1, r);
            line_out(p, x2, pr.bottom - l.m, x2, r);
            const QPen keep = p.pen();
            const auto paint = [&](QPainter& q) {
                q.setBrush(f.background());
                q.setPen(keep);
                rectangle(q, x1, r - th - l.u, x2 + 1, r);
                set_pen(q, f.text_colour(), 1, Qt::SolidLine);
                text_out(q, x1 + l.u, (2 * r - 2 * th - l.u) / 2, name);
            };
            // The box covers what is under it; the name, when it fits, stays inside.
            if (x1 + l.u + text_width(p, name) <= x2) {
                const QString key =
                    QStringLiteral("name %1 %2 %3 %4 %5 ")
                        .arg(font_key)
                        .arg(m.colour, 0, 16)
                        .arg(view.text_colour, 0, 16)
                        .arg(view.background_colour, 0, 16)
                        .arg(p.device() != nullptr ? p.device()->logicalDpiY() : 0) +
                    name;
                box_out(p, QRect(x1, r - th - l.u, x2 + 1 - x1, th + l.u), key, paint);
            } else {
                paint(p);
            }
            p.setPen(keep);
        }

        if (!fill_peaks || !m.has_result || m.working_start >= count || m.working_end >= count)
            continue;
        // The part of the peak above the straight chord between the window's ends.
        const auto value = [&](int j) {
            return view.points()[static_cast<std::size_t>(j)]
                .second[static_cast<std::size_t>(channel)];
        };
        const long long ys = f.y_of(value(m.working_start));
        const long long ye = f.y_of(value(m.working_end));
        const long long span = m.working_end - m.working_start;
        polyline_.clear();
        for (int j = m.working_start; j <= m.working_end; ++j) {
            const long long cj = ys + (j - m.working_start) * (ye - ys) / span;
            long long y = f.y_of(value(j));
            if ((j == m.working_start || j == m.working_end) && y < zero_y) y = zero_y;
            y = std::max<long long>(y, l.b);
            if (y >= cj) y = cj - 1;
            const QPoint q(f.x_of(j), clamp_int(y, -1000000000, 1000000000));
            if (polyline_.empty() || polyline_.back() != q) polyline_.push_back(q);
        }
        if (polyline_.empty()) continue;
        const QPen keep = p.pen();
        // The outline is twice as wide as a thin pen.
        const int width = keep.width() <= 1 ? 2 : keep.width();
        draw_peak(p, k, keep.color(), width, f.background());
        p.setPen(keep);
        p.setBrush(f.background());
    }
}

// The polygon in the buffer hatched and outlined with a pen of the width.
void MyGraphicsPainter::paint_peak(QPainter& p, const QColor& colour, int width,
                                   const QColor& background) {
    fill_hatched(p, colour, background);
    set_pen(p, colour, width, Qt::SolidLine);
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(polyline_.data(), static_cast<int>(polyline_.size()));
}

// The screen repaints finished peaks unchanged many times a second, and their patterned fill
// and wide outline cost more than the rest of the view together. On a pixel canvas each peak is
// painted once into an image of its own size, and copied from there while it stays the same:
// the pixels are those the direct painting gives (the fill and the outline are aliased, so
// the image holds only opaque and clear pixels, and the pattern keeps its alignment).
void MyGraphicsPainter::draw_peak(QPainter& p, std::size_t mark, const QColor& colour, int width,
                                  const QColor& background) {
    if (!copy_canvas(p)) {
        paint_peak(p, colour, width, background);
        return;
    }
    PeakSprite& peak = sprites_[mark];
    Sprite& sprite = peak.sprite;
    const QRgb c = colour.rgb(), b = background.rgb();
    if (sprite.image.isNull() || peak.colour != c || peak.background != b || peak.width != width ||
        peak.brush_origin != p.brushOrigin() || peak.polygon != polyline_) {
        int left = polyline_.front().x(), right = left;
        int top = polyline_.front().y(), bottom = top;
        for (const QPoint& q : polyline_) {
            left = std::min(left, q.x()), right = std::max(right, q.x());
            top = std::min(top, q.y()), bottom = std::max(bottom, q.y());
        }
        const int margin = width + 1;  // the outline's half width, and rounding
        sprite.at = QPoint(left - margin, top - margin);
        sprite.image = QImage(right - left + 1 + 2 * margin, bottom - top + 1 + 2 * margin,
                              QImage::Format_ARGB32_Premultiplied);
        sprite.image.fill(Qt::transparent);
        {
            QPainter sp(&sprite.image);
            sp.translate(-sprite.at);
            sp.setBrushOrigin(p.brushOrigin());
            paint_peak(sp, colour, width, background);
        }
        sprite.prepare();
        peak.polygon = polyline_;
        peak.colour = c;
        peak.background = b;
        peak.width = width;
        peak.brush_origin = p.brushOrigin();
    }
    sprite.copy_to(p);
}

// The polygon in the buffer filled with the diagonal cross in the colour over the background.
// The raster engine hands a tall patterned fill to its thread pool, and on a busy two-core
// station computer that hand-over costs several times the fill itself; the screen repaints
// the peaks on every tick, so the fill goes in bands too short to be handed over.
void MyGraphicsPainter::fill_hatched(QPainter& p, const QColor& colour, const QColor& background) {
    constexpr int band = 60;  // scanlines; the engine splits fills of about 96 and more
    const int n = static_cast<int>(polyline_.size());
    int left = polyline_.front().x(), right = left;
    int top = polyline_.front().y(), bottom = top;
    for (const QPoint& q : polyline_) {
        left = std::min(left, q.x()), right = std::max(right, q.x());
        top = std::min(top, q.y()), bottom = std::max(bottom, q.y());
    }
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(QBrush(colour, Qt::DiagCrossPattern));
    p.setBackgroundMode(Qt::OpaqueMode);
    p.setBackground(background);
    for (int y = top; y <= bottom; y += band) {
        p.save();
        p.setClipRect(QRect(left, y, right - left + 1, band), Qt::IntersectClip);
        p.drawPolygon(polyline_.data(), n);
        p.restore();
    }
    p.restore();
}

void MyGraphicsPainter::draw_result_labels(const Frame& f) {
    const MyGraphics& view = f.view;
    if (view.point_count() == 0 || f.s.calibration_visible) return;
    QPainter& p = f.p;
    const PlotRect& pr = view.plot_rect();
    const QFontMetrics fm = p.fontMetrics();
    for (const GazArea& m : view.marks()) {
        if (!m.has_result || m.working_start >= m.working_end) continue;
        const QString text = QString::fromStdString(m.value_text);
        const int tw = text_width(p, text), th = fm.height();
        const int x = (f.x_of(m.working_start) + f.x_of(m.working_end) - tw) / 2;
        int y = f.y_of(m.peak_value) - (4 * th) / 3;
        y = std::max(pr.top, std::min(y, pr.bottom));
        set_pen(p, f.text_colour(), 1, Qt::SolidLine);
        line_out(p, x + 1, y + th, x + tw + 1, y + th);
        line_out(p, x + tw, y + 1, x + tw, y + th + 1);
        set_pen(p, Qt::black, 1, Qt::SolidLine);
        text_out_opaque(p, x, y, text, to_qcolor(tint(m.colour, 210)));
    }
}

void MyGraphicsPainter::draw_legend(const Frame& f, const std::vector<QString>& lines,
                                    const std::vector<lib::color_t>& colours, bool stamp_time) {
    const Layout& l = f.l;
    QPainter& p = f.p;
    const PlotRect& pr = f.view.plot_rect();
    const QFont keep_font = p.font();
    QFont font = keep_font;
    if (font.pointSize() > 0)
        font.setPointSize(font.pointSize() + 1);
    else if (font.pixelSize() > 0)
        font.setPixelSize(font.pixelSize() + 1);
    p.setFont(font);
    const QFontMetrics fm = p.fontMetrics();
    const int th = fm.height();
    int widest = 0;
    for (const QString& s : lines) widest = std::max(widest, text_width(p, s));
    const int right = pr.right - l.u;
    const int top = pr.top + 2 * l.u;
    const int bottom = (th + 2) * static_cast<int>(lines.size()) + top + th;
    const int left = right - widest - th;

    const auto paint = [&](QPainter& q) {
        q.setBrush(f.background());
        set_pen(q, f.text_colour(), 1, Qt::SolidLine);
        rectangle(q, left, top, right, bottom);
        q.setBrush(Qt::NoBrush);
        int y = top + th / 2;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            set_pen(q, i == 0 ? f.text_colour() : to_qcolor(colours[i]), 1, Qt::SolidLine);
            text_out(q, left + th / 2, y, lines[i]);
            y += th + 2;
        }
    };
    QString key = QStringLiteral("legend %1 %2 %3 %4")
                      .arg(font.key())
                      .arg(p.device() != nullptr ? p.device()->logicalDpiY() : 0)
                      .arg(f.view.background_colour, 0, 16)
                      .arg(f.view.text_colour, 0, 16);
    for (std::size_t i = 0; i < lines.size(); ++i)
        key += QStringLiteral("\n%1 ").arg(colours[i], 0, 16) + lines[i];
    box_out(p, QRect(left, top, right - left, bottom - top), key, paint);
    p.setBrush(Qt::NoBrush);
    if (stamp_time) {
        const QString stamp = QString::fromStdString(format_datetime_ru(std::time(nullptr)));
        set_pen(p, f.text_colour(), 1, Qt::SolidLine);
        text_out(p, right - text_width(p, stamp), bottom + th / 2, stamp);
    }
    p.setFont(keep_font);
}

void MyGraphicsPainter::draw_message(const Frame& f) {
    const std::string& message = f.view.message();
    if (message.empty()) return;
    const Layout& l = f.l;
    QPainter& p = f.p;
    const QFont keep_font = p.font();
    QFont font(installed_font_family("Arial"));
    const int base = keep_font.pointSize() > 0 ? keep_font.pointSize() : f.s.font_size;
    font.setPointSize(std::max(1, base * 3 / 2));
    p.setFont(font);
    const QFontMetrics fm = p.fontMetrics();
    const QString text = QString::fromStdString(message);
    const int tw = text_width(p, text), th = fm.height();
    const QColor yellow(255, 255, 0), red(255, 0, 0);
    if (f.view.thumbnail()) {
        set_pen(p, red, 1, Qt::SolidLine);
        text_out_opaque(p, l.a + (l.width - tw) / 2, l.b + 1, text, yellow);
    } else {
        p.setBrush(yellow);
        set_pen(p, red, 6, Qt::SolidLine);
        rectangle(p, l.a + (l.width - tw) / 2 - th, l.b + (l.height - th) / 2 - th,
                  l.a + (l.width + tw) / 2 + th, l.b + (l.height + th) / 2 + th);
        set_pen(p, red, 1, Qt::SolidLine);
        text_out_opaque(p, l.a + (l.width - tw) / 2, l.b + (l.height - th) / 2, text, yellow);
    }
    p.setFont(keep_font);
}
