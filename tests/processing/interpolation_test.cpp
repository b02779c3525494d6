#include "processing/interpolation.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "lib/numstr.h"
#include "lib/logs.h"

namespace {

Interpolation make(const std::vector<std::pair<double, double>>& pts) {
    Interpolation in(static_cast<int>(pts.size()));
    for (std::size_t i = 0; i < pts.size(); ++i)
        in.set_point(static_cast<int>(i), pts[i].first, pts[i].second);
    return in;
}

struct LinearCase {
    std::vector<std::pair<double, double>> points;
    double x;
    double expected;
};

class LinearValue : public testing::TestWithParam<LinearCase> {};

TEST_P(LinearValue, MatchesTable) {
    const LinearCase& c = GetParam();
    Interpolation in = make(c.points);
    EXPECT_DOUBLE_EQ(in.linear_value(c.x), c.expected) << "x = " << c.x;
}

const std::vector<std::pair<double, double>> three{{0, 0}, {10, 1}, {20, 3}};
const std::vector<std::pair<double, double>> shuffled{{20, 3}, {0, 0}, {10, 1}};

INSTANTIATE_TEST_SUITE_P(
    Table, LinearValue,
    testing::Values(LinearCase{three, 5, 0.5}, LinearCase{three, 15, 2},
                    LinearCase{three, 25, 4},    // beyond the last point: last segment
                    LinearCase{three, -10, -1},  // before the first: first segment
                    LinearCase{three, 10, 1}, LinearCase{three, 20, 3}, LinearCase{three, 0, 0},
                    LinearCase{shuffled, 5, 0.5}, LinearCase{shuffled, 15, 2},
                    LinearCase{shuffled, 25, 4}, LinearCase{shuffled, -10, -1},
                    LinearCase{{{5, 7}}, 5, 0},          // one point: no line
                    LinearCase{{{5, 7}}, 100, 0},        //
                    LinearCase{{}, 1, 0},                // none at all
                    LinearCase{{{0, 0}, {0, 0}}, 3, 0},  // a calibration point (0, 0): no width
                    LinearCase{{{4, 1}, {4, 2}}, 4, 0},  // two points on one x
                    LinearCase{{{0, 0}, {4, 1}, {4, 2}}, 9, 0},  // last segment has no width
                    // sorted points give x_g - x_f <= 0: only widths below 1e-12 count as none
                    LinearCase{{{0, 0}, {1e-13, 1}}, 5, 0},
                    LinearCase{{{0, 0}, {1e-6, 1}}, 5, 5e6}));

TEST(Interpolation, NearZeroBandIsAsymmetric) {
    EXPECT_TRUE(Interpolation::near_zero(0));
    EXPECT_TRUE(Interpolation::near_zero(9.9e-6));
    EXPECT_FALSE(Interpolation::near_zero(1e-5));
    EXPECT_TRUE(Interpolation::near_zero(-0.9e-12));
    EXPECT_FALSE(Interpolation::near_zero(-1e-12));
    EXPECT_FALSE(Interpolation::near_zero(-1e-6));
}

TEST(Interpolation, ChangingAPointAfterUseResorts) {
    Interpolation in = make(three);
    EXPECT_DOUBLE_EQ(in.linear_value(15), 2);
    in.set_point(0, 30, 6);  // (30,6), (10,1), (20,3) in storage order
    EXPECT_DOUBLE_EQ(in.linear_value(25), 4.5);
    EXPECT_DOUBLE_EQ(in.linear_value(15), 2);
}

TEST(Interpolation, PointIndexIsChecked) {
    Interpolation in(2);
    EXPECT_THROW(in.set_point(2, 1, 1), std::out_of_range);
    EXPECT_THROW(in.set_point(-1, 1, 1), std::out_of_range);
    in.set_size(-3);
    EXPECT_EQ(in.size(), 0);
    EXPECT_EQ(in.linear_value(1), 0);
    EXPECT_EQ(in.polynomial_value(1), 0);
}

TEST(Interpolation, Polynomial) {
    Interpolation sq = make({{0, 0}, {1, 1}, {2, 4}});
    EXPECT_DOUBLE_EQ(sq.polynomial_value(3), 9);
    EXPECT_EQ(sq.polynomial_value(1), 1);  // a node returns its own y untouched
    EXPECT_DOUBLE_EQ(sq.polynomial_value(-1), 1);

    // The two points sharing x = 1 drop out; only the term of (2, 3) remains, and its
    // product over the other points is (x-1)^2 / (2-1)^2.
    Interpolation dup = make({{1, 1}, {1, 2}, {2, 3}});
    EXPECT_DOUBLE_EQ(dup.polynomial_value(3), 3 * 4);
    EXPECT_EQ(dup.polynomial_value(1), 1);

    Interpolation two = make({{3000, 1.0}, {1000, 0.5}});
    EXPECT_DOUBLE_EQ(two.polynomial_value(2000), 0.75);
    EXPECT_DOUBLE_EQ(two.polynomial_value(0), 0.25);
}

class RecordingLog : public LogBase {
public:
    std::vector<std::string> lines;

protected:
    void write_line(const std::string& line) override { lines.push_back(line); }
};

TEST(Interpolation, TraceLineNamesTheSegment) {
    lib::set_decimal_separator(',');
    Interpolation in = make(three);
    RecordingLog log;
    log.set_threshold(1);
    EXPECT_DOUBLE_EQ(in.linear_value(12.5, &log), 1.5);
    ASSERT_EQ(log.lines.size(), 1u);
    const std::string expected =
        ":  line interpolation x(10,000000, 20,000000) y(1,000000, 3,000000) ";
    ASSERT_GE(log.lines[0].size(), expected.size());
    EXPECT_EQ(log.lines[0].substr(log.lines[0].size() - expected.size()), expected);

    // The trace's threshold 0 (as the calculation's own log has it) writes nothing.
    RecordingLog quiet;
    in.linear_value(12.5, &quiet);
    EXPECT_TRUE(quiet.lines.empty());
    lib::set_decimal_separator('\0');
}

}  // namespace
