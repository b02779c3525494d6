#pragma once
// Saved chromatograms: with "save_science_values" on, every analysis that ends normally is
// written as "Analiz/yyyy-mm-dd/hh-nn.rzg" in the program folder: the live view's
// chromatogram and the calculated values, for processing outside the program.

#include <cstdint>
#include <functional>
#include <string>

#include "lib/clock.h"

class Calculation;
class MyGraphics;

inline constexpr std::string_view rzg_file_tag = "TavroGazCurve";
inline constexpr const char* rzg_folder_name = "Analiz";

// The file's bytes: the tag, the version byte, the view's chromatogram section, then the
// calculation's "CALC" block.
std::string rzg_file_bytes(const MyGraphics& view, const Calculation& calculation);

class RzgSaver {
public:
    // Nothing is owned: the live view and the calculation of the controller.
    RzgSaver(const MyGraphics& view, const Calculation& calculation,
             const lib::Clock& clock = lib::system_clock());

    // The program folder (trailing '/'); files go under its "Analiz/". Empty: the current
    // working directory.
    void set_folder(const std::string& program_folder) { folder_ = program_folder; }

    // The listener of cycle_finished. Writes only for the normal end codes -100 and -96,
    // with the setting on (`enabled`: the controller's "save_science_values") and at least one
    // result record. Creates the folders when missing.
    // An analysis that ends in the same minute as an earlier one gets "hh-nn-2.rzg",
    // "hh-nn-3.rzg", ..., so none is overwritten. Returns the path written, or "" when
    // nothing was written; last_error() then says why if it was a failure.
    std::string save(std::int32_t code, bool enabled);
    const std::string& last_error() const { return error_; }

    // Removes the half-written files (".rzg-XXXXXX") a run killed while saving left in the
    // day folders. Only at start: one program writes into its folder. Returns how many.
    int remove_stale_temporaries() const;

private:
    const lib::Clock& clock_;  // the file's folder and name
    const MyGraphics& view_;
    const Calculation& calculation_;
    std::string folder_;
    std::string error_;
};
