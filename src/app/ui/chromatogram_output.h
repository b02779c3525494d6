#pragma once
// The chromatogram on paper and in pictures: a landscape page of the printer (a CUPS queue,
// or a PDF file where the station has none) and the 1280 x 1024 JPEG picture. Files are written
// under a temporary name in the target folder and renamed when whole, so a failed print or
// picture never leaves a half-written file or spoils an older one.

#include <QString>
#include <functional>
#include <optional>

#include "display/draw/my_graphics_draw.h"

class QPrinter;

namespace chromatogram_output {

inline constexpr int picture_width = 1280;
inline constexpr int picture_height = 1024;

// The system's default print queue, if there is one.
std::optional<QString> default_printer();

// Draws the view over a whole landscape page titled "Хроматограмма": white background and
// black text whatever the screen uses; the view's colours and layout are given back after.
// Returns an error text in Russian, or an empty text.
QString print_to_printer(MyGraphics& view, const ViewDrawSettings& s, QPrinter& printer,
                         bool history_scale);
// The same page into a PDF file.
QString print_to_pdf(MyGraphics& view, const ViewDrawSettings& s, const QString& path,
                     bool history_scale);
// Any printout into a PDF file: `print` gets a PDF printer writing under a temporary name in
// the target folder (its resolution and orientation are the caller's); the file is renamed to
// `path` only when `print` returned no error and the file is not empty.
QString print_pdf_file(const QString& path, const std::function<QString(QPrinter&)>& print);
// Whether `path` can be written (its folder exists and takes files, it is no folder itself);
// the reason in Russian otherwise.
QString folder_problem(const QString& path);

// The view drawn on 1280 x 1024 and saved as a JPEG of quality 100 (or in another format Qt
// writes, such as "png").
QString save_picture(MyGraphics& view, const ViewDrawSettings& s, const QString& path,
                     bool history_scale, const char* format = "jpeg");

// The full-rate view of a stored (two points per second) analysis for printing: N = rate / 2
// points (at least 1) interpolated between each pair of stored points; the marks follow.
MyGraphics expanded_history_view(const MyGraphics& stored, double rate);

}  // namespace chromatogram_output
