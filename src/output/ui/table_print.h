#pragma once
// The results table on paper: the report of output/draw/table_report.h cut into the pages of a
// printer (a CUPS queue, or a PDF file where the station has none).

#include <QString>
#include <functional>

#include "output/draw/table_report.h"

class QPrinter;

namespace output {

// The report's geometry for a printer: units per centimetre from its vertical resolution,
// the width of its printable area.
void fit_to_printer(TableReport& report, QPrinter& printer);

// Prints the report on `printer` (its orientation set first; job title = the report's title).
// `pages` receives the pages begun. `on_page` (may be empty) hears of each page done with its
// number and the page count, and stops the job by returning false (the window keeps its events
// going through it). Returns an error text in Russian, or an empty text.
using PageProgress = std::function<bool(int page, int pages)>;
QString print_report(TableReport& report, QPrinter& printer, bool landscape, int* pages = nullptr,
                     const PageProgress& on_page = {});

// The same pages into a PDF file, written under a temporary name and renamed when whole.
QString report_to_pdf(TableReport& report, const QString& path, bool landscape,
                      int* pages = nullptr, const PageProgress& on_page = {});

}  // namespace output
