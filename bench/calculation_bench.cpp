// The calculation of a whole analysis: every gas of a 120 s two-channel chromatogram, with the
// retention-time correction on, beside a floor measured in the same run (one plain pass over
// all samples of both channels through the same sample interface).

#include <benchmark/benchmark.h>

#include "calibration/etalon_storage.h"
#include "lib/lock.h"
#include "processing/calculation.h"
#include "processing/gaz_options.h"
#include "processing/sample_source.h"
#include "settings/configuration.h"
#include "support/synthetic_chromatogram.h"

namespace {

struct Analysis {
    Configuration config;
    GazOptions gases;
    EtalonStorage store;
    lib::lock_object lock;
    VectorSamples samples;
    Calculation calc{samples, gases, config, lock};
    int published = 0;

    Analysis() {
        config.retention_correction = true;
        config.max_channels = 2;
        synth::ChromatogramShape shape;
        shape.rate = config.samples_per_second;
        shape.duration_s = 120;
        shape.channels = 2;
        shape.baseline = {5, -2};
        shape.drift_per_s = {0.004, -0.003};
        shape.noise = 0.05;
        shape.peaks = {{12, 80, 0.35, 0}, {16.1, 40, 0.3, 0}, {22.5, 60, 0.45, 1},
                       {30, 25, 0.55, 0}, {38, 30, 0.6, 1},   {47.5, 20, 1.0, 0}};
        synth::SyntheticChromatogram chrom(shape);
        for (const auto& p : chrom.points()) samples.raw().push_back({p[0], p[1]});
        gases.gas(2).channel = 1;
        gases.gas(4).channel = 1;
        store.gas_count_source = [this] { return gases.count(); };
        for (int k = 1; k <= 3; ++k) {
            GazEtalLine& l = store.lines.emplace_back();
            l.points.assign(6, GazEtalPoint{0.5 * k, 60.0 * k});
        }
        calc.concentration_function = [this](int g, double area, LogBase* t) {
            return store.concentration(g, area, t);
        };
        calc.calculated.connect([this](const std::vector<CalculatedGaz>&, float) { ++published; });
    }

    void start() {
        gases.reset_working_windows();
        calc.reset();
    }
};

// As during a live analysis: one calculate() per received sample (960 calls).
void BM_Analysis_PerSample(benchmark::State& state) {
    Analysis a;
    const int n = static_cast<int>(a.samples.raw().size());
    for (auto _ : state) {
        a.start();
        for (int k = 0; k <= n; ++k) {
            a.samples.set_visible_count(k);
            a.calc.calculate(0, true);
        }
    }
    if (a.published != static_cast<int>(state.iterations())) state.SkipWithError("not published");
    state.counters["points"] = n;
}
BENCHMARK(BM_Analysis_PerSample);

// A recalculation of the finished chromatogram: one call does every gas.
void BM_Analysis_OneCall(benchmark::State& state) {
    Analysis a;
    for (auto _ : state) {
        a.start();
        a.calc.calculate(0, true);
    }
    if (a.published != static_cast<int>(state.iterations())) state.SkipWithError("not published");
}
BENCHMARK(BM_Analysis_OneCall);

// Floor: every sample of both channels read once through the sample interface.
void BM_Floor_SumAllSamples(benchmark::State& state) {
    Analysis a;
    const SampleSource& s = a.samples;
    for (auto _ : state) {
        double sum = 0;
        const int n = s.point_count();
        for (int i = 0; i < n; ++i) sum += s.separated_value(i, 0) + s.separated_value(i, 1);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_Floor_SumAllSamples);

}  // namespace
