/*
 * Runs the simulated chromatograph's side of the line. serve() loops wait_command() and
 * handle_command(): a burst is checked as a program, answered, and run_cycle() streams one
 * analysis of a synthetic chromatogram as frames, or, on type 1, run_summ_mode() streams total-gas
 * frames. Timing uses one steady clock; pause_until() both paces the stream and notices input,
 * which it keeps in pending_ so the next wait_command() starts from it. Every wait and write
 * checks alive(), so a signal, the lifetime or an idle time-out ends any loop within about 200 ms.
 */
#include "simulator.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "support/synthetic_chromatogram.h"

namespace devsim {

// Also set here when the idle time-out passes or the line is made to vanish, so the analyzer's
// thread stops as well.
std::atomic<bool> stop_requested{false};

namespace {

constexpr std::uint8_t long_frame_first_byte = 0xA5;
// Types 0 and 1 send this many frames per chromatogram point, so at 8 points per second a run
// streams 400 frames per second.
constexpr int frames_per_point_short = 50;
// A pause longer than the program's one-second byte interval, so a cut frame reads short.
constexpr auto short_frame_pause = std::chrono::milliseconds(1300);
// Bytes separated by less than this belong to one command.
constexpr auto command_quiet = std::chrono::milliseconds(30);

// Milliseconds left until t, clamped to 0..1,000,000 so a past moment polls without waiting and
// the count fits an int.
int ms_until(std::chrono::steady_clock::time_point t) {
    auto d =
        std::chrono::duration_cast<std::chrono::milliseconds>(t - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<long long>(d.count(), 0, 1000000));
}

// The program's cycle length in seconds: value 4 on type 1, value 6 on the others.
std::int32_t cycle_length(int device_type, const devproto::Bytes& program) {
    return device_type == 1 ? program[4] : program[6];
}

// A fault starting at at_s covers frames round(at_s × fps) up to count frames on; at_s 2.5, count
// 3 and 400 frames/s give frames 1000, 1001 and 1002.
bool in_fault(const std::vector<FrameFault>& faults, long long frame, double fps) {
    for (const FrameFault& f : faults) {
        const auto first = static_cast<long long>(std::llround(f.at_s * fps));
        if (frame >= first && frame < first + f.count) return true;
    }
    return false;
}

}  // namespace

// With the type-0/1 defaults 2^14 × 10^3 = 16,384,000; with type 2's 24 bits and one range, 2^24 =
// 16,777,216.
double Adc::divisor() const {
    return std::ldexp(std::pow(ratio, ranges - 1), bits);
}

// Each range divides by another factor of ratio, and the first whose value fits the signed limit
// wins. For 100 mV at 2.5 V: units = 655,360, range 0 and 1 overflow, range 2 gives 6553.6, so
// range 2 and reading 6554. The last range is taken even when too large, and then clamped.
void Adc::short_reading(double mv, int& range, std::int32_t& reading) const {
    const double units = mv * divisor() / (1000.0 * volts);
    // The reading never exceeds 8191 however many bits are set, and is smaller when bits < 14.
    const double limit = std::min(8191.0, std::ldexp(1.0, bits - 1) - 1);
    for (int r = 0; r < ranges; ++r) {
        const double q = units / std::pow(ratio, r);
        if (std::fabs(q) <= limit || r == ranges - 1) {
            range = r;
            reading = static_cast<std::int32_t>(std::llround(std::clamp(q, -limit - 1, limit)));
            return;
        }
    }
}

// Negative millivolts give 0; more than 24 bits are never used. The type-2 baseline of 5 mV gives
// 5 × 16,777,216 / 1250 ≈ 67,109.
std::uint32_t Adc::long_reading(double mv) const {
    const double units = mv * divisor() / (1000.0 * volts);
    const double top = std::ldexp(1.0, std::min(bits, 24)) - 1;
    return static_cast<std::uint32_t>(std::llround(std::clamp(units, 0.0, top)));
}

// Unset ADC, rate and baseline options take type 2's defaults or those shared by types 0 and 1;
// started_ fixes the start of the lifetime and of every scripted profile.
Simulator::Simulator(Options options, int io, int held_slave)
    : o_(std::move(options)), io_(io), held_slave_(held_slave) {
    const bool type2 = o_.device_type == 2;
    adc_.bits = o_.adc_bits.value_or(type2 ? 24 : 14);
    adc_.ranges = o_.adc_ranges.value_or(type2 ? 1 : 4);
    adc_.ratio = o_.adc_ratio.value_or(type2 ? 1 : 10);
    adc_.volts = o_.adc_volts.value_or(type2 ? 1.25 : 2.5);
    points_per_second_ = o_.points_per_second.value_or(type2 ? 10.0 : 8.0);
    // A type-2 reading has no sign: keep the baseline clear of zero under the noise.
    baseline_mv_ = o_.baseline_mv.value_or(type2 ? 5.0 : 0.5);
    started_ = last_command_ = Clock::now();
}

// Messages longer than the 512-byte buffer are cut off.
void Simulator::log(const char* fmt, ...) const {
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    std::fprintf(stderr, "devsim: %s\n", text);
}

bool Simulator::alive() const {
    if (stop_requested) return false;
    return Clock::now() - started_ < std::chrono::duration<double>(o_.lifetime_s);
}

// Lists the peaks eluting within the run, heights scaled as in this cycle, one JSON object per
// line, to stderr and, when a path is given, to a file. Writing a temporary file and renaming it
// means a reader of truth_path sees either the previous list or the whole new one. The channel is
// reported as 0 except on a two-channel type 2.
void Simulator::write_truth(double duration_s, double scale) const {
    std::string lines;
    for (PeakEntry p : o_.peaks) {
        p.peak.height *= scale;
        if (p.peak.retention_s > duration_s) continue;
        const int channel = o_.device_type == 2 && o_.channels == 2 ? p.peak.channel : 0;
        char line[256];
        std::snprintf(line, sizeof line,
                      "{\"name\":\"%s\",\"channel\":%d,\"retention_s\":%.6g,\"height_mv\":%.6g,"
                      "\"width_s\":%.6g,\"area_mv_s\":%.9g}\n",
                      p.name.c_str(), channel, p.peak.retention_s, p.peak.height, p.peak.width_s,
                      synth::peak_area(p.peak));
        lines += line;
    }
    std::fprintf(stderr, "devsim: truth\n%s", lines.c_str());
    if (!o_.truth_path.empty()) {
        const std::string tmp = o_.truth_path + ".tmp";
        if (FILE* f = std::fopen(tmp.c_str(), "w")) {
            std::fputs(lines.c_str(), f);
            std::fclose(f);
            std::rename(tmp.c_str(), o_.truth_path.c_str());
        }
    }
}

// Keeps writing until everything is out; EAGAIN and EINTR wait up to 100 ms for room and try
// again, while other errors, or the simulator stopping, give false with the rest unwritten.
bool Simulator::write_bytes(const std::uint8_t* data, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        if (!alive()) return false;
        const ssize_t r = ::write(io_, data + done, n - done);
        if (r > 0) {
            done += static_cast<std::size_t>(r);
            continue;
        }
        if (r < 0 && errno != EAGAIN && errno != EINTR) {
            log("write failed: %s", std::strerror(errno));
            return false;
        }
        // The line is full: the program is slow or has its port closed; wait for room.
        pollfd p{io_, POLLOUT, 0};
        ::poll(&p, 1, 100);
    }
    return true;
}

// Polls in steps of at most 200 ms so alive() is checked often; any bytes read end the pause early
// and are appended to pending_ for wait_command().
bool Simulator::pause_until(Clock::time_point when) {
    for (;;) {
        if (!alive()) return false;
        pollfd p{io_, POLLIN, 0};
        const int n = ::poll(&p, 1, std::min(ms_until(when), 200));
        if (n > 0 && (p.revents & POLLIN)) {
            std::uint8_t buf[256];
            const ssize_t r = ::read(io_, buf, sizeof buf);
            if (r > 0) {
                pending_.insert(pending_.end(), buf, buf + r);
                return false;
            }
        }
        if (Clock::now() >= when) return true;
    }
}

// Collects one command burst, starting with bytes a paused cycle already read. Polling is 200 ms
// while nothing has come and 10 ms while a burst is growing, so the 30 ms quiet spell is seen
// promptly.
bool Simulator::wait_command(devproto::Bytes& burst) {
    // The program takes the line exclusively and gives it back when it closes the port; one
    // that died without closing would lock its successor out, since our end keeps the line
    // alive. Between runs the line is free again.
    if (held_slave_ >= 0) ::ioctl(held_slave_, TIOCNXCL);
    burst = std::move(pending_);
    pending_.clear();
    auto last_byte = Clock::now();
    for (;;) {
        if (!alive()) return false;
        // The idle time-out counts from the last complete command (or the start) and is only
        // checked between bursts, never while one is half read.
        if (o_.idle_timeout_s > 0 && burst.empty() &&
            Clock::now() - last_command_ > std::chrono::duration<double>(o_.idle_timeout_s)) {
            log("no command for %.0f s: leaving", o_.idle_timeout_s);
            stop_requested = true;
            return false;
        }
        pollfd p{io_, POLLIN, 0};
        const int n = ::poll(&p, 1, burst.empty() ? 200 : 10);
        if (n > 0 && (p.revents & POLLIN)) {
            std::uint8_t buf[256];
            const ssize_t r = ::read(io_, buf, sizeof buf);
            if (r > 0) {
                burst.insert(burst.end(), buf, buf + r);
                last_byte = Clock::now();
                continue;
            }
        } else if (n > 0 && (p.revents & (POLLHUP | POLLERR))) {
            // Nobody holds the other end (a terminal given by path): wait for the next opener.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // A command arrives in one write: a short quiet spell ends it.
        if (!burst.empty() && Clock::now() - last_byte >= command_quiet) {
            // Only a complete burst restarts the idle clock.
            last_command_ = Clock::now();
            return true;
        }
    }
}

// Rejections are logged and the program is ignored; programs_seen_ is not counted for them.
bool Simulator::program_acceptable(const devproto::Bytes& program) const {
    if (!devproto::checksum_holds(program)) {
        log("program rejected: checksum");
        return false;
    }
    // Only the low byte of each expected value is compared, and never against the program's last
    // byte; an expected list longer than the program is checked only as far as the program goes.
    if (!o_.expect_program.empty()) {
        for (std::size_t i = 0; i < o_.expect_program.size() && i + 1 < program.size(); ++i)
            if (program[i] != (o_.expect_program[i] & 0xFF)) {
                log("program rejected: value %zu is %d, expected %d", i + 1, program[i],
                    o_.expect_program[i] & 0xFF);
                return false;
            }
    }
    if (cycle_length(o_.device_type, program) < 1) {
        log("program rejected: no cycle length");
        return false;
    }
    if (o_.device_type == 1 && (program[3] < 1 || program[3] > 63)) {
        log("program rejected: heating intensity %d outside 1..63", program[3]);
        return false;
    }
    return true;
}

// The order of cases decides the answer: the total-gas command, then a too-short burst, then the
// program checks, then the unanswered programs, then the wrong answers, and only then "OK" and a
// cycle.
void Simulator::handle_command(const devproto::Bytes& burst) {
    if (o_.verbose) log("received %zu bytes", burst.size());
    const devproto::Bytes summ = devproto::summator_command();
    // The total-gas command is recognised at the end of the burst, so leading stray bytes do not
    // hide it.
    if (o_.device_type == 1 && burst.size() >= summ.size() &&
        std::equal(summ.begin(), summ.end(), burst.end() - static_cast<long>(summ.size()))) {
        run_summ_mode();
        return;
    }
    const std::size_t size = o_.device_type == 2 ? 10 : 9;
    if (burst.size() < size) {
        log("a %zu-byte command is no program: ignored", burst.size());
        return;
    }
    if (burst.size() > size) log("%zu bytes before the program ignored", burst.size() - size);
    // A burst longer than a program is taken to end with it: the last 9 bytes (10 on type 2).
    const devproto::Bytes program(burst.end() - static_cast<long>(size), burst.end());
    if (!program_acceptable(program)) return;

    ++programs_seen_;
    // With ignore_programs 2, programs 1 and 2 go unanswered and program 3 is answered.
    if (o_.silent_start || programs_seen_ <= o_.ignore_programs) {
        log("program %d left unanswered", programs_seen_);
        return;
    }
    if (wrong_sent_ < o_.wrong_answers) {
        ++wrong_sent_;
        log("program %d answered wrongly", programs_seen_);
        write_bytes(devproto::Bytes{'E', 'R'});
        return;
    }
    // stray_bytes '?' bytes come before the "OK", all in one write.
    devproto::Bytes answer(static_cast<std::size_t>(o_.stray_bytes), '?');
    answer.push_back('O');
    answer.push_back('K');
    if (!write_bytes(answer)) return;
    run_cycle(program);
}

// Builds the chromatogram for this cycle and streams it frame by frame, paced against t0 at the
// chosen speed. Faults apply only when fault_cycle is 0 or names this cycle. The cycle counts as
// started even if a fault or an incoming command cuts it short.
void Simulator::run_cycle(const devproto::Bytes& program) {
    ++cycles_started_;
    const int cycle = cycles_started_;
    const bool faults = o_.fault_cycle == 0 || o_.fault_cycle == cycle;
    const bool type2 = o_.device_type == 2;
    const int frame_type = faults ? o_.frame_type.value_or(o_.device_type) : o_.device_type;
    // A 60 s cycle on type 0 gives 60 × 400 = 24,000 frames; type 2 sends one frame per point,
    // 600.
    const double duration = o_.duration_s.value_or(cycle_length(o_.device_type, program));
    const double fps = points_per_second_ * (type2 ? 1 : frames_per_point_short);

    synth::ChromatogramShape shape;
    shape.rate = fps;
    shape.duration_s = duration;
    shape.channels = type2 ? o_.channels : 1;
    shape.baseline = {baseline_mv_, baseline_mv_};
    shape.drift_per_s = {o_.drift_mv_per_s, o_.drift_mv_per_s};
    shape.noise = o_.noise_mv;
    shape.seed = o_.seed;
    double scale = 1;
    for (const CycleScale& c : o_.cycle_scales)
        if (c.cycle == cycle) scale = c.factor;
    for (const PeakEntry& p : o_.peaks) {
        synth::Peak peak = p.peak;
        peak.height *= scale;
        if (shape.channels == 1) peak.channel = 0;
        shape.peaks.push_back(peak);
    }
    const synth::SyntheticChromatogram signal(shape);
    write_truth(duration, scale);

    const auto frames = static_cast<long long>(duration * fps);
    // late_end_s keeps frames coming past the cycle's end, still drawn from the same chromatogram.
    const auto late = static_cast<long long>(std::llround((faults ? o_.late_end_s : 0) * fps));
    const std::uint16_t temperature = devproto::word_of_temperature(o_.temperature_c);
    log("cycle %d: %lld frames of %.0f s at %.0f frames/s", cycle, frames, duration, fps);

    auto t0 = Clock::now();
    devproto::Bytes batch;
    // Frames gather in batch and go out when the stream must wait, when 4096 bytes have gathered,
    // or at the end, so a fast stream needs few writes.
    auto send_batch = [&] {
        const bool ok = write_bytes(batch);
        batch.clear();
        return ok;
    };
    for (long long i = 0; i < frames + late; ++i) {
        const double ts = static_cast<double>(i) / fps;
        if (o_.speed > 0) {
            const auto due = t0 + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(ts / o_.speed));
            // Only a frame that is not yet due makes the batch go out and the stream wait; a
            // stream running behind sends without pausing.
            if (due > Clock::now()) {
                if (!send_batch()) return;
                if (!pause_until(due)) {
                    if (alive()) log("cycle %d abandoned: a command came during the run", cycle);
                    return;
                }
            }
        }
        // Silence and vanishing both send what is batched first, so the frames before the moment
        // arrive; vanishing also stops the whole simulator.
        if (faults && o_.silence_at_s && ts >= *o_.silence_at_s) {
            send_batch();
            log("cycle %d: silent from %.1f s", cycle, ts);
            return;
        }
        if (faults && o_.vanish_at_s && ts >= *o_.vanish_at_s) {
            send_batch();
            log("cycle %d: the line goes away at %.1f s", cycle, ts);
            stop_requested = true;
            return;
        }
        // A lost frame still uses its counter value, so the reader sees a gap in the count.
        if (faults && in_fault(o_.lose, i, fps)) continue;

        // The counter runs 1..127 and then wraps to 0.
        const auto counter = static_cast<std::uint8_t>((i + 1) & 0x7F);
        devproto::Bytes frame;
        if (frame_type == 2) {
            const auto f = devproto::encode_long_frame(
                long_frame_first_byte, counter, 0, temperature,
                adc_.long_reading(signal.value(i, 0)),
                adc_.long_reading(o_.channels == 2 ? signal.value(i, 1) : 0.0));
            frame.assign(f.begin(), f.end());
        } else {
            int range = 0;
            std::int32_t reading = 0;
            adc_.short_reading(signal.value(i, 0), range, reading);
            const auto f = devproto::encode_short_frame(frame_type, counter, range, reading);
            frame.assign(f.begin(), f.end());
        }
        if (faults) {
            // The counter steps back: the frames of the last N are sent once more.
            for (const FrameFault& b : o_.back) {
                // Only bytes still in the batch can be repeated, so when the batch was sent just
                // before, fewer than count frames come again.
                if (i != static_cast<long long>(std::llround(b.at_s * fps))) continue;
                const std::size_t n =
                    std::min(batch.size(), static_cast<std::size_t>(b.count) * frame.size());
                const devproto::Bytes again(batch.end() - static_cast<long>(n), batch.end());
                batch.insert(batch.end(), again.begin(), again.end());
            }
        }
        if (faults && in_fault(o_.corrupt, i, fps)) {
            // No checksum on the 4-byte frames: a lost sync bit is what the reader can see.
            if (type2)
                frame.back() = static_cast<std::uint8_t>(frame.back() ^ 0x5A);
            else
                frame[0] &= 0x7F;
        }
        // Half a frame is sent, then a pause; t0 moves by the pause so later frames keep their
        // spacing instead of rushing to catch up.
        if (faults && in_fault(o_.short_frames, i, fps)) {
            batch.insert(batch.end(), frame.begin(),
                         frame.begin() + static_cast<long>(frame.size() / 2));
            if (!send_batch()) return;
            if (!pause_until(Clock::now() + short_frame_pause)) return;
            t0 += short_frame_pause;
            continue;
        }
        batch.insert(batch.end(), frame.begin(), frame.end());
        if (batch.size() >= 4096 && !send_batch()) return;
    }
    if (frame_type == 2) {
        const auto f = devproto::long_end_frame(long_frame_first_byte);
        batch.insert(batch.end(), f.begin(), f.end());
    } else {
        const auto f = devproto::short_end_frame();
        batch.insert(batch.end(), f.begin(), f.end());
    }
    if (!send_batch()) return;
    log("cycle %d ended", cycle);
}

// Streams summ_seconds of frames at the type-1 rate carrying a constant baseline reading. Once per
// point, unless the analyzer is absent, an announce frame and a value frame follow. A command
// arriving meanwhile ends the mode early and is kept for the next wait.
void Simulator::run_summ_mode() {
    const double fps = points_per_second_ * frames_per_point_short;
    const auto frames = static_cast<long long>(o_.summ_seconds * fps);
    // The reading follows the profile (seconds since the simulator started), else it holds.
    auto reading_now = [this] {
        const double since = std::chrono::duration<double>(Clock::now() - started_).count();
        const double volts = !o_.summ_profile.empty() ? profile_value(o_.summ_profile, since)
                             : o_.natural_gas       ? natural_gas_total(since)
                                                    : o_.summ_volts;
        // Volts are clamped to 0..10 and scaled to 0..8191: 1.0 V gives 819.
        return static_cast<std::uint32_t>(
            std::llround(std::clamp(volts, 0.0, 10.0) * 8191.0 / 10.0));
    };
    log("total-gas mode: %lld frames%s", frames, o_.summ_absent ? ", no analyzer" : "");
    auto t0 = Clock::now();
    devproto::Bytes batch;
    for (long long i = 0; i < frames; ++i) {
        if (o_.speed > 0) {
            const auto due = t0 + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(i / fps / o_.speed));
            if (due > Clock::now()) {
                if (!write_bytes(batch)) return;
                batch.clear();
                if (!pause_until(due)) return;
            }
        }
        const auto counter = static_cast<std::uint8_t>((i + 1) & 0x7F);
        int range = 0;
        std::int32_t v = 0;
        adc_.short_reading(baseline_mv_, range, v);
        const auto f = devproto::encode_short_frame(1, counter, range, v);
        batch.insert(batch.end(), f.begin(), f.end());
        // Every 50th frame, counting from the first, which is one pair per point.
        if (!o_.summ_absent && i % frames_per_point_short == 0) {
            const auto announce = devproto::encode_summ_frame(counter, 4, 0);
            const auto value = devproto::encode_summ_frame(counter, 5, reading_now());
            batch.insert(batch.end(), announce.begin(), announce.end());
            batch.insert(batch.end(), value.begin(), value.end());
        }
    }
    const auto end = devproto::short_end_frame();
    batch.insert(batch.end(), end.begin(), end.end());
    write_bytes(batch);
    log("total-gas mode ended");
}

// With a held slave end, FIONREAD on it counts bytes the program has not read; otherwise the
// output queue of our end is asked. Waits up to 10 s for it to reach zero, then another 200 ms.
void Simulator::linger() {
    // Give the program the time to read the last frames before our end of the line goes.
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (alive() && Clock::now() < until) {
        int queued = 0;
        if (held_slave_ >= 0) {
            if (::ioctl(held_slave_, FIONREAD, &queued) != 0) break;
        } else if (::ioctl(io_, TIOCOUTQ, &queued) != 0) {
            break;
        }
        if (queued <= 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

// A false from wait_command() only goes back to the loop test, which then ends serving when
// alive() fails. Returns 0 in every case.
int Simulator::serve() {
    devproto::Bytes burst;
    while (alive()) {
        // A cycle that a fault cut short was served all the same.
        if (o_.cycles > 0 && cycles_started_ >= o_.cycles) {
            log("%d cycles served", cycles_started_);
            linger();
            return 0;
        }
        if (!wait_command(burst)) continue;
        handle_command(burst);
    }
    if (!stop_requested) log("lifetime of %.0f s over", o_.lifetime_s);
    return 0;
}

}  // namespace devsim
