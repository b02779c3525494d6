/*
 * Tests a board of columns that draw curves of (time, value) points down the page, with time
 * mapped downward at a set step per centimetre and values mapped across each column between a
 * curve's left and right bounds. The fixture builds one column with one curve whose callbacks read
 * a local point list, and it paints onto an offscreen image at 96 dpi. Clicks go through the mouse
 * areas registered by the last paint, so each click test paints first. Other tests cover bound and
 * colour text, the hit order of mouse areas, in-place bound editing through a fake editor, change
 * signals, and layout saved to an ini file.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <cmath>
#include <utility>
#include <vector>

#include "display/draw/planshet.h"
#include "lib/numstr.h"
#include "settings/ini_file.h"

namespace {

using lib::graphics::GraphicsColumn;
using lib::graphics::Planshet;
using lib::graphics::RangeClickData;

// Painting text needs a GUI application. The offscreen platform is used unless one is already set,
// and argc and argv are static because Qt keeps references to them for the application's lifetime.
void ensure_app() {
    if (QGuiApplication::instance() != nullptr) return;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "tavro_display_tests";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
}

// Times are in days, so one second is 1 / 86400.
constexpr double day = 1.0;
constexpr double hour = day / 24;
constexpr double t0 = 46000.25;  // a morning in December 2025

// The editor of a test: remembers what it was asked and holds the text the test types.
struct FakeEditor : lib::graphics::BoundEditor {
    // Stores what the board asked for so tests can check the position, initial text and font
    // colour; the second colour is not used.
    void open(const QRect& r, const QString& t, lib::color_t colour, lib::color_t) override {
        rect = r;
        text_ = t;
        font_colour = colour;
        is_open = true;
        ++opened;
    }
    QString text() const override { return text_; }
    void close() override { is_open = false; }
    void refuse(const QString& why) override { refused = why; }

    QRect rect;
    QString text_;
    lib::color_t font_colour = 0;
    bool is_open = false;
    int opened = 0;
    QString refused;
};

// A board with one column and one curve over a list of (time, value) points, painted on an
// image at 96 pixels per inch.
class PlanshetTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ensure_app(); }

    PlanshetTest() {
        lib::set_decimal_separator(',');
        // At 96 dpi one centimetre is 96 * 0.3937, about 37.8 pixels.
        board.set_dpi(96);
        column = std::make_shared<GraphicsColumn>("планшет");
        // The curve spans 0..10, and its colour 0x0000FF shows up as red in the painted image.
        column->add_curve("Суммарный газ", "summ", 0, 10, 0x0000FF, 1);
        // The callbacks capture `this` and read `data`, so fill changes what the board sees
        // without registering anything again.
        column->point_count = [this](int) { return static_cast<int>(data.size()); };
        column->channel_of = [](const std::string& k) { return k == "summ" ? 0 : -1; };
        column->time_at = [this](int, int i) { return data[static_cast<std::size_t>(i)].first; };
        column->value_at = [this](int, int i) { return data[static_cast<std::size_t>(i)].second; };
        board.add_column(column);
        board.set_host(&editor);
        // One hour per centimetre.
        board.set_time_step(hour);
    }
    ~PlanshetTest() override { lib::set_decimal_separator('\0'); }

    // One point a second over `seconds`, value f(i).
    template <class F>
    void fill(int seconds, F f) {
        data.clear();
        for (int i = 0; i < seconds; ++i) data.emplace_back(t0 + i / 86400.0, f(i));
    }

    QImage paint(int w = 240, int h = 400) {
        QImage img(w, h, QImage::Format_RGB32);
        // The board never paints in this background colour, so counting it shows what was left
        // unpainted.
        img.fill(QColor(1, 2, 3));
        QPainter p(&img);
        board.paint(p, 0xFFFFFF, w, h);
        return img;
    }
    static int count_colour(const QImage& img, QColor c, QRect where = {}) {
        // A default QRect counts as null and means the whole image; both loops include the bottom
        // and right edges.
        if (where.isNull()) where = img.rect();
        int n = 0;
        for (int y = where.top(); y <= where.bottom(); ++y)
            for (int x = where.left(); x <= where.right(); ++x)
                if (img.pixelColor(x, y) == c) ++n;
        return n;
    }
    // The centre of the first registered area whose data is of type T (and passes `pick`).
    template <class T, class Pick>
    QPoint area_centre(Pick pick) {
        // The areas come from the last paint, and the first match in registration order wins.
        for (const auto& a : board.mouse().areas()) {
            if (a->data.type() != typeid(T)) continue;
            if (!pick(boost::any_cast<T>(a->data))) continue;
            return QPoint((a->rect.left + a->rect.right) / 2, (a->rect.top + a->rect.bottom) / 2);
        }
        ADD_FAILURE() << "no such area";
        return {};
    }
    QPoint bound_centre(bool right) {
        return area_centre<RangeClickData>(
            [right](const RangeClickData& d) { return d.right == right; });
    }

    Planshet board;
    std::shared_ptr<GraphicsColumn> column;
    std::vector<std::pair<double, double>> data;
    FakeEditor editor;
};

TEST(PlanshetText, BoundsAndColoursReadAsTheOperatorAndTheFileWriteThem) {
    // Either separator is accepted alone, along with surrounding spaces, exponents and a leading
    // separator. A mix of separators, trailing letters, overflow (1e999), nan, a bare sign and a
    // doubled sign are refused.
    const std::pair<const char*, std::optional<double>> bounds[] = {
        {"2,5", 2.5}, {" 2.5 ", 2.5},  {"-10", -10.0},  {"1e3", 1000.0}, {",5", 0.5},
        {"abc", {}},  {"1,000.5", {}}, {"1.000,5", {}}, {"2,5,1", {}},   {"", {}},
        {"12kg", {}}, {"1e999", {}},   {"nan", {}},     {"+", {}},       {"--1", {}},
    };
    for (const auto& [text, want] : bounds) {
        const auto got = lib::parse_bound(text);
        ASSERT_EQ(got.has_value(), want.has_value()) << text;
        if (want) {
            EXPECT_DOUBLE_EQ(*got, *want) << text;
        }
    }
    // Known colours use names, and others use "$" followed by eight hex digits; reading also takes
    // names in any case, plain decimal and 0x hex.
    const std::pair<lib::color_t, const char*> colours[] = {
        {0x0000FF, "clRed"}, {0xFF0000, "clBlue"}, {0, "clBlack"}, {0x123456, "$00123456"}};
    for (const auto& [c, text] : colours) {
        EXPECT_EQ(lib::color_to_text(c), text);
        EXPECT_EQ(lib::text_to_color(text), c);
    }
    EXPECT_EQ(lib::text_to_color("CLRED"), 0x0000FFu);
    EXPECT_EQ(lib::text_to_color("16711680"), 0xFF0000u);
    EXPECT_EQ(lib::text_to_color("0xFF"), 0xFFu);
    for (const char* bad : {"", "red", "$", "-16777201", "$1FFFFFF", "12x"})
        EXPECT_FALSE(lib::text_to_color(bad).has_value()) << bad;
}

TEST(MouseEventsTest, TheAreaRegisteredLastUnderThePointerTakesTheClick) {
    lib::MouseEvents m;
    std::vector<std::string> got;
    auto area = [&](lib::AreaRect r, std::string name, bool handler = true) {
        auto a = std::make_shared<lib::RectArea>();
        a->rect = r;
        if (handler)
            a->on_click = [&got, name](const boost::any&, int x, int y) {
                got.push_back(name + " " + std::to_string(x) + "," + std::to_string(y));
            };
        m.add(a);
    };
    area({0, 0, 100, 100}, "body");
    area({10, 10, 30, 20}, "label");
    area({50, 50, 60, 60}, "dead", false);
    EXPECT_TRUE(m.click(15, 15));   // on the label, drawn over the body
    EXPECT_TRUE(m.click(70, 70));   // the body alone
    EXPECT_TRUE(m.click(10, 15));   // the label's edge is outside it: the body
    EXPECT_FALSE(m.click(55, 55));  // an area without a handler takes the click and does nothing
    EXPECT_FALSE(m.click(100, 5));  // outside everything
    // No area has a double-click handler, so nothing takes it.
    EXPECT_FALSE(m.double_click(15, 15));
    EXPECT_EQ(got, (std::vector<std::string>{"label 5,5", "body 70,70", "body 10,15"}));
}

TEST_F(PlanshetTest, MapsTimeDownwardAndValuesAcrossTheColumn) {
    fill(3, [](int i) { return i; });
    // Times before the first point clamp to index 0 and times after the last clamp to the last
    // index; 1.5 s gives index 1.
    EXPECT_EQ(column->index_at(0, t0 - 1), 0);
    EXPECT_EQ(column->index_at(0, t0), 0);
    EXPECT_EQ(column->index_at(0, t0 + 1.5 / 86400), 1);
    EXPECT_EQ(column->index_at(0, t0 + 2 / 86400.0), 2);
    EXPECT_EQ(column->index_at(0, t0 + 5), 2);

    const lib::graphics::Curve& c = column->curves[0];
    // Linear mapping: 5 of 0..10 across 0..200 gives 100, and 2.5 across 10..210 gives 10 + 50 =
    // 60.
    EXPECT_EQ(column->x_of(c, 0, 0, 200), 0);
    EXPECT_EQ(column->x_of(c, 5, 0, 200), 100);
    EXPECT_EQ(column->x_of(c, 2.5, 10, 210), 60);
    column->log_scale = true;  // 0,001 .. 10: four decades over 200 pixels
    // 0.1 lies two of the four decades above 0.001, so it falls at half the width; 0 has no
    // logarithm and gives -1.
    EXPECT_EQ(column->x_of(c, 0.1, 0, 200), 100);
    EXPECT_EQ(column->x_of(c, 0, 0, 200), -1);

    lib::graphics::PaintContext ctx;
    ctx.min_time = t0;
    ctx.time_step = hour;
    ctx.px_per_cm = 96 * 0.39370078740157477;
    ctx.header_height = 40;
    ctx.position = 10;
    // At min_time, y is the header height minus the scroll position: 40 - 10 = 30.
    EXPECT_EQ(ctx.y_of(t0), 30);
    EXPECT_EQ(ctx.y_of(t0 + hour), 30 + 37);  // 37.8 pixels, truncated
}

TEST_F(PlanshetTest, WithoutDataNothingIsPaintedAndThereIsNothingToScroll) {
    const QImage img = paint();
    EXPECT_EQ(count_colour(img, QColor(1, 2, 3)), img.width() * img.height());
    EXPECT_FALSE(board.scroll_range(QRect(0, 0, 240, 400), QFont()).has_value());
    board.set_buffered(true);
    const QImage buffered = paint();
    // In buffered mode an empty board leaves the image untouched as well.
    EXPECT_EQ(count_colour(buffered, QColor(1, 2, 3)), img.width() * img.height());

    Planshet empty;
    EXPECT_FALSE(empty.scroll_range(QRect(0, 0, 240, 400), QFont()).has_value());
    fill(10, [](int) { return 1.0; });
    // A zero time step gives no scale, so there is neither a range nor a picture.
    board.set_time_step(0);
    EXPECT_FALSE(board.scroll_range(QRect(0, 0, 240, 400), QFont()).has_value());
    const QImage zero_step = paint();
    EXPECT_EQ(count_colour(zero_step, QColor(1, 2, 3)), img.width() * img.height());
}

TEST_F(PlanshetTest, ScrollRangeCoversTheDataBelowTheHeader) {
    fill(2 * 3600 + 1, [](int) { return 1.0; });  // two hours: two centimetres at 1 h/cm
    board.set_position(1000);
    const auto r = board.scroll_range(QRect(0, 0, 240, 400), QFont());
    ASSERT_TRUE(r.has_value());
    const int header = 400 - r->visible;
    EXPECT_GT(header, 10);
    // Two centimetres round to 76 pixels, and the length is that minus the visible height.
    EXPECT_EQ(r->length, static_cast<int>(2 * 96 * 0.39370078740157477 + 0.5) - r->visible);
    EXPECT_EQ(r->position, r->length);  // lowered for the answer only
    EXPECT_EQ(board.position(), 1000);
    // A box smaller than the header still has one visible pixel.
    EXPECT_EQ(board.scroll_range(QRect(0, 0, 240, 5), QFont())->visible, 1);
}

TEST_F(PlanshetTest, PaintsTheCurveInItsColourUnlessItsBoundsMeet) {
    // A sine of amplitude 4 around 5 stays inside the 0..10 bounds.
    fill(3600, [](int i) { return 5 + 4 * std::sin(i / 300.0); });
    board.set_time_step(hour / 6);  // ten minutes a centimetre: six centimetres of data
    QImage img = paint();
    const QColor red(255, 0, 0);
    const int header = board.last_context().header_height;
    EXPECT_GT(count_colour(img, red, QRect(0, header + 2, 240, 390 - header)), 200);
    EXPECT_GT(count_colour(img, red, QRect(0, 0, 240, header)), 20);  // caption and sample

    // Bounds almost equal leave no width to draw in, so nothing red is painted below the header.
    column->curves[0].right = column->curves[0].left + 0.000001;
    img = paint();
    EXPECT_EQ(count_colour(img, red, QRect(0, header + 2, 240, 390 - header)), 0);
}

TEST_F(PlanshetTest, AClickNearACurvePutsAMarkAndAClickOnItsLabelTakesItAway) {
    // The constant value 5 is mid-range, so the curve is a vertical line at x_mid.
    fill(3600, [](int) { return 5.0; });  // a vertical line down the middle
    board.set_time_step(hour / 6);
    int repaints = 0;
    boost::signals2::scoped_connection c = board.changed.connect([&] { ++repaints; });
    paint();
    const int header = board.last_context().header_height;
    const int x_mid = column->x_of(column->curves[0], 5.0, 0, 240);

    // 40 pixels is outside the reach of a click and 20 pixels is inside it, and each new mark
    // sends one change notification.
    board.click(x_mid + 40, header + 60);  // 40 pixels away: too far
    EXPECT_TRUE(column->marks.empty());
    board.click(x_mid + 20, header + 60);
    ASSERT_EQ(column->marks.size(), 1u);
    EXPECT_EQ(repaints, 1);
    board.click(x_mid - 5, header + 150);
    ASSERT_EQ(column->marks.size(), 2u);
    const double second = column->marks[1].time;
    // 150 pixels below the header is 150 / 37.8 cm, about 3.97 cm, at 600 s per cm, about 2381 s
    // after t0, with a 20 s tolerance.
    EXPECT_NEAR((second - t0) * 86400, (150.0 / (96 * 0.3937) * 600), 20);

    const QImage img = paint();
    // Marks are drawn in white to the right of the curve.
    EXPECT_GT(count_colour(img, QColor(255, 255, 255), QRect(x_mid, header, 120, 200)), 20);
    // A mark's label area carries the mark's index; removing mark 0 leaves the second.
    const QPoint label = area_centre<int>([](int index) { return index == 0; });
    board.click(label.x(), label.y());
    ASSERT_EQ(column->marks.size(), 1u);
    EXPECT_EQ(column->marks[0].time, second);
}

TEST_F(PlanshetTest, EditingABoundInPlaceTakesNumbersAndRefusesTheRest) {
    fill(600, [](int i) { return i / 100.0; });
    // The origin shifts the editor rectangle into the host's coordinates.
    board.origin = [] { return QPoint(100, 50); };
    paint();
    const QPoint left = bound_centre(false);
    board.click(left.x(), left.y());
    ASSERT_TRUE(editor.is_open);
    // The editor opens with the bound's text and the curve's colour, and is one third of 96 pixels
    // wide.
    EXPECT_EQ(editor.text_, "0");
    EXPECT_EQ(editor.font_colour, 0x0000FFu);
    EXPECT_EQ(editor.rect.width(), 32);          // a third of an inch
    EXPECT_EQ(editor.rect.left(), 3 - 2 + 100);  // the value's left edge - 2, plus the origin
    EXPECT_EQ(column->edit_state, GraphicsColumn::edit_left);

    // Letters and a mix of separators are refused: the bound stays, the editor stays open.
    for (const char* bad : {"abc", "1,000.5", ""}) {
        editor.refused.clear();
        editor.text_ = bad;
        // Enter with bad text calls refuse, which keeps the editor open and the bound unchanged.
        board.commit_edits();
        EXPECT_FALSE(editor.refused.isEmpty()) << bad;
        EXPECT_TRUE(editor.is_open);
        EXPECT_EQ(column->curves[0].left, 0);
    }
    // A click elsewhere on the board does not get past a refused entry.
    board.click(120, 300);
    EXPECT_TRUE(column->marks.empty());

    editor.text_ = "2,5";
    board.click(120, 300);  // a click commits
    EXPECT_FALSE(editor.is_open);
    EXPECT_EQ(column->curves[0].left, 2.5);
    EXPECT_EQ(column->edit_state, GraphicsColumn::edit_none);

    paint();
    const QPoint right = bound_centre(true);
    board.click(right.x(), right.y());
    EXPECT_EQ(editor.text_, "10");
    // A dot is accepted as well as a comma.
    editor.text_ = "20.5";
    board.commit_edits();  // Enter
    EXPECT_EQ(column->curves[0].right, 20.5);

    paint();
    board.click(right.x(), right.y());
    editor.text_ = "7";
    // Escape closes the editor without applying its text.
    board.cancel_edits();  // Escape
    EXPECT_FALSE(editor.is_open);
    EXPECT_EQ(column->curves[0].right, 20.5);
}

TEST_F(PlanshetTest, PositionAndChangesReachTheRightNotification) {
    // Notifications fire only when the value actually changes.
    int plain = 0, buffered = 0;
    boost::signals2::scoped_connection a = board.changed.connect([&] { ++plain; });
    board.set_position(5);
    board.set_position(5);  // no change, no notification
    EXPECT_EQ(plain, 1);
    board.set_buffered(true);
    // With no listener on changed_buffered the board falls back to the plain signal; once one
    // connects, buffered changes go only to it.
    board.set_position(6);  // buffered, but nobody listens to the buffered signal
    EXPECT_EQ(plain, 2);
    boost::signals2::scoped_connection b = board.changed_buffered.connect([&] { ++buffered; });
    board.set_position(7);
    EXPECT_EQ(plain, 2);
    EXPECT_EQ(buffered, 1);
    board.set_time_step(hour);  // always the plain one
    EXPECT_EQ(plain, 3);
}

TEST_F(PlanshetTest, LayoutIsSavedOverStaleSectionsAndLoadedOverTheCurrentValues) {
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/хроматограф.ini";
    {
        lib::IniFile ini(path);
        // Stale sections: one named with the prefix in upper case and one holding the prefix
        // inside its name are removed by the save, while an unrelated section stays.
        ini.write_string("PLANSHET_summ_Старое", "left", "1");
        ini.write_string("экран", "цвет_кривой", "255");
        ini.write_string("a_planshet_b", "x", "1");
    }
    column->curves[0].left = 0.5;
    column->curves[0].right = 12.25;
    column->curves[0].colour = 0x00FF00;
    column->curves[0].width = 2;
    {
        lib::IniFile ini(path);
        board.save_layout("planshet", ini);
    }
    lib::IniFile ini(path);
    EXPECT_FALSE(ini.section_exists("planshet_summ_Старое"));
    EXPECT_FALSE(ini.section_exists("a_planshet_b"));
    EXPECT_TRUE(ini.section_exists("экран"));
    // Curve sections are named prefix, curve key and curve name; the column section is prefix and
    // column name.
    const std::string s = "planshet_summ_Суммарный газ";
    EXPECT_EQ(ini.read_string(s, "left", ""), "0,5");
    EXPECT_EQ(ini.read_string(s, "right", ""), "12,25");
    // 0x00FF00 is written by name.
    EXPECT_EQ(ini.read_string(s, "color", ""), "clLime");
    EXPECT_EQ(ini.read_integer(s, "width", 0), 2);
    EXPECT_EQ(ini.read_string("planshet_планшет", "log_left", ""), "0,001");

    // Loading: an empty colour and a value that is no number keep what the curve has.
    ini.write_string(s, "color", "");
    ini.write_string(s, "right", "много");
    ini.write_string(s, "left", "1.5");
    // Resets the curve so load_layout can be seen changing only what the file holds and can parse:
    // "1.5" reads, while "много" and the empty colour leave 10 and 0x0000FF in place.
    column->curves[0] = {"Суммарный газ", "summ", 0, 10, 0x0000FF, 1};
    board.load_layout("planshet", ini);
    EXPECT_EQ(column->curves[0].left, 1.5);
    EXPECT_EQ(column->curves[0].right, 10);
    EXPECT_EQ(column->curves[0].colour, 0x0000FFu);
    EXPECT_EQ(column->curves[0].width, 2);
}

TEST_F(PlanshetTest, TwoColumnsShareTheWidthAndTheTimeGridIsLabelledInTheFirst) {
    auto second = std::make_shared<GraphicsColumn>("второй");
    // The second curve reads the same points, but it has no channel.
    second->add_curve("Другой", "other", 0, 1, 0xFF0000, 1);
    second->point_count = column->point_count;
    second->channel_of = [](const std::string&) { return -1; };
    second->time_at = column->time_at;
    second->value_at = column->value_at;
    board.add_column(second);
    int labels = 0;
    // Counts how many time labels are drawn; only the first column labels the grid.
    board.time_text = [&labels](double) {
        ++labels;
        return QStringLiteral("12:00:00");
    };
    fill(3 * 3600, [](int) { return 5.0; });
    const QImage img = paint(246, 400);
    // Column one ends at (246 - 6) / 2 = 120, column two starts 6 pixels later.
    EXPECT_EQ(img.pixelColor(119, 350), QColor(0, 0, 0));  // the first column's outline
    EXPECT_EQ(img.pixelColor(123, 350), QColor(1, 2, 3));  // the gap: not painted
    EXPECT_EQ(img.pixelColor(126, 350), QColor(0, 0, 0));
    // A line a centimetre from ten o'clock ... : about nine labels down 360 pixels.
    EXPECT_GE(labels, 8);
    EXPECT_LE(labels, 11);
}

}  // namespace
