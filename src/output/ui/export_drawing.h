#pragma once
// The drawn formats of "tavro export": the table report as PDF (the printout's own layout) and
// a saved chromatogram as a one-page PDF report or as the window's picture. They run without a
// display: the first call makes an offscreen application when the process has none.

#include <QString>

#include "app/export_command.h"

struct RzgContents;
struct TextTable;

namespace output {

// Both drawings, for app::run_export.
app::ExportDrawing export_drawing();

// The table report of `table` in a PDF at `path`: title, cell width and font size from the
// section "печать_таблицы" of `settings_file` ("" for the defaults), landscape A4, values
// right-aligned, as the main window prints it.
QString table_report_pdf(const TextTable& table, const std::string& settings_file,
                         const QString& path, int* pages = nullptr);

// A saved chromatogram: a one-page PDF report (the plot with its peak labels above the table
// of results) for ".pdf", else the 1280 x 1024 picture in the format of the extension (PNG,
// JPEG of quality 100, SVG). The gases' channels and the plot's colours come from the station
// of `settings_file` when given.
QString chromatogram_export(RzgContents& rzg, const std::string& settings_file, const QString& name,
                            const QString& path);

// The table of results under the plot: gas, retention time, area, height, concentration.
TextTable chromatogram_results_table(const RzgContents& rzg);

}  // namespace output
