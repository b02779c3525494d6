#pragma once
// "tavro export ...": files for other programs made from a station's records, from the command
// line, beside a running station and without taking an instance role.

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

struct RzgContents;
struct TextTable;

namespace app {

// The outputs that are drawn (the table report as PDF, the chromatogram's PDF report and
// pictures) need the window layers, which this layer does not see: the program hands them in
// (output/ui/export_drawing.h). Without them those formats are refused.
struct ExportDrawing {
    // The table report of `table` as a PDF at `output`, titled and laid out by the section
    // "печать_таблицы" of `settings_file`. Returns "" or a Russian message; `pages` receives
    // the page count.
    std::function<std::string(const TextTable& table, const std::string& settings_file,
                              const std::string& output, int& pages)>
        table_pdf;
    // A saved chromatogram as a one-page PDF report (".pdf") or the window's 1280 x 1024
    // picture (".png", ".jpg", ".svg"). `name` names the analysis on the page.
    std::function<std::string(RzgContents& rzg, const std::string& settings_file,
                              const std::string& name, const std::string& output)>
        chromatogram;
};

// `args` are the words after "export". Returns the exit status: 0 done, 1 the input or the
// output failed (said on `err`), 2 the command was not understood (usage on `err`).
int run_export(int argc, const char* const* args, std::ostream& out, std::ostream& err,
               const ExportDrawing& drawing = {});

// A saved chromatogram (".rzg") as an ANDI/AIA file (and "<name>_2.cdf" for a second ADC
// channel), the gases' channels taken from the station in `station_folder`. Returns "" when
// done (each file written is described in `written`), else a Russian message.
std::string chromatogram_to_andi(const std::string& input, const std::string& output,
                                 const std::string& station_folder,
                                 std::vector<std::string>& written);

}  // namespace app
