/*
 * Keeps the points in the order they were set and sorts them by x only when a value is asked for;
 * set_size and set_point clear sorted_, so the next query sorts again.
 */
#include "processing/interpolation.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "lib/numstr.h"
#include "lib/logs.h"

void Interpolation::set_size(int n) {
    points_.assign(n > 0 ? static_cast<std::size_t>(n) : 0, Point{});
    sorted_ = false;
}

void Interpolation::set_point(int index, double x, double y) {
    if (index < 0 || index >= size()) throw std::out_of_range("Interpolation::set_point");
    points_[static_cast<std::size_t>(index)] = Point{x, y};
    sorted_ = false;
}

void Interpolation::sort() {
    if (sorted_) return;
    // std::sort is not stable, so points with equal x may end up in any order.
    std::sort(points_.begin(), points_.end(),
              [](const Point& a, const Point& b) { return a.x < b.x; });
    sorted_ = true;
}

void Interpolation::write_trace(LogBase* trace, const Point& g, const Point& f) {
    if (trace == nullptr) return;
    std::string line = " line interpolation x(";
    line += lib::real_to_text(g.x, 6) + ", " + lib::real_to_text(f.x, 6) + ") y(";
    line += lib::real_to_text(g.y, 6) + ", " + lib::real_to_text(f.y, 6) + ") ";
    trace->log_message(line, 0);
}

double Interpolation::linear_value(double x, LogBase* trace) {
    sort();
    const int n = size();
    if (n < 2) return 0;

    int g;
    int f;
    // Outside the table the end segment is extended: with points at x 1, 2, 3, x = 0 uses 1..2 and
    // x = 5 uses 2..3.
    if (x < points_.front().x) {
        g = 0;
        f = 1;
    } else if (x > points_.back().x) {
        g = n - 2;
        f = n - 1;
    } else {
        auto by_x = [](const Point& p, double v) { return p.x < v; };
        auto x_below = [](double v, const Point& p) { return v < p.x; };
        // g is the first point with x not below the value, f the first above it. With points at 1,
        // 2, 3, x = 2.5 gives g = f = 2, so g drops to 1 (segment 2..3); x = 3 gives f = 3 = n, so
        // the pair becomes 1, 2.
        g = static_cast<int>(std::lower_bound(points_.begin(), points_.end(), x, by_x) -
                             points_.begin());
        f = static_cast<int>(std::upper_bound(points_.begin(), points_.end(), x, x_below) -
                             points_.begin());
        if (g == f) {
            if (g > 0)
                --g;
            else
                ++f;
        }
        if (f >= n) {
            f = n - 1;
            g = n - 2;
        }
    }
    const Point& pg = points_[static_cast<std::size_t>(g)];
    const Point& pf = points_[static_cast<std::size_t>(f)];
    write_trace(trace, pg, pf);
    // Points with nearly the same x give no usable slope, and the value is then 0.
    if (near_zero(pg.x - pf.x)) return 0;
    return pg.y + (x - pg.x) * (pf.y - pg.y) / (pf.x - pg.x);
}

double Interpolation::polynomial_value(double x) {
    sort();
    for (const Point& p : points_)
        if (p.x == x) return p.y;
    // With one point every x gives its y; with no points the sum stays 0.
    double sum = 0;
    for (std::size_t i = 0; i < points_.size(); ++i) {
        double num = 1;
        double den = 1;
        for (std::size_t j = 0; j < points_.size(); ++j) {
            if (j == i) continue;
            num *= x - points_[j].x;
            den *= points_[i].x - points_[j].x;
        }
        // Two points with the same x would divide by 0, so that point's term is left out.
        if (den == 0) continue;
        sum += points_[i].y * num / den;
    }
    return sum;
}
