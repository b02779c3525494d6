#pragma once
// Command line of the chromatograph simulator.

#include <optional>
#include <string>
#include <vector>

#include "support/synthetic_chromatogram.h"

namespace devsim {

// A fault that hits `count` frames from `at_s` seconds into a run.
struct FrameFault {
    int count = 1;
    double at_s = 0;
};

// A point of a scripted reading: from `t` seconds after the simulator started the reading
// runs in a straight line to the next point; before the first and after the last it holds.
// Two points at the same time make a step.
struct ProfilePoint {
    double t = 0;
    double value = 0;
};
double profile_value(const std::vector<ProfilePoint>& profile, double t);

// The separate total-gas analyzer ("MMV" blocks) on its own line.
struct AnalyzerOptions {
    enum class Endpoint { none, pty, tcp };
    Endpoint endpoint = Endpoint::none;
    int tcp_port = 0;  // 0: a free port
    double interval_s = 0.25;
    // The reading in percent as the program shows it with its "coeff" = coeff and "null" 0.
    std::vector<ProfilePoint> profile;
    double coeff = 0.1;
    // Faults, counted in blocks from a time: wrong checksums, blocks cut in half.
    std::vector<FrameFault> corrupt, cut;
    std::optional<double> silence_at_s;
    double silence_s = 0;  // 0: for good
    int stray = 0;         // noise bytes before every block
    // The bridge: refuses connections for the first seconds, drops its connection at times.
    double refuse_s = 0;
    std::vector<double> drop_at_s;
};

// Every peak of one cycle (1-based) made `factor` times as high: an outlier in a series.
struct CycleScale {
    int cycle = 0;
    double factor = 1;
};

struct PeakEntry {
    std::string name;
    synth::Peak peak;  // height in millivolts
};

struct Options {
    int device_type = 0;
    std::string tty;  // empty: make a pseudo-terminal
    int cycles = 0;   // analysis cycles to serve, 0 = no limit
    double lifetime_s = 600;
    double idle_timeout_s = 0;  // 0 = none
    double speed = 1;           // time scale of the frame stream; 0 = as fast as the line takes
    std::optional<double> points_per_second;  // default 8 (types 0, 1) or 10 (type 2)
    std::optional<double> duration_s;         // default: the cycle length of the program
    int channels = 1;
    std::vector<PeakEntry> peaks;  // empty: the default table
    double noise_mv = 0.005;
    double drift_mv_per_s = 0;
    std::optional<double> baseline_mv;
    unsigned long long seed = 1;
    std::optional<int> adc_bits, adc_ranges, adc_ratio;
    std::optional<double> adc_volts;
    double temperature_c = 35;
    std::string truth_path;
    std::vector<int> expect_program;  // exact values the program must carry

    // Faults.
    std::vector<FrameFault> lose, corrupt, short_frames;
    int stray_bytes = 0;
    int ignore_programs = 0;
    bool silent_start = false;
    int wrong_answers = 0;
    std::optional<double> silence_at_s;
    std::optional<double> vanish_at_s;  // the line itself goes away
    double late_end_s = 0;
    std::optional<int> frame_type;  // frames of another type than the handshake's
    std::vector<FrameFault> back;   // count frames sent again at at_s
    int fault_cycle = 0;            // run faults only in this cycle (1-based); 0 = every cycle
    std::vector<CycleScale> cycle_scales;

    // Built-in total-gas analyzer of type 1.
    double summ_seconds = 5;
    double summ_volts = 1.0;
    bool summ_absent = false;
    std::vector<ProfilePoint> summ_profile;  // volts over time instead of summ_volts

    AnalyzerOptions analyzer;

    // A natural-gas show as a mud-logging station sees it: methane far above the heavier
    // gases, noise and a drifting baseline, and (type 1) a total-gas reading that wanders
    // between background and gas shows.
    bool natural_gas = false;
    // A station folder to prepare for this device before serving: settings pointing at this
    // line, and a calibration that turns the natural-gas peaks into their concentrations.
    std::string station;

    bool verbose = false;
};

// Parses argv; on an error or --help prints to stderr and returns nothing.
std::optional<Options> parse_options(int argc, char** argv);

// The peaks of the default gas list's retention windows (methane .. hexane).
std::vector<PeakEntry> default_peaks();

// The natural-gas show of --natural-gas: the default retention windows, heights falling from
// methane to hexane; and the concentration (percent) each peak stands for.
std::vector<PeakEntry> natural_gas_peaks();
std::vector<double> natural_gas_percent();
// The total-gas reading of --natural-gas, volts, t seconds after the start: a background
// with gas shows.
double natural_gas_total(double t);

}  // namespace devsim
