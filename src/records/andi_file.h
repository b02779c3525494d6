#pragma once
// Chromatograms as ANDI/AIA files (netCDF classic), the format every chromatography data
// system imports: the detector signal of one channel and the table of the gases found in it.

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

class MyGraphics;

namespace andi {

struct Peak {
    std::string name;              // short name, "C1": readers expect plain ASCII
    double retention_seconds = 0;  // the highest sample of the peak
    double start_seconds = 0;      // the working window
    double end_seconds = 0;
    double area = 0;
    double height = 0;  // mV
    double amount = 0;  // concentration, percent
};

struct Run {
    std::vector<float> signal;       // mV, one value per point
    double sampling_interval = 1.0;  // seconds between points
    double delay_time = 0;           // seconds from the injection to the first point
    std::time_t injection_time = 0;  // the start of the analysis
    std::string detector_name = "FID";
    std::string detector_unit = "mV";
    std::string amount_unit = "%";
    std::string sample_name;
    std::string method_name;  // "ПГ-4ДМ, канал 1": written as given (UTF-8)
    std::vector<Peak> peaks;
};

// Per result gas (in gas-list order, as the view's marks): concentration, area, height.
struct GasResult {
    double concentration = 0;
    double area = 0;
    double peak_value = 0;
};

// The run of one ADC channel of a chromatogram: its points' main series, and the peak of
// every gas of that channel whose result is known (the marks of the view give the gases'
// names, channels and windows in gas order; `results` the values in the same order; a mark
// without a result is left out). `rate` is points per second.
Run make_run(const MyGraphics& view, const std::vector<GasResult>& results, int channel,
             double rate, std::time_t injection_time);

// The channels of the view that hold a gas: {0} or {0, 1}; {0} when no gas is marked.
std::vector<int> channels_in_use(const MyGraphics& view);

// "yyyyMMddHHmmss±zzzz" in local time.
std::string time_stamp(std::time_t t);

// The whole file's bytes, or "" with `error` set.
std::string file_bytes(const Run& run, std::string& error);

// Writes the file under a temporary name in the same folder and renames it, so a reader never
// sees half a file. Returns "" on success, else a Russian message for the operator.
std::string write_file(const std::string& path, const Run& run);

}  // namespace andi
