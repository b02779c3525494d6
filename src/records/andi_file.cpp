/*
 * Turns a chromatogram view into an ANDI/AIA netCDF classic file. make_run copies one channel's
 * main series. For each marked gas of that channel that has a result, it also builds a peak whose
 * times come from the mark's working window. file_bytes defines the dimensions, global attributes
 * and variables, leaves define mode with nc_enddef, writes the values, then closes the in-memory
 * dataset to take its bytes. write_file stores those bytes atomically and turns a failure into an
 * operator message. All netCDF calls run under one process-wide mutex, and only the first failing
 * call's message is kept in the error string.
 */
#include "records/andi_file.h"

#include <netcdf.h>
#include <netcdf_mem.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "chromatogram/my_graphics.h"
#include "lib/atomic_file.h"

namespace andi {

namespace {

// The netCDF library keeps global state and is not built thread-safe: one call sequence at a
// time in this process.
std::mutex& library_mutex() {
    // A function-local static is built once, on first use and in a thread-safe way, and file_bytes
    // locks this same instance.
    static std::mutex m;
    return m;
}

// Converts a point index to seconds from the first point: with rate 2, index 7 gives 3.5 s. A rate
// of zero or below counts each point as one second, which matches make_run's fallback interval of
// 1.0.
double point_seconds(int index, double rate) {
    return rate > 0 ? index / rate : index;
}

// Collects the first netCDF failure into the caller's string, so a chain of && calls stops at the
// first error and reports that one.
class Writer {
public:
    explicit Writer(std::string& error) : error_(error) {}

    bool ok(int status, const char* what) {
        if (status == NC_NOERR) return true;
        // Only the first failure is recorded, so the close at the end cannot overwrite an earlier,
        // more telling message.
        if (error_.empty()) error_ = std::string(what) + ": " + nc_strerror(status);
        return false;
    }

    // Refers to the caller's string, so the Writer must not outlive the call that made it.
    std::string& error_;
};

// The length passed is value.size(), so no terminating zero is stored with the attribute.
bool put_text(Writer& w, int ncid, int var, const char* name, const std::string& value) {
    return w.ok(nc_put_att_text(ncid, var, name, value.size(), value.c_str()), name);
}

}  // namespace

std::string time_stamp(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    // The full form is 19 characters (14 digits plus a sign and four offset digits), well inside
    // the 32-byte buffer; %z gives the local offset, e.g. +0300.
    std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S%z", &tm);
    return buf;
}

// Any mark on channel 1 adds that channel; marks on other channel numbers are not considered.
std::vector<int> channels_in_use(const MyGraphics& view) {
    bool second = false;
    for (const GazArea& m : view.marks()) second = second || m.channel == 1;
    if (second) return {0, 1};
    return {0};
}

// Marks and results are paired by position, so only the first min(marks, results) gases can become
// peaks.
Run make_run(const MyGraphics& view, const std::vector<GasResult>& results, int channel,
             double rate, std::time_t injection_time) {
    Run run;
    run.injection_time = injection_time;
    // A rate of 0 or below falls back to one second between points.
    run.sampling_interval = rate > 0 ? 1.0 / rate : 1.0;
    const auto& points = view.points();
    // An out-of-range channel is pulled to the nearest valid one, e.g. 5 becomes
    // CurvePoint::channels - 1.
    const int ch = std::clamp(channel, 0, CurvePoint::channels - 1);
    run.signal.reserve(points.size());
    for (const CurvePoint& p : points) run.signal.push_back(static_cast<float>(p.values[ch]));
    // The first point's own seconds become the delay, so the peak times below are offsets from it.
    if (!points.empty()) run.delay_time = points.front().seconds;

    const auto& marks = view.marks();
    const int n = static_cast<int>(points.size());
    for (std::size_t g = 0; g < marks.size() && g < results.size(); ++g) {
        const GazArea& m = marks[g];
        // Skipped marks still advance g, so the next mark stays paired with its own result.
        if (!m.has_result || m.channel != ch) continue;
        Peak peak;
        peak.name = m.short_name;
        // The window's ends may be stored in either order, and both are clamped to valid indices
        // (to 0 when there are no points): working_start 120, working_end 80 and n 100 give from
        // 80 and to 99.
        const int from =
            std::clamp(std::min(m.working_start, m.working_end), 0, std::max(n - 1, 0));
        const int to = std::clamp(std::max(m.working_start, m.working_end), 0, std::max(n - 1, 0));
        // Only a strictly larger value moves top, so on a tie the earliest index inside [from, to]
        // is the retention point.
        int top = from;
        for (int i = from; i <= to && i < n; ++i)
            if (points[static_cast<std::size_t>(i)].values[ch] >
                points[static_cast<std::size_t>(top)].values[ch])
                top = i;
        // With a delay of 10 s, rate 2 and top 30, the retention is 10 + 15 = 25 s.
        peak.retention_seconds = run.delay_time + point_seconds(top, rate);
        peak.start_seconds = run.delay_time + point_seconds(from, rate);
        peak.end_seconds = run.delay_time + point_seconds(to, rate);
        peak.area = results[g].area;
        peak.height = results[g].peak_value;
        peak.amount = results[g].concentration;
        run.peaks.push_back(std::move(peak));
    }
    return run;
}

std::string file_bytes(const Run& run, std::string& error) {
    error.clear();
    // An empty signal is refused before any netCDF call, which also keeps minmax_element below
    // from returning an end iterator.
    if (run.signal.empty()) {
        error = "в хроматограмме нет точек";
        return {};
    }
    // Held until return, including through nc_close_memio.
    std::lock_guard lock(library_mutex());
    Writer w(error);
    int ncid = -1;
    // Classic format (the file starts with "CDF\x01"), built in memory and written in one go.
    if (!w.ok(nc_create_mem("chromatogram.cdf", NC_CLOBBER, 64 * 1024, &ncid), "nc_create_mem"))
        return {};

    const std::size_t n_points = run.signal.size();
    const std::size_t n_peaks = run.peaks.size();
    int d_point = -1, d_peak = -1, d_name = -1;
    // _32_byte_string is the fixed width of every row of peak_name.
    bool good = w.ok(nc_def_dim(ncid, "point_number", n_points, &d_point), "point_number") &&
                w.ok(nc_def_dim(ncid, "_32_byte_string", 32, &d_name), "_32_byte_string");
    // A dimension of length 0 would be the record dimension: a run without peaks has none.
    if (good && n_peaks > 0)
        good = w.ok(nc_def_dim(ncid, "peak_number", n_peaks, &d_peak), "peak_number");

    const int G = NC_GLOBAL;
    const std::string stamp = time_stamp(run.injection_time);
    const std::string now = time_stamp(std::time(nullptr));
    // peak_processing_results_table_name is set to an empty text when there are no peaks.
    good = good && put_text(w, ncid, G, "dataset_completeness", "C1+C2") &&
           put_text(w, ncid, G, "aia_template_revision", "1.0") &&
           put_text(w, ncid, G, "netcdf_revision", "2.3") &&
           put_text(w, ncid, G, "languages", "English") &&
           put_text(w, ncid, G, "dataset_origin", "tavro") &&
           put_text(w, ncid, G, "dataset_date_time_stamp", now) &&
           put_text(w, ncid, G, "injection_date_time_stamp", stamp) &&
           put_text(w, ncid, G, "experiment_title", "mud gas analysis") &&
           put_text(w, ncid, G, "separation_experiment_type", "gas chromatography") &&
           put_text(w, ncid, G, "sample_name", run.sample_name) &&
           put_text(w, ncid, G, "company_method_name", run.method_name) &&
           put_text(w, ncid, G, "detector_name", run.detector_name) &&
           put_text(w, ncid, G, "detector_unit", run.detector_unit) &&
           put_text(w, ncid, G, "retention_unit", "seconds") &&
           put_text(w, ncid, G, "peak_amount_unit", run.amount_unit) &&
           put_text(w, ncid, G, "raw_data_table_name", "ordinate_values") &&
           put_text(w, ncid, G, "peak_processing_results_table_name",
                    n_peaks ? "peak_retention_time" : "");

    // Scalar variables take no dimensions (0, nullptr); ordinate_values runs along point_number.
    int v_interval = -1, v_delay = -1, v_length = -1, v_max = -1, v_min = -1, v_ord = -1;
    good = good &&
           w.ok(nc_def_var(ncid, "actual_sampling_interval", NC_FLOAT, 0, nullptr, &v_interval),
                "actual_sampling_interval") &&
           w.ok(nc_def_var(ncid, "actual_delay_time", NC_FLOAT, 0, nullptr, &v_delay),
                "actual_delay_time") &&
           w.ok(nc_def_var(ncid, "actual_run_time_length", NC_FLOAT, 0, nullptr, &v_length),
                "actual_run_time_length") &&
           w.ok(nc_def_var(ncid, "detector_maximum_value", NC_FLOAT, 0, nullptr, &v_max),
                "detector_maximum_value") &&
           w.ok(nc_def_var(ncid, "detector_minimum_value", NC_FLOAT, 0, nullptr, &v_min),
                "detector_minimum_value") &&
           w.ok(nc_def_var(ncid, "ordinate_values", NC_FLOAT, 1, &d_point, &v_ord),
                "ordinate_values") &&
           put_text(w, ncid, v_ord, "uniform_sampling_flag", "Y") &&
           put_text(w, ncid, v_ord, "autosampler_position", "");

    // Without peaks these ids stay -1 and are never used, since every use is guarded by n_peaks >
    // 0.
    int v_pname = -1, v_prt = -1, v_parea = -1, v_pheight = -1, v_pamount = -1, v_pstart = -1,
        v_pend = -1;
    if (good && n_peaks > 0) {
        const int name_dims[2] = {d_peak, d_name};
        good =
            w.ok(nc_def_var(ncid, "peak_name", NC_CHAR, 2, name_dims, &v_pname), "peak_name") &&
            w.ok(nc_def_var(ncid, "peak_retention_time", NC_FLOAT, 1, &d_peak, &v_prt),
                 "peak_retention_time") &&
            w.ok(nc_def_var(ncid, "peak_start_time", NC_FLOAT, 1, &d_peak, &v_pstart),
                 "peak_start_time") &&
            w.ok(nc_def_var(ncid, "peak_end_time", NC_FLOAT, 1, &d_peak, &v_pend),
                 "peak_end_time") &&
            w.ok(nc_def_var(ncid, "peak_area", NC_FLOAT, 1, &d_peak, &v_parea), "peak_area") &&
            w.ok(nc_def_var(ncid, "peak_height", NC_FLOAT, 1, &d_peak, &v_pheight),
                 "peak_height") &&
            w.ok(nc_def_var(ncid, "peak_amount", NC_FLOAT, 1, &d_peak, &v_pamount), "peak_amount");
    }
    // Data can only be put after define mode ends; a failure here skips all the writes below.
    good = good && w.ok(nc_enddef(ncid), "nc_enddef");

    if (good) {
        const float interval = static_cast<float>(run.sampling_interval);
        const float delay = static_cast<float>(run.delay_time);
        // The run ends at the last point: a delay of 5 s, 101 points and a 0.5 s interval give 5 +
        // 100 * 0.5 = 55 s. The signal is non-empty here, so n_points - 1 does not wrap.
        const float length = static_cast<float>(run.delay_time + static_cast<double>(n_points - 1) *
                                                                     run.sampling_interval);
        // The signal is non-empty, so lo and hi point at real elements and may be dereferenced.
        const auto [lo, hi] = std::minmax_element(run.signal.begin(), run.signal.end());
        good = w.ok(nc_put_var_float(ncid, v_interval, &interval), "actual_sampling_interval") &&
               w.ok(nc_put_var_float(ncid, v_delay, &delay), "actual_delay_time") &&
               w.ok(nc_put_var_float(ncid, v_length, &length), "actual_run_time_length") &&
               w.ok(nc_put_var_float(ncid, v_max, &*hi), "detector_maximum_value") &&
               w.ok(nc_put_var_float(ncid, v_min, &*lo), "detector_minimum_value") &&
               w.ok(nc_put_var_float(ncid, v_ord, run.signal.data()), "ordinate_values");
    }
    if (good && n_peaks > 0) {
        // Each name fills one zero-initialised 32-byte row, and at most 31 bytes are copied, so
        // every row keeps a terminating zero.
        std::vector<char> names(n_peaks * 32, '\0');
        std::vector<float> rt, start, end, area, height, amount;
        for (std::size_t i = 0; i < n_peaks; ++i) {
            const Peak& p = run.peaks[i];
            std::memcpy(&names[i * 32], p.name.data(), std::min<std::size_t>(p.name.size(), 31));
            rt.push_back(static_cast<float>(p.retention_seconds));
            start.push_back(static_cast<float>(p.start_seconds));
            end.push_back(static_cast<float>(p.end_seconds));
            area.push_back(static_cast<float>(p.area));
            height.push_back(static_cast<float>(p.height));
            amount.push_back(static_cast<float>(p.amount));
        }
        good = w.ok(nc_put_var_text(ncid, v_pname, names.data()), "peak_name") &&
               w.ok(nc_put_var_float(ncid, v_prt, rt.data()), "peak_retention_time") &&
               w.ok(nc_put_var_float(ncid, v_pstart, start.data()), "peak_start_time") &&
               w.ok(nc_put_var_float(ncid, v_pend, end.data()), "peak_end_time") &&
               w.ok(nc_put_var_float(ncid, v_parea, area.data()), "peak_area") &&
               w.ok(nc_put_var_float(ncid, v_pheight, height.data()), "peak_height") &&
               w.ok(nc_put_var_float(ncid, v_pamount, amount.data()), "peak_amount");
    }

    // The dataset is closed even after an earlier failure so the library releases it; memio then
    // holds a buffer the caller must free.
    NC_memio memio{};
    const int closed = nc_close_memio(ncid, &memio);
    std::string bytes;
    if (closed == NC_NOERR && memio.memory != nullptr)
        bytes.assign(static_cast<const char*>(memio.memory), memio.size);
    // The library's buffer is freed whether or not it was copied; freeing null does nothing.
    std::free(memio.memory);
    // The close is checked before good, so its error is recorded only when nothing earlier failed;
    // any failure returns empty bytes.
    if (!w.ok(closed, "nc_close_memio") || !good) return {};
    return bytes;
}

std::string write_file(const std::string& path, const Run& run) {
    std::string error;
    // Empty bytes are taken as failure, with file_bytes' error text appended to the message.
    const std::string bytes = file_bytes(run, error);
    if (bytes.empty()) return "не удалось составить файл " + path + ": " + error;
    // errno is cleared so that a value left by an earlier call is not reported; if the write fails
    // without setting errno, a generic text is used.
    errno = 0;
    if (!lib::write_file_atomically(path, bytes)) {
        const int e = errno;
        return "не удалось записать файл " + path + ": " + (e ? std::strerror(e) : "ошибка записи");
    }
    return {};
}

}  // namespace andi
