#pragma once
// A chromatogram view filled from samples the way the acquisition fills it, with the marks of a
// calculation made on those samples: the fixture of the drawing tests and benchmarks.

#include "chromatogram/my_graphics.h"
#include "lib/lock.h"
#include "processing/calculation.h"
#include "processing/gaz_options.h"
#include "processing/sample_source.h"
#include "settings/configuration.h"
#include "support/synthetic_chromatogram.h"

namespace synth {

// One analysis as a two-channel station holds it: the settings, the gases, the samples, the
// calculation on them and the view, for the drawing tests and benchmarks.
struct CalculatedStation {
    Configuration config;
    GazOptions gases;
    lib::lock_object lock;
    VectorSamples samples;
    Calculation calc{samples, gases, config, lock};
    MyGraphics view;

    CalculatedStation() { config.max_channels = 2; }
    // Both channels over the screen's time, with baselines apart, drift and noise; no peaks yet.
    ChromatogramShape two_channel_shape() const {
        ChromatogramShape shape;
        shape.rate = config.samples_per_second;
        shape.duration_s = config.screen_seconds;
        shape.channels = 2;
        shape.baseline = {5, -2};
        shape.drift_per_s = {0.004, -0.003};
        shape.noise = 0.05;
        return shape;
    }
    // Puts the chromatogram of `shape` into the samples, calculates every gas with
    // concentration area × 0.001 × (g + 1) and fills the view (each point's second series above
    // the calculation's zero level) and its marks.
    void fill(const ChromatogramShape& shape) {
        const SyntheticChromatogram chrom(shape);
        for (const auto& p : chrom.points()) samples.raw().push_back({p[0], p[1]});
        calc.concentration_function = [](int g, double area, LogBase*) {
            return area * 0.001 * (g + 1);
        };
        calc.calculate(0, true);
        view.set_capacity(static_cast<int>(config.screen_seconds * config.samples_per_second));
        for (const auto& s : samples.raw()) {
            CurvePoint p;
            for (int c = 0; c < 2; ++c) {
                p.values[c] = s[c];
                p.second[c] = s[c] - calc.zero_level(c);
            }
            view.add_point(p);
        }
        view.update_marks(&calc, gases, config.samples_per_second);
    }
};

}  // namespace synth
