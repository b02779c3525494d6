/*
 * Tests the chart view's automatic upper bound, which picks from a fixed rising table the first
 * entry not below the data maximum. It also tests the gas marks the view builds from a gas list, a
 * sample rate and an optional result per gas. The remaining checks cover the mapping of sample
 * indices and values to pixels inside a plot rectangle, and the colour helpers tint and
 * contrast_colour.
 */
#include "chromatogram/my_graphics.h"

#include <gtest/gtest.h>

#include "processing/calculated_gaz.h"
#include "processing/gaz_options.h"

namespace {

TEST(MyGraphicsScale, AutomaticUpperBound) {
    const auto& table = MyGraphics::auto_scale_table();
    EXPECT_EQ(table[0], 0.2);
    EXPECT_EQ(table[4], 1.0);
    EXPECT_EQ(table[9], 10.0);
    EXPECT_EQ(table[38], 8000000.0);
    EXPECT_EQ(table[39], 10000000.0);
    for (std::size_t i = 1; i < table.size(); ++i) EXPECT_LT(table[i - 1], table[i]);

    struct Case {
        double maximum, bound;
    };
    // 0.45 rounds up to 0.5, 2 is an entry and stays, 2.0001 goes to the next entry 4, a negative
    // maximum gets the smallest entry, and 2e7, above the largest entry, is returned as it is.
    const Case cases[] = {{0.45, 0.5}, {2, 2}, {2.0001, 4}, {-5, 0.2}, {9e6, 1e7}, {2e7, 2e7}};
    for (const Case& c : cases)
        EXPECT_EQ(MyGraphics::auto_upper_bound(c.maximum), c.bound) << c.maximum;
}

TEST(MyGraphicsScale, BoundOfTheViewsPoints) {
    MyGraphics v;
    // With no points the bound is 1.
    EXPECT_EQ(v.update_upper_bound(2, true), 1.0);  // no points
    CurvePoint p;
    p.second = {0.3, 45};
    p.values = {100, 1000};
    v.add_point(p);
    // With false the bound comes from `second` and with true from `values`; the first argument
    // picks the entry: second[0] = 0.3 gives 0.4, and second[1] = 45 gives 50.
    EXPECT_EQ(v.update_upper_bound(1, false), 0.4);
    EXPECT_EQ(v.update_upper_bound(2, false), 50);
    EXPECT_EQ(v.update_upper_bound(1, true), 100);
    // A set range is returned as it is instead of the automatic bound.
    v.set_range(-1, 7);
    EXPECT_EQ(v.update_upper_bound(2, true), 7);
    EXPECT_EQ(v.get_range(), (std::pair<double, double>{-1, 7}));
    // A (0, 0) range is replaced by the automatic one: values[1] = 1000 gives 0..1000.
    v.set_range(0, 0);
    v.update_upper_bound(2, true);
    EXPECT_EQ(v.get_range(), (std::pair<double, double>{0, 1000}));
}

TEST(MyGraphicsMarks, MarksFollowTheGasesAndTheirResults) {
    GazOptions gases;  // six default gases
    gases.gas(1).working_start = 15.5f;
    gases.gas(1).channel = 1;
    CalculatedGaz ethane;
    ethane.value_text = " 0,25% ";
    ethane.peak_value = 3.5;
    MyGraphics v;
    // Only gas 1 has a result; the others get marks without text.
    v.update_marks(gases, 8, [&](int i) { return i == 1 ? &ethane : nullptr; });
    ASSERT_EQ(v.marks().size(), 6u);
    const GazArea& m = v.marks()[1];
    EXPECT_EQ(m.colour, 16711680u);
    // Positions are in samples: seconds times samples per second.
    EXPECT_EQ(m.working_start, 124);  // 15.5 s at 8 per second
    EXPECT_EQ(m.working_end, 144);
    EXPECT_EQ(m.start, 112);
    EXPECT_EQ(m.end, 144);
    EXPECT_EQ(m.short_name, "C2");
    EXPECT_EQ(m.channel, 1);
    EXPECT_TRUE(m.has_result);
    EXPECT_EQ(m.value_text, " 0,25% ");
    EXPECT_EQ(m.peak_value, 3.5);
    EXPECT_FALSE(v.marks()[0].has_result);
    EXPECT_EQ(v.marks()[0].value_text, "");

    gases.resize(2);
    // The shorter call has no result source, so the marks follow the two remaining gases and none
    // has a result.
    v.update_marks(nullptr, gases, 2);
    EXPECT_EQ(v.marks().size(), 2u);
    EXPECT_FALSE(v.marks()[1].has_result);
    EXPECT_EQ(v.marks()[0].working_start, 20);
}

TEST(MyGraphicsLayout, PositionsAndColours) {
    MyGraphics v;
    v.set_plot_rect({10, 5, 110, 105});
    // Inside the rectangle 10..110, sample 0 of 960 sits at 10 and sample 480 halfway, at 60.
    EXPECT_EQ(v.x_of(0, 960), 10);
    EXPECT_EQ(v.x_of(480, 960), 60);
    v.set_thumbnail(true);
    v.set_capacity(0);  // an empty thumbnail still has a place for its points
    // In thumbnail mode with capacity 0, sample 1 of 960 lands on the right edge, 110.
    EXPECT_EQ(v.x_of(1, 960), 110);
    EXPECT_EQ(v.y_of(0, 10, 0), 105);
    EXPECT_EQ(v.y_of(10, 10, 0), 5);
    EXPECT_EQ(v.y_of(5, 3, 3), 105);  // equal bounds

    // tint adds the amount to each byte and clamps to 0..255: 0x00 + 210 = 0xD2, while 0xFF stays
    // 0xFF.
    EXPECT_EQ(tint(0x000000, 210), 0xD2D2D2u);
    EXPECT_EQ(tint(0x0000FF, 210), 0xD2D2FFu);
    EXPECT_EQ(tint(0x808080, -200), 0u);
    EXPECT_EQ(contrast_colour(0xFFFFFF), 0u);
    EXPECT_EQ(contrast_colour(0x0000FF), 0xFFFFFFu);  // red: 0.3 * 255 < 120
    EXPECT_EQ(contrast_colour(0x00FF00), 0u);         // green: 0.5 * 255 >= 120
}

}  // namespace
