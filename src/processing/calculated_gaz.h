#pragma once
// One result record of an analysis. For n gases a complete result list holds 2n + 1 records:
// the n absolute records (in the order they were calculated), the total "сумм_газ", then the
// n relative records.

#include <string>

#include "lib/color.h"

struct CalculatedGaz {
    lib::color_t colour = 0;
    std::string name;            // gas name; "сумм_газ"; gas name + "_отн"
    std::string text;            // the line shown in the legend and lists
    std::string parameter_name;  // the key the value is sent under: gas name + "_абс", ...
    std::string value_text;      // " 0,25% "
    std::string short_name;      // "C1"; "GS"; "C1r"
    double concentration = 0;    // percent
    double area = 0;             // the peak area (or height); 0 for derived records
    double peak_value = 0;       // highest sample in the window; 0 for derived records
    bool derived = false;        // the total and the relative records

    friend bool operator==(const CalculatedGaz&, const CalculatedGaz&) = default;
};
