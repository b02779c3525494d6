#pragma once
// How the calculation reads the samples of the current analysis. The chromatograph link
// implements it over its raw and separated curves; a saved or synthetic chromatogram can be
// wrapped in VectorSamples.

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

class SampleSource {
public:
    static constexpr int channel_count = 2;

    virtual ~SampleSource() = default;
    // Number of samples acquired so far (the separated curve's length).
    virtual int point_count() const = 0;
    // Callers keep 0 <= index < point_count() and 0 <= channel < channel_count.
    virtual double raw_value(int index, int channel) const = 0;
    virtual double separated_value(int index, int channel) const = 0;
};

// Samples held in memory, [index][channel]. Without a separated curve the raw one serves
// as both.
class VectorSamples : public SampleSource {
public:
    using Points = std::vector<std::array<double, channel_count>>;

    VectorSamples() = default;
    explicit VectorSamples(Points raw) : raw_(std::move(raw)) {}
    VectorSamples(Points raw, Points separated)
        : raw_(std::move(raw)), separated_(std::move(separated)) {}

    int point_count() const override {
        std::size_t n = raw_.size();
        if (!separated_.empty() && separated_.size() < n) n = separated_.size();
        if (visible_ >= 0 && static_cast<std::size_t>(visible_) < n) n = visible_;
        return static_cast<int>(n);
    }
    double raw_value(int index, int channel) const override { return raw_[index][channel]; }
    double separated_value(int index, int channel) const override {
        return separated_.empty() ? raw_[index][channel] : separated_[index][channel];
    }

    // Shows only the first n samples (n < 0: all), so a replay grows the chromatogram as
    // the acquisition would.
    void set_visible_count(int n) { visible_ = n; }
    Points& raw() { return raw_; }
    Points& separated() { return separated_; }

private:
    Points raw_;
    Points separated_;
    int visible_ = -1;
};
