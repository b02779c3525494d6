#pragma once
// A chromatogram view filled from samples the way the acquisition fills it, with the marks of a
// calculation made on those samples: the fixture of the drawing tests and benchmarks.

#include "chromatogram/my_graphics.h"
#include "processing/calculation.h"
#include "processing/gaz_options.h"
#include "processing/sample_source.h"
#include "settings/configuration.h"
#include "support/synthetic_chromatogram.h"

namespace synth {

// Puts `chrom` into `samples`, calculates every gas with concentration area × 0.001 × (g + 1)
// and fills `view` (each point's second series above the calculation's zero level) and its marks.
inline void fill_calculated_view(const SyntheticChromatogram& chrom, VectorSamples& samples,
                                 Calculation& calc, GazOptions& gases, const Configuration& config,
                                 MyGraphics& view) {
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

}  // namespace synth
