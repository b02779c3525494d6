/*
 * Exercises the range selector, the colour palette and its dialog, the text indicator and the form
 * styler, with synthetic mouse and key events and direct calls to the controls' helpers. mouse()
 * and drag() build the events and send them synchronously, so each expectation sees the widget's
 * state right after the event.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>

#include "controls/color_selector.h"
#include "controls/range_selector.h"
#include "controls/style_form.h"
#include "controls/text_indicator.h"
#include "display/draw/my_graphics_draw.h"
#include "gui_app.h"

namespace {

void mouse(QWidget& w, QEvent::Type type, int x, int y) {
    // The pressing button is left except on a move; the held set is left except on release, which
    // reports the button it lets go.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent e(type, QPointF(x, y), w.mapToGlobal(QPointF(x, y)), button, held, Qt::NoModifier);
    // sendEvent delivers at once, with no event loop needed.
    QApplication::sendEvent(&w, &e);
}

// All drags run along y = 10, inside the 40-pixel-high selector.
void drag(QWidget& w, int from_x, int to_x) {
    mouse(w, QEvent::MouseButtonPress, from_x, 10);
    mouse(w, QEvent::MouseMove, to_x, 10);
    mouse(w, QEvent::MouseButtonRelease, to_x, 10);
}

class RangeSelectorTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ensure_gui_app(); }
    void SetUp() override {
        rs.resize(400, 40);
        // Each OnChange is recorded as its value pair, in order.
        QObject::connect(&rs, &RangeSelector::OnChange, [this](int a, int b) {
            changes.push_back({a, b});
        });
    }
    RangeSelector rs;
    std::vector<std::pair<int, int>> changes;
};

TEST_F(RangeSelectorTest, MappingAndDefaults) {
    EXPECT_EQ(rs.Min(), 0);
    EXPECT_EQ(rs.Max(), 100);
    EXPECT_EQ(rs.Value1(), 25);
    EXPECT_EQ(rs.Value2(), 75);
    const int s = rs.SliderSize();
    ASSERT_GT(s, 3);
    // The track runs from 2 × SliderSize to the width minus 2 × SliderSize.
    EXPECT_EQ(rs.GetLeftCrd(), 2 * s);
    EXPECT_EQ(rs.GetRightCrd(), 400 - 2 * s);
    const int l = 2 * s, r = 400 - 2 * s;
    // CalcX maps a value linearly with integer division; CalcPos maps back and drops one unit when
    // 60 × (r − l) is not divisible by 100.
    EXPECT_EQ(rs.CalcX(25), 25 * (r - l) / 100 + l);
    EXPECT_EQ(rs.CalcPos(rs.CalcX(60)), 60 - (60 * (r - l) % 100 != 0 ? 1 : 0));
    // A slider is hit up to s/3 − 1 pixels to the right of its position, and not at s/3.
    EXPECT_TRUE(rs.HitCheck(rs.CalcX(25) + s / 3 - 1, rs.CalcX(25)));
    EXPECT_FALSE(rs.HitCheck(rs.CalcX(25) + s / 3, rs.CalcX(25)));
}

TEST_F(RangeSelectorTest, DragLimits) {
    // Slider 1 dragged past slider 2 stops one unit below it; no change, no event.
    drag(rs, rs.CalcX(25), 390);
    // Stopping at 74 keeps slider 1 one unit below slider 2.
    EXPECT_EQ(rs.Value1(), 74);
    // Slider 2 dragged below slider 1 stops one unit above it.
    drag(rs, rs.CalcX(75), 0);
    EXPECT_EQ(rs.Value2(), 75);  // cannot pass 74 + 1
    drag(rs, rs.CalcX(74), 0);   // slider 1 wins where both hit; left edge clamps to Min
    EXPECT_EQ(rs.Value1(), 0);
    drag(rs, rs.CalcX(75), 1000);
    EXPECT_EQ(rs.Value2(), 100);
    drag(rs, rs.CalcX(100), 0);
    // Slider 2 dragged from 100 to the left edge stops at 1, one above slider 1 at 0.
    EXPECT_EQ(rs.Value2(), 1);
    // Changes came from the first, third, fourth and fifth drags: (74,75), (0,75), (0,100), (0,1).
    ASSERT_EQ(changes.size(), 4u);  // the drag that hit the limit changed nothing
    EXPECT_EQ(changes.front(), std::make_pair(74, 75));
    EXPECT_EQ(changes.back(), std::make_pair(0, 1));
    // A press away from the sliders drags nothing.
    drag(rs, rs.CalcX(50), 300);
    // The press at value 50 is on neither slider, so no drag starts and no change is raised.
    EXPECT_EQ(rs.drag_state(), RangeSelector::Drag::none);
    EXPECT_EQ(changes.size(), 4u);
}

TEST(ColorSelector, PaletteCells) {
    struct Case {
        int column, row;
        lib::color_t colour;
    };
    // colour_t keeps red in its low byte, so 255 is red, 65280 green and 0x00FF8080 blue raised by
    // 128. Column 7 holds the pure colour in a colour row (column 6 in the grey row); columns to
    // the left are lighter and to the right darker, e.g. 255 − 160 = 0x5F.
    const Case cases[] = {
        {0, 0, 0x00E0E0FF},   // red + 224
        {7, 0, 255},          // red itself
        {12, 0, 0x0000005F},  // red - 160
        {7, 3, 65280},        // green itself
        {0, 7, 0x00FFFFFF},   // grey + 128
        {6, 7, 8421504},      // grey itself
        {12, 7, 0},           // grey - 128
        {3, 5, 0x00FF8080},   // blue + 128
    };
    for (const Case& c : cases)
        EXPECT_EQ(TColorSelector::palette_colour(c.column, c.row), c.colour)
            << c.column << "," << c.row;
}

TEST(ColorSelector, DrawnCellsAndClicks) {
    ensure_gui_app();
    TColorSelector sel;
    sel.resize(261, 161);
    std::vector<lib::color_t> events;
    QObject::connect(&sel, &TColorSelector::OnChangeColor,
                     [&](lib::color_t c) { events.push_back(c); });
    QImage img(sel.size(), QImage::Format_RGB32);
    // Rendering the widget into an image checks the cell centres against palette_colour for all 13
    // × 8 cells.
    sel.render(&img);
    for (int row = 0; row < 8; ++row)
        for (int column = 0; column < 13; ++column) {
            const QRect r = TColorSelector::cell_rect(column, row, 261, 161);
            EXPECT_EQ(img.pixel(r.center()),
                      to_qcolor(TColorSelector::palette_colour(column, row)).rgb())
                << column << "," << row;
        }
    const QRect cell = TColorSelector::cell_rect(4, 2, 261, 161);
    mouse(sel, QEvent::MouseButtonPress, cell.center().x(), cell.center().y());
    EXPECT_EQ(sel.ColorValue(), TColorSelector::palette_colour(4, 2));
    // A second press on the same cell raises no event.
    mouse(sel, QEvent::MouseButtonPress, cell.center().x(), cell.center().y());
    EXPECT_EQ(events.size(), 1u);                   // the same colour again raises nothing
    // x = 300 lies beyond the 261-pixel widget, so the colour stays.
    mouse(sel, QEvent::MouseButtonPress, 300, 10);  // outside the palette
    EXPECT_EQ(sel.ColorValue(), TColorSelector::palette_colour(4, 2));
}

TEST(ColorSelectForm, WindowTextAndEscapeKeepsTheClickedColour) {
    ensure_gui_app();
    // An empty name gives the bare title, a name is trimmed and quoted, and true uses the text as
    // given.
    EXPECT_EQ(TColorSelectForm::window_text("", false), " Цвет");
    EXPECT_EQ(TColorSelectForm::window_text("  метан ", false), " Цвет - 'метан'");
    EXPECT_EQ(TColorSelectForm::window_text("Фон", true), "Фон");

    TColorSelectForm form;
    // Fires once choose() runs the dialog's own event loop: it clicks a cell and then presses
    // Escape.
    QTimer::singleShot(0, [&] {
        TColorSelector& sel = *form.ColorSelector1;
        const QRect cell = TColorSelector::cell_rect(9, 5, sel.width(), sel.height());
        mouse(sel, QEvent::MouseButtonPress, cell.center().x(), cell.center().y());
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&form, &esc);
    });
    // Escape rejects the dialog, yet choose returns the clicked colour rather than the starting
    // 255.
    EXPECT_EQ(form.choose("", false, 255), TColorSelector::palette_colour(9, 5));
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_EQ(form.windowTitle(), " Цвет");
}

TEST(TextIndicator, RedrawsOnlyWhenTheTextChanges) {
    ensure_gui_app();
    TTextIndicator ind;
    ind.resize(200, 30);
    ind.show();
    QApplication::processEvents();  // shown and exposed
    ind.SetText("АЦП=0000h ДИАП=0");
    // SetText repaints at once, without the event loop; paint_count counts those paints.
    const int painted = ind.paint_count();
    EXPECT_GT(painted, 0);
    ind.SetText("АЦП=0000h ДИАП=0");
    // The same text again is not repainted; a different text adds exactly one paint.
    EXPECT_EQ(ind.paint_count(), painted);
    ind.SetText("АЦП=01F0h ДИАП=1");
    EXPECT_EQ(ind.paint_count(), painted + 1);
}

TEST(StyleForm, FontsAndLabelColoursByTag) {
    ensure_gui_app();
    QWidget form;
    auto* plain = new QLabel("a", &form);
    // Indexed by tag, so entries 1 to 5 are the ones set.
    QLabel* labels[6];
    for (int tag = 1; tag <= 5; ++tag) {
        labels[tag] = new QLabel("b", &form);
        labels[tag]->setProperty("tag", tag);
    }
    auto* edit = new QLineEdit(&form);
    auto* tagged_edit = new QLineEdit(&form);
    tagged_edit->setProperty("tag", 7);
    style_form(&form);

    EXPECT_EQ(form.font().family(), interface_font_family());
    // Untagged line edits get Lucida Console at 9 points, or what installed_font_family chooses
    // for it; a tagged edit does not.
    EXPECT_EQ(edit->font().family(), installed_font_family("Lucida Console"));
    EXPECT_EQ(edit->font().pointSize(), 9);
    EXPECT_NE(tagged_edit->font().family(), edit->font().family());
    const auto colour = [](QLabel* l) { return l->palette().color(QPalette::WindowText); };
    // Tags 1 and 5 colour labels green, 2 red and 3 navy; 4 and 5 are bold; an untagged label
    // keeps the form's text colour.
    EXPECT_EQ(colour(labels[1]), QColor(0, 128, 0));
    EXPECT_EQ(colour(labels[2]), QColor(255, 0, 0));
    EXPECT_EQ(colour(labels[3]), QColor(0, 0, 128));
    EXPECT_EQ(colour(labels[5]), QColor(0, 128, 0));
    EXPECT_TRUE(labels[4]->font().bold());
    EXPECT_TRUE(labels[5]->font().bold());
    EXPECT_FALSE(labels[1]->font().bold());
    EXPECT_EQ(colour(plain), form.palette().color(QPalette::WindowText));
}

}  // namespace
