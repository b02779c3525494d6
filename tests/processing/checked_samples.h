/*
 * Wraps a VectorSamples as a SampleSource for tests and sends every read through a bounds check on
 * the index (against point_count) and the channel (against channel_count). A read out of range is
 * counted in bad_reads and reported as a non-fatal gtest failure, and 0.0 is returned in place of
 * the sample. The test keeps running and can assert bad_reads() == 0 at its end.
 */
#pragma once
// A sample source for tests that fails the test on any read outside 0..n-1 or outside the
// two channels, instead of reading foreign memory.

#include <gtest/gtest.h>

#include <utility>

#include "processing/sample_source.h"
#include "support/synthetic_chromatogram.h"

class CheckedSamples : public SampleSource {
public:
    CheckedSamples() = default;
    explicit CheckedSamples(VectorSamples::Points raw) : samples_(std::move(raw)) {}
    CheckedSamples(VectorSamples::Points raw, VectorSamples::Points separated)
        : samples_(std::move(raw), std::move(separated)) {}

    // The whole synthetic chromatogram, raw and separated alike.
    static CheckedSamples from(const synth::SyntheticChromatogram& c) {
        // Copies only the first two channels of each synthetic point, and only into the raw curve,
        // because the one-argument constructor is used.
        VectorSamples::Points pts;
        for (const auto& p : c.points()) pts.push_back({p[0], p[1]});
        return CheckedSamples(std::move(pts));
    }

    int point_count() const override { return samples_.point_count(); }
    double raw_value(int index, int channel) const override {
        return ok(index, channel, "raw") ? samples_.raw_value(index, channel) : 0.0;
    }
    double separated_value(int index, int channel) const override {
        return ok(index, channel, "separated") ? samples_.separated_value(index, channel) : 0.0;
    }

    void set_visible_count(int n) { samples_.set_visible_count(n); }
    VectorSamples::Points& raw() { return samples_.raw(); }
    int bad_reads() const { return bad_reads_; }

private:
    bool ok(int index, int channel, const char* curve) const {
        if (index >= 0 && index < point_count() && channel >= 0 && channel < channel_count)
            return true;
        ++bad_reads_;
        ADD_FAILURE() << curve << " sample read outside the signal: index " << index << " of "
                      << point_count() << ", channel " << channel;
        return false;
    }

    VectorSamples samples_;
    // Mutable so that ok(), called from the const read methods, can count failures.
    mutable int bad_reads_ = 0;
};
