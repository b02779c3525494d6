/*
 * Draws the chromatogram view onto printer pages, PDF files and fixed-size images. draw_page draws
 * a page in the default colours and then puts back the view's own colours and plot rectangle.
 * print_to_printer prepares the printer and hands it to print_on. print_pdf_file prints into a
 * hidden temporary file in the target folder, then makes it readable and renames it over the
 * target. save_picture paints a QImage and writes it through QSaveFile. expanded_history_view
 * builds a denser view by linear interpolation between stored points.
 */
#include "app/ui/chromatogram_output.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSaveFile>
#include <QTemporaryFile>
#include <algorithm>
#include <cstdio>

#include <sys/stat.h>

namespace chromatogram_output {

namespace {

// The page keeps white paper and black text whatever the screen shows; the screen's view gets
// its colours and the layout of its own last draw back (the retention-window editor aligns to
// that layout).
QString draw_page(MyGraphics& view, const ViewDrawSettings& s, QPainter& p, const QRect& page,
                  bool fill_peaks, bool stamp_time, bool history_scale) {
    // The colours and plot rectangle are saved so they can be put back after the page's own layout
    // is drawn.
    const lib::color_t background = view.background_colour;
    const lib::color_t text = view.text_colour;
    const PlotRect plot = view.plot_rect();
    view.background_colour = MyGraphics::default_background;
    view.text_colour = MyGraphics::default_text;
    // A painter of its own, separate from the one the screen box keeps.
    MyGraphicsPainter painter;
    painter.draw(view, p, page, s, fill_peaks, stamp_time, history_scale);
    view.background_colour = background;
    view.text_colour = text;
    view.set_plot_rect(plot);
    // Always empty: drawing itself reports no error.
    return {};
}

void prepare(QPrinter& printer) {
    printer.setPageOrientation(QPageLayout::Landscape);
    printer.setDocName(QStringLiteral("Хроматограмма"));
    printer.setCreator(QStringLiteral("tavro"));
}

QString print_on(MyGraphics& view, const ViewDrawSettings& s, QPrinter& printer,
                 bool history_scale) {
    QPainter p;
    // begin fails when the printer cannot be opened.
    if (!p.begin(&printer)) return QStringLiteral("Невозможно начать печать: принтер недоступен.");
    // The page is the device's whole area in device pixels.
    const QRect page(0, 0, p.device()->width(), p.device()->height());
    draw_page(view, s, p, page, true, true, history_scale);
    // Any one of a failed end, an error state or an aborted state counts as an unfinished print.
    if (!p.end() || printer.printerState() == QPrinter::Error ||
        printer.printerState() == QPrinter::Aborted)
        return QStringLiteral("Печать не завершена: принтер перестал отвечать.");
    return {};
}

}  // namespace

// An empty result means the path can be written. A target that does not exist yet is fine; only
// its folder has to exist and be writable.
QString folder_problem(const QString& path) {
    const QFileInfo target(path);
    const QFileInfo folder(target.absolutePath());
    if (!folder.exists() || !folder.isDir())
        return QStringLiteral("Папка \"%1\" не существует.").arg(folder.absoluteFilePath());
    if (!folder.isWritable())
        return QStringLiteral("Нет права записи в папку \"%1\".").arg(folder.absoluteFilePath());
    if (target.exists() && target.isDir())
        return QStringLiteral("\"%1\" — это папка, а не файл.").arg(path);
    return {};
}

std::optional<QString> default_printer() {
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    // No default queue, or one without a name, gives nullopt.
    if (info.isNull() || info.printerName().isEmpty()) return std::nullopt;
    return info.printerName();
}

QString print_to_printer(MyGraphics& view, const ViewDrawSettings& s, QPrinter& printer,
                         bool history_scale) {
    // Orientation and document name are set before print_on begins painting on the printer.
    prepare(printer);
    return print_on(view, s, printer, history_scale);
}

QString print_pdf_file(const QString& path, const std::function<QString(QPrinter&)>& print) {
    if (QString problem = folder_problem(path); !problem.isEmpty()) return problem;
    const QFileInfo target(path);
    // A name of our own in the target folder, so that the rename never crosses file systems.
    QTemporaryFile part(target.absolutePath() + QStringLiteral("/.tavro-XXXXXX.part"));
    // The file must outlive `part`: it is renamed on success and removed by hand on failure.
    part.setAutoRemove(false);
    if (!part.open())
        return QStringLiteral("Нет права записи в папку \"%1\".").arg(target.absolutePath());
    const QString temp = part.fileName();
    // Closed so the printer can open the same name itself.
    part.close();

    QString error;
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setResolution(150);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(temp);
        error = print(printer);
    }
    // No error reported but an empty file: treated as a full disk.
    if (error.isEmpty() && QFileInfo(temp).size() == 0)
        error = QStringLiteral("Файл \"%1\" не записан: нет места на диске?").arg(path);
    // The temporary file was made private; the document is an ordinary file of the user's.
    if (error.isEmpty()) ::chmod(QFile::encodeName(temp).constData(), 0644);
    // rename replaces any older file at `path` in one step; both names are in the same folder.
    if (error.isEmpty() &&
        std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) != 0)
        error = QStringLiteral("Файл \"%1\" не записан.").arg(path);
    // Every failure, including one reported by `print`, removes the temporary file.
    if (!error.isEmpty()) QFile::remove(temp);
    return error;
}

QString print_to_pdf(MyGraphics& view, const ViewDrawSettings& s, const QString& path,
                     bool history_scale) {
    return print_pdf_file(
        path, [&](QPrinter& printer) { return print_to_printer(view, s, printer, history_scale); });
}

QString save_picture(MyGraphics& view, const ViewDrawSettings& s, const QString& path,
                     bool history_scale, const char* format) {
    if (QString problem = folder_problem(path); !problem.isEmpty()) return problem;
    // The size is fixed whatever the screen size; unlike the printed page, the screen colours are
    // kept.
    QImage image(picture_width, picture_height, QImage::Format_RGB32);
    {
        QPainter p(&image);
        MyGraphicsPainter painter;
        const PlotRect plot = view.plot_rect();
        // Peaks filled and time stamped.
        painter.draw(view, p, image.rect(), s, true, true, history_scale);
        view.set_plot_rect(plot);
    }
    // QSaveFile writes to its own temporary file and replaces `path` only on commit.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("Не удалось создать файл \"%1\": %2").arg(path, file.errorString());
    QImageWriter writer(&file, format);
    // For PNG the quality is the compression, which stays Qt's default.
    if (qstrcmp(format, "jpeg") == 0) writer.setQuality(100);
    if (!writer.write(image)) {
        // Cancelling leaves any older file at `path` as it was.
        file.cancelWriting();
        return QStringLiteral("Не удалось записать рисунок \"%1\": %2")
            .arg(path, writer.errorString());
    }
    if (!file.commit())
        return QStringLiteral("Не удалось записать рисунок \"%1\": %2")
            .arg(path, file.errorString());
    return {};
}

// For each pair of neighbouring stored points, n points are added from the first toward the
// second, leaving the second out. With rate 10, n is 5 and the fractions are 0, 0.2, 0.4, 0.6 and
// 0.8. Three stored points give 10 points, and the last stored point is not added itself. One
// stored point or none gives an empty view.
MyGraphics expanded_history_view(const MyGraphics& stored, double rate) {
    MyGraphics view;
    // Truncated: rate 3 gives 1, and any rate below 2 is raised to 1.
    const int n = std::max(1, static_cast<int>(rate * 0.5));
    const std::vector<CurvePoint>& points = stored.points();
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const CurvePoint& a = points[i];
        const CurvePoint& b = points[i + 1];
        for (int j = 0; j < n; ++j) {
            const double t = static_cast<double>(j) / n;
            CurvePoint q;
            // The fraction of the time step is truncated to whole seconds.
            q.seconds = a.seconds + static_cast<std::int32_t>((b.seconds - a.seconds) * t);
            for (int c = 0; c < CurvePoint::channels; ++c) {
                q.values[c] = a.values[c] + (b.values[c] - a.values[c]) * t;
                q.second[c] = a.second[c] + (b.second[c] - a.second[c]) * t;
            }
            view.add_point(q);
        }
    }
    // The capacity equals the number of points made.
    view.set_capacity(view.point_count());
    view.set_thumbnail(false);
    // Stored marks count the stored points; each of those is now n points.
    view.marks() = stored.marks();
    for (GazArea& m : view.marks()) {
        m.working_start *= n;
        m.working_end *= n;
        m.start *= n;
        m.end *= n;
    }
    // The stored date line is a thumbnail's caption; on a page it would read as an error box.
    return view;
}

}  // namespace chromatogram_output
