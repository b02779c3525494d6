#pragma once
// The daily text records: every published result set as one line of a plain text file per
// day in "TextData", for people and other programs. Numbers with a decimal point, columns
// padded on the left with blanks, lines ending in CR LF, cp1251.

#include <functional>
#include <string>
#include <vector>

#include "lib/clock.h"
#include "processing/calculated_gaz.h"

// The header line: "Time", "Depth", the short names, and with the science columns the
// short names + "_S" of the records before "GS". With its line end.
std::string daily_header_line(const std::vector<CalculatedGaz>& results, bool science);
// A record line at the local day-count date-time `when`: the long time, the depth with one
// decimal, the concentrations with four, and with the science columns the areas.
std::string daily_record_line(const std::vector<CalculatedGaz>& results, float depth, double when,
                              bool science);

class TextFile {
public:
    static constexpr const char* folder_name = "TextData";

    explicit TextFile(const lib::Clock& clock = lib::system_clock());

    // The controller passes the program folder + "TextData".
    void set_folder(const std::string& folder) { folder_ = folder; }
    const std::string& folder() const { return folder_; }
    // Today's file: the folder, the short date, ".txt".
    std::string file_path(double when) const;

    // The slot of the results notification: the header line first when one is pending, then
    // the record line, in one write. A file that cannot be opened is skipped silently for this
    // result (false); the header is no longer pending either way. `science`: the controller's
    // "save_science_values" (the scientific columns).
    bool append_results(const std::vector<CalculatedGaz>& results, float depth, bool science);
    // The slot of the gas list's change: the next line gets a header first.
    void mark_header_pending() { header_pending = true; }

    bool header_pending = true;
private:
    const lib::Clock& clock_;
    std::string folder_;
};
