/*
 * Parses the simulator's command line into an Options value and supplies the built-in peak sets
 * and total-gas curve that act as defaults. parse_options walks argv once: bare flags set
 * booleans, and every other option consumes the following argument through one of the small to_*
 * parsers. Each parser rejects trailing text and values out of range. Any error, and --help,
 * prints the message followed by the usage text and returns no options. After the loop, defaults
 * are filled in for anything left unset: natural-gas noise, drift and peaks, the default peaks,
 * and the analyzer profile. The analyzer's drop times are sorted because the analyzer consumes
 * them in order.
 */
#include "devsim_options.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace devsim {

namespace {

// Printed after every error message, including the "usage" answer to --help.
const char* usage_text =
    "devsim: chromatograph simulator on a pseudo-terminal (loopback peer for tests)\n"
    "Prints the device path on its first line of output, then serves the program's runs.\n"
    "  --type 0|1|2            device type (ПГ-4ДМ, Тирон, Велор)\n"
    "  --tty PATH              use this terminal instead of a new pseudo-terminal\n"
    "  --cycles N              analysis cycles to serve, then exit (0: no limit)\n"
    "  --lifetime S            exit after S seconds in any case (600)\n"
    "  --idle-timeout S        exit after S seconds without a command (0: never)\n"
    "  --speed X               stream X times faster than real time (0: unpaced)\n"
    "  --rate R                points per second (8 for types 0 and 1, 10 for type 2)\n"
    "  --duration S            cycle length instead of the program's\n"
    "  --channels 1|2          channels of a type-2 device\n"
    "  --peak NAME:RT:MV:W[:C] a peak: retention s, height mV, width (sigma) s, channel\n"
    "  --noise MV --drift MV/S --baseline MV --seed N\n"
    "  --adc-bits N --adc-ranges N --adc-ratio N --adc-volts V --temperature C\n"
    "  --truth FILE            write the peaks' true areas there (also on stderr)\n"
    "  --expect-program A,B,.. the program values the device accepts (else any sane one)\n"
    "Faults:\n"
    "  --lose N@S --corrupt N@S --short N@S   N frames from S seconds into the run\n"
    "  --stray N               N stray bytes before \"OK\"\n"
    "  --ignore-programs N     no answer to the first N programs\n"
    "  --silent-start          never answer\n"
    "  --wrong-answer N        answer the first N programs with \"ER\" and do not start\n"
    "  --silence-at S          stop sending S seconds into the run\n"
    "  --vanish-at S           close the line and exit S seconds into the run\n"
    "  --late-end S            keep streaming S seconds past the cycle before the end frame\n"
    "  --frame-type N          send data frames of device type N (the handshake stays --type's)\n"
    "  --back N@S              at S seconds send the last N frames again: the counter steps back\n"
    "  --fault-cycle K         run faults only in cycle K (default: every cycle)\n"
    "  --scale-cycle K:F       peaks of cycle K F times as high (an outlier of a series)\n"
    "Type-1 total-gas mode: --summ-seconds S (5) --summ-volts V (1.0) --summ-absent\n"
    "  --summ-profile T:V,..   volts over time (seconds since the start), instead of --summ-volts\n"
    "Separate total-gas analyzer (\"MMV\" blocks); its line is the second line of output:\n"
    "  --mmv pty|tcp[:PORT]    on a second pseudo-terminal, or a loopback TCP bridge\n"
    "  --mmv-profile T:P,..    reading in percent over time (0.1 throughout by default)\n"
    "  --mmv-coeff C           the program's \"coeff\" the percentages assume (0.1)\n"
    "  --mmv-interval S        seconds between blocks (0.25)\n"
    "  --mmv-corrupt N@S --mmv-cut N@S   wrong checksums, blocks cut in half\n"
    "  --mmv-silence S[:D]     no blocks from S seconds (for D seconds; for good without D)\n"
    "  --mmv-stray N           N noise bytes before every block\n"
    "  --mmv-refuse S          the bridge refuses connections for the first S seconds\n"
    "  --mmv-drop S            the bridge drops its connection at S seconds (repeatable)\n"
    "Realistic station:\n"
    "  --natural-gas           a natural-gas show: C1..C6 of falling heights, noise 0.01 mV,\n"
    "                          drift 0.0005 mV/s, a wandering total gas (type 1)\n"
    "  --station DIR           prepare the station folder DIR for this device: its settings\n"
    "                          (this line, type, timed analyses), a calibration if it has none\n"
    "  --verbose\n";

// Succeeds only when the whole string is a number, so an empty string or text such as "1.5s" is
// rejected. It does not check the range of the value.
bool to_double(const char* s, double& out) {
    char* end = nullptr;
    out = std::strtod(s, &end);
    return end != s && *end == '\0';
}

// Accepts only a whole base-10 string within ±1e9, which keeps the narrowing to int lossless.
bool to_int(const char* s, int& out) {
    char* end = nullptr;
    long v = std::strtol(s, &end, 10);
    if (end == s || *end != '\0' || v < -1000000000L || v > 1000000000L) return false;
    out = static_cast<int>(v);
    return true;
}

bool to_fault(const char* s, FrameFault& f) {
    std::string text(s);
    auto at = text.find('@');
    if (at == std::string::npos) return false;
    return to_int(text.substr(0, at).c_str(), f.count) && f.count >= 0 &&
           to_double(text.substr(at + 1).c_str(), f.at_s);
}

// Splits on every ':' and needs four or five fields, for example "метан:12:40:0.45" or
// "этан:16:25:0.45:1". The width test is written as !(width > 0) so a NaN width fails too. The
// channel defaults to 0 and may only be 0 or 1.
bool to_peak(const char* s, PeakEntry& p) {
    std::string text(s);
    std::vector<std::string> f;
    std::size_t pos = 0;
    while (true) {
        auto c = text.find(':', pos);
        f.push_back(text.substr(pos, c - pos));
        if (c == std::string::npos) break;
        pos = c + 1;
    }
    if (f.size() != 4 && f.size() != 5) return false;
    p.name = f[0];
    if (!to_double(f[1].c_str(), p.peak.retention_s) || !to_double(f[2].c_str(), p.peak.height) ||
        !to_double(f[3].c_str(), p.peak.width_s) || !(p.peak.width_s > 0))
        return false;
    p.peak.channel = 0;
    if (f.size() == 5 &&
        (!to_int(f[4].c_str(), p.peak.channel) || p.peak.channel < 0 || p.peak.channel > 1))
        return false;
    return true;
}

// Parses a comma list of one to nine integers. An empty item, as in "1,,2" or a trailing comma,
// fails because to_int rejects the empty string.
bool to_values(const char* s, std::vector<int>& out) {
    std::string text(s);
    std::size_t pos = 0;
    out.clear();
    while (true) {
        auto c = text.find(',', pos);
        int v = 0;
        if (!to_int(text.substr(pos, c - pos).c_str(), v)) return false;
        out.push_back(v);
        if (c == std::string::npos) break;
        pos = c + 1;
    }
    return !out.empty() && out.size() <= 9;
}

// Parses "T:V" pairs separated by commas, for example "0:0.1,60:0.5". Times must be non-negative
// and must not decrease, which is the ordering profile_value relies on. Equal times are allowed
// and make a step.
bool to_profile(const char* s, std::vector<ProfilePoint>& out) {
    std::string text(s);
    std::size_t pos = 0;
    out.clear();
    while (true) {
        const auto c = text.find(',', pos);
        const std::string item = text.substr(pos, c - pos);
        const auto colon = item.find(':');
        ProfilePoint p;
        if (colon == std::string::npos || !to_double(item.substr(0, colon).c_str(), p.t) ||
            !to_double(item.substr(colon + 1).c_str(), p.value) || p.t < 0 ||
            (!out.empty() && p.t < out.back().t))
            return false;
        out.push_back(p);
        if (c == std::string::npos) break;
        pos = c + 1;
    }
    return !out.empty();
}

// "tcp" alone leaves tcp_port unchanged. "tcp:0" is accepted and lets the kernel pick the port
// when the analyzer binds.
bool to_endpoint(const char* s, AnalyzerOptions& a) {
    const std::string text(s);
    if (text == "pty") {
        a.endpoint = AnalyzerOptions::Endpoint::pty;
        return true;
    }
    if (text == "tcp") {
        a.endpoint = AnalyzerOptions::Endpoint::tcp;
        return true;
    }
    if (text.rfind("tcp:", 0) == 0) {
        a.endpoint = AnalyzerOptions::Endpoint::tcp;
        return to_int(text.c_str() + 4, a.tcp_port) && a.tcp_port >= 0 && a.tcp_port <= 65535;
    }
    return false;
}

// "30:10" silences blocks from 30 s to 40 s. "30" sets only the start and leaves silence_s
// unchanged; the analyzer treats a silence_s of 0 or less as silence for good. An explicit
// duration must be positive.
bool to_silence(const char* s, AnalyzerOptions& a) {
    std::string text(s);
    const auto colon = text.find(':');
    double at = 0;
    if (!to_double(text.substr(0, colon).c_str(), at) || at < 0) return false;
    a.silence_at_s = at;
    if (colon != std::string::npos)
        return to_double(text.substr(colon + 1).c_str(), a.silence_s) && a.silence_s > 0;
    return true;
}

}  // namespace

// Each entry gives retention in seconds, height in mV, width (sigma) in seconds and channel, in
// the order to_peak fills them.
std::vector<PeakEntry> default_peaks() {
    // Centred in the retention windows of the default gas list, narrow enough to fall
    // inside them with their tails.
    return {
        {"метан", {12.0, 40.0, 0.45, 0}},  {"этан", {16.0, 25.0, 0.45, 0}},
        {"пропан", {22.5, 16.0, 0.55, 0}}, {"бутан", {30.0, 12.0, 0.65, 0}},
        {"пентан", {38.0, 8.0, 0.65, 0}},  {"гексан", {47.5, 6.0, 1.0, 0}},
    };
}

// The heights are indexed in step with default_peaks(), whose six entries match the six heights
// here.
std::vector<PeakEntry> natural_gas_peaks() {
    // Heights in millivolts; the windows and widths of the default peaks.
    constexpr double heights[] = {60.0, 12.0, 6.0, 3.0, 1.5, 0.8};
    std::vector<PeakEntry> peaks = default_peaks();
    for (std::size_t i = 0; i < peaks.size(); ++i) peaks[i].peak.height = heights[i];
    return peaks;
}

std::vector<double> natural_gas_percent() {
    return {2.5, 0.42, 0.21, 0.11, 0.055, 0.03};
}

// The breathing term stays within ±0.15. The show term is |sin(πt/1200)|^10, which reaches 1 at t
// = 600, 1800, … and is close to 0 for most of each period. At t = 600 the result is about 0.45 +
// 1.5 plus the breathing term. The clamp keeps the output within the 0–10 range that --summ-volts
// allows.
double natural_gas_total(double t) {
    // A background of about 0.45 V that breathes with the drilling (a minute or so), and a
    // gas show of a few minutes every twenty minutes, the first ten minutes in.
    const double breathing = 0.10 * std::sin(t / 47.0) + 0.05 * std::sin(t / 11.0);
    const double show = std::pow(std::abs(std::sin(t / 1200.0 * M_PI)), 10.0);
    return std::clamp(0.45 + breathing + 1.5 * show, 0.0, 10.0);
}

std::optional<Options> parse_options(int argc, char** argv) {
    Options o;
    // These flags record an explicit --noise or --drift, so --natural-gas does not override it
    // even when the explicit value equals a default.
    bool noise_given = false, drift_given = false;
    auto fail = [](const std::string& what) -> std::optional<Options> {
        std::fprintf(stderr, "devsim: %s\n%s", what.c_str(), usage_text);
        return std::nullopt;
    };
    // Options are read left to right. A repeated scalar option keeps its last value, while --peak,
    // the frame and block faults, --back, --scale-cycle and --mmv-drop accumulate.
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        // --help yields no options through the same path as an error.
        if (a == "--help" || a == "-h") return fail("usage");
        if (a == "--silent-start") {
            o.silent_start = true;
            continue;
        }
        if (a == "--summ-absent") {
            o.summ_absent = true;
            continue;
        }
        if (a == "--verbose") {
            o.verbose = true;
            continue;
        }
        if (a == "--natural-gas") {
            o.natural_gas = true;
            continue;
        }
        // Every option below this point takes exactly one value, so an option at the very end of
        // argv is reported as missing its value.
        if (i + 1 >= argc) return fail("missing value after " + std::string(a));
        const char* v = argv[++i];
        double d = 0;
        int n = 0;
        bool ok = true;
        if (a == "--type") {
            ok = to_int(v, o.device_type) && o.device_type >= 0 && o.device_type <= 2;
        } else if (a == "--tty") {
            o.tty = v;
        } else if (a == "--cycles") {
            ok = to_int(v, o.cycles) && o.cycles >= 0;
        } else if (a == "--lifetime") {
            ok = to_double(v, o.lifetime_s) && o.lifetime_s > 0;
        } else if (a == "--idle-timeout") {
            ok = to_double(v, o.idle_timeout_s) && o.idle_timeout_s >= 0;
        } else if (a == "--speed") {
            ok = to_double(v, o.speed) && o.speed >= 0;
        } else if (a == "--rate") {
            ok = to_double(v, d) && d > 0;
            o.points_per_second = d;
        } else if (a == "--duration") {
            ok = to_double(v, d) && d > 0;
            o.duration_s = d;
        } else if (a == "--channels") {
            ok = to_int(v, o.channels) && (o.channels == 1 || o.channels == 2);
        } else if (a == "--peak") {
            PeakEntry p;
            ok = to_peak(v, p);
            // A rejected value may still be pushed into a list here, but the check after the chain
            // then returns failure, so the partial entry is never used.
            o.peaks.push_back(p);
        } else if (a == "--noise") {
            ok = to_double(v, o.noise_mv) && o.noise_mv >= 0;
            noise_given = true;
        } else if (a == "--drift") {
            ok = to_double(v, o.drift_mv_per_s);
            drift_given = true;
        } else if (a == "--station") {
            o.station = v;
            ok = !o.station.empty();
        } else if (a == "--baseline") {
            ok = to_double(v, d);
            o.baseline_mv = d;
        } else if (a == "--seed") {
            // Only a non-negative int is accepted, so the seed can never exceed the to_int limit
            // even though it is stored as unsigned long long.
            ok = to_int(v, n) && n >= 0;
            o.seed = static_cast<unsigned long long>(n);
        } else if (a == "--adc-bits") {
            ok = to_int(v, n) && n >= 2 && n <= 24;
            o.adc_bits = n;
        } else if (a == "--adc-ranges") {
            ok = to_int(v, n) && n >= 1 && n <= 4;
            o.adc_ranges = n;
        } else if (a == "--adc-ratio") {
            ok = to_int(v, n) && n >= 1;
            o.adc_ratio = n;
        } else if (a == "--adc-volts") {
            ok = to_double(v, d) && d > 0;
            o.adc_volts = d;
        } else if (a == "--temperature") {
            ok = to_double(v, o.temperature_c);
        } else if (a == "--truth") {
            o.truth_path = v;
        } else if (a == "--expect-program") {
            ok = to_values(v, o.expect_program);
        } else if (a == "--lose" || a == "--corrupt" || a == "--short") {
            FrameFault f;
            ok = to_fault(v, f);
            (a == "--lose" ? o.lose : a == "--corrupt" ? o.corrupt : o.short_frames).push_back(f);
        } else if (a == "--stray") {
            ok = to_int(v, o.stray_bytes) && o.stray_bytes >= 0;
        } else if (a == "--ignore-programs") {
            ok = to_int(v, o.ignore_programs) && o.ignore_programs >= 0;
        } else if (a == "--wrong-answer") {
            ok = to_int(v, o.wrong_answers) && o.wrong_answers >= 0;
        } else if (a == "--silence-at") {
            ok = to_double(v, d) && d >= 0;
            o.silence_at_s = d;
        } else if (a == "--vanish-at") {
            ok = to_double(v, d) && d >= 0;
            o.vanish_at_s = d;
        } else if (a == "--frame-type") {
            int t = 0;
            ok = to_int(v, t) && t >= 0 && t <= 2;
            o.frame_type = t;
        } else if (a == "--back") {
            FrameFault f;
            // The count for --back must be between 1 and 127.
            ok = to_fault(v, f) && f.count >= 1 && f.count < 128;
            o.back.push_back(f);
        } else if (a == "--late-end") {
            ok = to_double(v, o.late_end_s) && o.late_end_s >= 0;
        } else if (a == "--fault-cycle") {
            ok = to_int(v, o.fault_cycle) && o.fault_cycle >= 0;
        } else if (a == "--scale-cycle") {
            const std::string text(v);
            const auto colon = text.find(':');
            CycleScale c;
            ok = colon != std::string::npos && to_int(text.substr(0, colon).c_str(), c.cycle) &&
                 c.cycle >= 1 && to_double(text.substr(colon + 1).c_str(), c.factor) &&
                 c.factor > 0;
            o.cycle_scales.push_back(c);
        } else if (a == "--summ-seconds") {
            ok = to_double(v, o.summ_seconds) && o.summ_seconds > 0;
        } else if (a == "--summ-volts") {
            ok = to_double(v, o.summ_volts) && o.summ_volts >= 0 && o.summ_volts <= 10;
        } else if (a == "--summ-profile") {
            ok = to_profile(v, o.summ_profile);
            // Every volt value in the profile must lie within 0–10, the same range --summ-volts
            // enforces.
            for (const ProfilePoint& p : o.summ_profile) ok = ok && p.value >= 0 && p.value <= 10;
        } else if (a == "--mmv") {
            ok = to_endpoint(v, o.analyzer);
        } else if (a == "--mmv-profile") {
            ok = to_profile(v, o.analyzer.profile);
        } else if (a == "--mmv-coeff") {
            ok = to_double(v, o.analyzer.coeff) && o.analyzer.coeff > 0;
        } else if (a == "--mmv-interval") {
            // The lower bound keeps the analyzer's block interval at 5 ms or more.
            ok = to_double(v, o.analyzer.interval_s) && o.analyzer.interval_s >= 0.005;
        } else if (a == "--mmv-corrupt" || a == "--mmv-cut") {
            FrameFault f;
            ok = to_fault(v, f);
            (a == "--mmv-corrupt" ? o.analyzer.corrupt : o.analyzer.cut).push_back(f);
        } else if (a == "--mmv-silence") {
            ok = to_silence(v, o.analyzer);
        } else if (a == "--mmv-stray") {
            // Stray bytes are capped at 1000 per block.
            ok = to_int(v, o.analyzer.stray) && o.analyzer.stray >= 0 && o.analyzer.stray <= 1000;
        } else if (a == "--mmv-refuse") {
            ok = to_double(v, o.analyzer.refuse_s) && o.analyzer.refuse_s >= 0;
        } else if (a == "--mmv-drop") {
            ok = to_double(v, d) && d >= 0;
            o.analyzer.drop_at_s.push_back(d);
        } else {
            return fail("unknown option " + std::string(a));
        }
        // Every failed conversion or range check reports the option with its raw value and stops
        // parsing.
        if (!ok) return fail("bad value for " + std::string(a) + ": " + v);
    }
    // Natural-gas defaults apply only after every argument has been read, so explicit --peak,
    // --noise and --drift given anywhere on the line take precedence.
    if (o.natural_gas) {
        if (o.peaks.empty()) o.peaks = natural_gas_peaks();
        if (!noise_given) o.noise_mv = 0.01;
        if (!drift_given) o.drift_mv_per_s = 0.0005;
    }
    if (o.peaks.empty()) o.peaks = default_peaks();
    // Without --mmv-profile the analyzer reads a constant 0.1 %, since profile_value holds a
    // single point for all times.
    if (o.analyzer.profile.empty()) o.analyzer.profile = {{0, 0.1}};
    // Sorted because serve_tcp_connections only looks at the next unused drop time. Unsorted input
    // could otherwise hold an earlier drop behind a later one.
    std::sort(o.analyzer.drop_at_s.begin(), o.analyzer.drop_at_s.end());
    return o;
}

}  // namespace devsim
