/*
 * Produces the drawn formats of the command-line export: the table report as PDF, and a
 * chromatogram as a one-page PDF or as a picture. export_drawing hands out two closures that share
 * one LazyApplication, so an offscreen QApplication appears on the first call and is destroyed
 * with the last copy of the closures. Callers that reach table_report_pdf or chromatogram_export
 * directly go through ensure_application, which creates an application, kept for the rest of the
 * process, only when none exists. chromatogram_export first derives the view settings and adjusts
 * the view (gas channels, rate, visible span, colours), then chooses the PDF or picture path by
 * extension.
 */
#include "output/ui/export_drawing.h"

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QSaveFile>
#include <QSvgGenerator>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "app/ui/chromatogram_output.h"
#include "display/draw/my_graphics_draw.h"
#include "lib/numstr.h"
#include "output/draw/table_report.h"
#include "output/ui/table_print.h"
#include "processing/gaz_options.h"
#include "records/andi_file.h"
#include "records/rzg_file.h"
#include "records/text_grid.h"
#include "settings/configuration.h"
#include "settings/ini_file.h"

namespace output {

namespace {

// The command line has no application object; fonts and printers need one. Nothing is shown,
// so no display is needed either. It lives while the drawings are held (run_export's call),
// and Qt's own chatter stays off the command's standard error, which carries its messages.
class ExportApplication {
public:
    // When an application already exists nothing is made, app_ stays null and the destructor
    // leaves the message handler alone.
    ExportApplication() {
        if (QCoreApplication::instance() != nullptr) return;
        // The platform variable must be set before the QApplication is constructed, which is when
        // Qt reads it.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Only critical and fatal messages reach standard error, each with the command's prefix;
        // warnings and debug output are dropped.
        previous_ = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext&, const QString& text) {
                if (type == QtCriticalMsg || type == QtFatalMsg)
                    std::fprintf(stderr, "tavro export: %s\n", text.toLocal8Bit().constData());
            });
        // argc_ and argv_ are members because QApplication requires both to stay valid for its
        // whole lifetime.
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    ~ExportApplication() {
        // The application goes first, so the previous message handler is restored only after Qt
        // has finished talking.
        app_.reset();
        if (installed()) qInstallMessageHandler(previous_);
    }
    ExportApplication(const ExportApplication&) = delete;
    ExportApplication& operator=(const ExportApplication&) = delete;

private:
    bool installed() const { return app_ != nullptr; }
    int argc_ = 1;
    // argv needs a writable char array, not a string literal.
    char name_[6] = "tavro";
    char* argv_[2] = {name_, nullptr};
    QtMessageHandler previous_ = nullptr;
    std::unique_ptr<QApplication> app_;
};

// Made on the first drawing, ended with the last copy of the drawings.
class LazyApplication {
public:
    void ensure() {
        if (!app_) app_ = std::make_unique<ExportApplication>();
    }

private:
    std::unique_ptr<ExportApplication> app_;
};

void ensure_application() {
    // Direct callers (tests, benchmarks) have their own application.
    if (QCoreApplication::instance() == nullptr) {
        // Created once and never deleted, so the application lasts until the process ends; the
        // cast only marks the variable as used.
        static ExportApplication* fallback = new ExportApplication;
        (void)fallback;
    }
}

// "/data/st1/setup.ini" gives "/data/st1/", the folder that Configuration loads from.
std::string station_folder_of(const std::string& settings_file) {
    if (settings_file.empty()) return {};
    return std::filesystem::path(settings_file).parent_path().string() + "/";
}

// The picture's settings: the station's colours and fonts when there is a station, and the
// whole analysis across the plot.
ViewDrawSettings settings_for(RzgContents& rzg, const std::string& settings_file) {
    ViewDrawSettings s;
    if (!settings_file.empty()) {
        Configuration config;
        config.load_from_folder(station_folder_of(settings_file));
        s = view_draw_settings(config);
        // The file keeps no gas's ADC channel: the station's gas list has it.
        GazOptions gases;
        gases.load(settings_file);
        // Marks take their channel from the gas with the same short name; when several gases share
        // a name, the last one wins.
        for (GazArea& mark : rzg.view.marks())
            for (const Gaz& g : gases.gases)
                if (g.short_name == mark.short_name) mark.channel = g.channel;
    }
    // Channels must cover every mark: marks on channels 0 and 2 give at least 3.
    for (const GazArea& mark : rzg.view.marks())
        s.max_channels = std::max(s.max_channels, mark.channel + 1);
    // A non-positive rate in the file keeps the settings' rate.
    if (rzg.rate > 0) s.rate = rzg.rate;
    const int points = rzg.view.point_count();
    // 1500 points at 10 per second give 150 s; 0 points still give 1 s. The 0.001 floor keeps a
    // zero rate from dividing by zero.
    s.screen_seconds = std::max(1, static_cast<int>(std::ceil(points / std::max(0.001, s.rate))));
    rzg.view.set_capacity(points);
    rzg.view.set_thumbnail(false);
    // The default background and text colours apply even when a station has supplied its own
    // settings.
    rzg.view.background_colour = MyGraphics::default_background;
    rzg.view.text_colour = MyGraphics::default_text;
    return s;
}

QString chromatogram_pdf(RzgContents& rzg, const ViewDrawSettings& s, const QString& name,
                         const QString& path) {
    // TableReport keeps a pointer to results, and the printing lambda runs inside print_pdf_file's
    // call, so both stay alive while it draws.
    const TextTable results = chromatogram_results_table(rzg);
    ReportOptions o;
    o.title = QStringLiteral("Результаты анализа");
    o.cell_width_text = "4";
    o.font_size_text = "10";
    o.body_alignment = 1;
    TableReport table(&results, o);
    return chromatogram_output::print_pdf_file(path, [&](QPrinter& printer) -> QString {
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setPageOrientation(QPageLayout::Landscape);
        printer.setDocName(QStringLiteral("Хроматограмма"));
        printer.setCreator(QStringLiteral("tavro"));
        QPainter p;
        if (!p.begin(&printer)) return QStringLiteral("Не удалось начать файл PDF.");
        const int width = printer.width(), height = printer.height();
        // Units per centimetre come from the vertical logical DPI: 300 dpi gives about 118.
        // set_device must run before table.end() is used below.
        const double u = printer.logicalDpiY() * inch_per_cm;
        table.set_device(printer, u, width);

        QFont caption(installed_font_family("ARIAL"));
        caption.setPointSize(14);
        p.setFont(caption);
        p.setPen(Qt::black);
        const QString when = QString::fromStdString(format_datetime_ru(rzg.started));
        const QString title = QStringLiteral("Хроматограмма %1, %2").arg(name, when);
        const int caption_height = QFontMetrics(caption, &printer).height();
        p.drawText(QRect(0, 0, width, caption_height), Qt::AlignHCenter | Qt::AlignTop, title);

        // The plot takes what the table leaves, but never less than half the page.
        const int plot_top = caption_height + static_cast<int>(u * 0.25);
        // On a page 2000 high, a table ending at 600 gives plot_bottom 1400. A table ending at
        // 1500 gives 1000, and table rows beyond the remaining band are not painted.
        const int plot_bottom = std::max(height / 2, height - table.end());
        MyGraphicsPainter painter;
        {
            QFont font(installed_font_family(s.font_name));
            font.setPointSize(std::max(1, s.font_size + 2));
            p.setFont(font);
        }
        painter.draw(rzg.view, p, QRect(0, plot_top, width, plot_bottom - plot_top), s, true, false,
                     false);
        // The translation puts the table's own y = 0 at plot_bottom; offset 0 with the remaining
        // height as the band paints only what fits on this page.
        p.save();
        p.translate(0, plot_bottom);
        table.draw(p, 0, height - plot_bottom);
        p.restore();
        // The file counts as written only when the painter ends cleanly and the printer reports no
        // error.
        if (!p.end() || printer.printerState() == QPrinter::Error)
            return QStringLiteral("Файл PDF не записан.");
        return {};
    });
}

QString chromatogram_picture(RzgContents& rzg, const ViewDrawSettings& s, const QString& path,
                             const QString& ext) {
    if (ext == QStringLiteral("jpg") || ext == QStringLiteral("jpeg"))
        return chromatogram_output::save_picture(rzg.view, s, path, false);
    // Any other extension except svg is written in PNG format.
    if (ext != QStringLiteral("svg"))
        return chromatogram_output::save_picture(rzg.view, s, path, false, "png");
    if (QString problem = chromatogram_output::folder_problem(path); !problem.isEmpty())
        return problem;
    const QRect rect(0, 0, chromatogram_output::picture_width, chromatogram_output::picture_height);
    // QSaveFile writes to a temporary file and replaces the target only on commit; cancelWriting
    // discards the partial output.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("Не удалось создать файл \"%1\": %2").arg(path, file.errorString());
    MyGraphicsPainter painter;
    QSvgGenerator svg;
    svg.setOutputDevice(&file);
    svg.setSize(rect.size());
    svg.setViewBox(rect);
    svg.setTitle(QStringLiteral("Хроматограмма"));
    QPainter p;
    if (!p.begin(&svg)) {
        file.cancelWriting();
        return QStringLiteral("Не удалось записать рисунок \"%1\".").arg(path);
    }
    painter.draw(rzg.view, p, rect, s, true, true, false);
    p.end();
    if (!file.commit())
        return QStringLiteral("Не удалось записать рисунок \"%1\": %2")
            .arg(path, file.errorString());
    return {};
}

}  // namespace

// Row 0 holds the headers, and the first row and first column are fixed. One row follows for each
// peak of each channel in use, channel by channel. Retention has 1 decimal, area and height 3, and
// the amount 5.
TextTable chromatogram_results_table(const RzgContents& rzg) {
    TextTable t;
    t.col_count = 5;
    t.fixed_cols = 1;
    t.fixed_rows = 1;
    t.cells = {"Газ", "Время удерживания, с", "Площадь", "Высота, мВ", "Концентрация, %"};
    t.row_count = 1;
    for (int ch : andi::channels_in_use(rzg.view)) {
        const andi::Run run = andi::make_run(rzg.view, rzg.results, ch, rzg.rate, rzg.started);
        for (const andi::Peak& peak : run.peaks) {
            t.cells.push_back(peak.name);
            t.cells.push_back(lib::real_to_text(peak.retention_seconds, 1));
            t.cells.push_back(lib::real_to_text(peak.area, 3));
            t.cells.push_back(lib::real_to_text(peak.height, 3));
            t.cells.push_back(lib::real_to_text(peak.amount, 5));
            ++t.row_count;
        }
    }
    return t;
}

QString table_report_pdf(const TextTable& table, const std::string& settings_file,
                         const QString& path, int* pages) {
    ensure_application();
    ReportOptions o;
    o.title = QStringLiteral("Геолого-технологические исследования");
    o.body_alignment = 1;
    // The settings file can change the title and the cell width; the font size keeps its default
    // here.
    if (!settings_file.empty()) {
        const lib::IniFile ini(settings_file);
        o.title = QString::fromStdString(
            ini.read_string("печать_таблицы", "заголовок", o.title.toStdString()));
        o.cell_width_text = ini.read_string("печать_таблицы", "ширина_ячейки", o.cell_width_text);
    }
    TableReport report(&table, o);
    return report_to_pdf(report, path, true, pages);
}

QString chromatogram_export(RzgContents& rzg, const std::string& settings_file, const QString& name,
                            const QString& path) {
    ensure_application();
    // The suffix is lower-cased, so "RUN.PDF" still takes the PDF branch.
    const QString ext = QFileInfo(path).suffix().toLower();
    // settings_for also changes rzg.view (channels, capacity, thumbnail, colours), so the caller's
    // chromatogram is left adjusted.
    const ViewDrawSettings s = settings_for(rzg, settings_file);
    if (ext == QStringLiteral("pdf")) return chromatogram_pdf(rzg, s, name, path);
    return chromatogram_picture(rzg, s, path, ext);
}

app::ExportDrawing export_drawing() {
    // Both closures hold the same LazyApplication, so whichever runs first makes the application,
    // and it lives until the last copy of either closure is gone.
    auto app = std::make_shared<LazyApplication>();
    app::ExportDrawing d;
    d.table_pdf = [app](const TextTable& table, const std::string& settings,
                        const std::string& output, int& pages) {
        app->ensure();
        return table_report_pdf(table, settings, QString::fromStdString(output), &pages)
            .toStdString();
    };
    d.chromatogram = [app](RzgContents& rzg, const std::string& settings, const std::string& name,
                           const std::string& output) {
        app->ensure();
        return chromatogram_export(rzg, settings, QString::fromStdString(name),
                                   QString::fromStdString(output))
            .toStdString();
    };
    return d;
}

}  // namespace output
