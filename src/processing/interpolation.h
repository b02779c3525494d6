#pragma once
// A small table of (x, y) points turned into a function: piecewise linear with linear
// extrapolation at both ends, or the single polynomial through all points (Lagrange form).

#include <vector>

class LogBase;

class Interpolation {
public:
    Interpolation() = default;
    explicit Interpolation(int size) { set_size(size); }

    // Discards the old points and makes room for n (a negative n makes none).
    void set_size(int n);
    int size() const { return static_cast<int>(points_.size()); }
    // Throws std::out_of_range for an index outside 0..size-1.
    void set_point(int index, double x, double y);

    // Piecewise linear value; writes one line to the trace when one is given.
    double linear_value(double x, LogBase* trace = nullptr);
    double polynomial_value(double x);

    // Segments whose x-width passes this test are treated as having no width.
    static bool near_zero(double d) { return d > -1e-12 && d < 1e-5; }

private:
    struct Point {
        double x = 0;
        double y = 0;
    };
    void sort();
    static void write_trace(LogBase* trace, const Point& g, const Point& f);

    std::vector<Point> points_;
    bool sorted_ = false;
};
