#pragma once
// Reading back a saved chromatogram (".rzg"): the view's points and gas marks and the
// calculated value of every gas, for export to other formats. The marks keep no ADC channel:
// they read as channel 0 until the caller sets them from the station's gas list.

#include <ctime>
#include <string>
#include <vector>

#include "chromatogram/my_graphics.h"
#include "records/andi_file.h"

struct RzgContents {
    MyGraphics view;
    std::vector<andi::GasResult> results;  // gas-list order, as the marks
    double rate = 0;                       // points per second, from the points' seconds
    std::time_t started = 0;               // the analysis's start
};

// Larger files are refused rather than read: a day-long analysis at 10 points per second is
// far below it.
inline constexpr std::size_t rzg_max_bytes = 64u << 20;

// The file's contents; false with a Russian `error` when it cannot be read, is not a saved
// chromatogram, or is cut short.
bool read_rzg_file(const std::string& path, RzgContents& out, std::string& error);

// The same from bytes already read; `path` only names the file in messages and gives the
// analysis's time from its "yyyy-mm-dd/hh-nn" name when it has one (else `file_time`).
bool parse_rzg(const std::string& bytes, const std::string& path, std::time_t file_time,
               RzgContents& out, std::string& error);
