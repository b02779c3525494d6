#include "output/ui/table_print.h"

#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include "app/ui/chromatogram_output.h"

namespace output {

void fit_to_printer(TableReport& report, QPrinter& printer) {
    report.set_device(printer, printer.logicalDpiY() * inch_per_cm, printer.width());
}

QString print_report(TableReport& report, QPrinter& printer, bool landscape, int* pages,
                     const PageProgress& on_page) {
    if (pages != nullptr) *pages = 0;
    printer.setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    printer.setDocName(report.options().title);
    printer.setCreator(QStringLiteral("tavro"));
    const QString queue =
        printer.outputFormat() == QPrinter::NativeFormat ? printer.printerName() : QString();
    QPainter p;
    if (!p.begin(&printer)) return QStringLiteral("Невозможно начать печать: принтер недоступен.");
    fit_to_printer(report, printer);
    const int page_height = printer.height();
    const int total = page_count(report.end(), page_height);
    int begun = 1;
    // Every page draws the report shifted up by its offset; the page cuts what falls outside.
    for (int offset = 0;;) {
        const int end = report.draw(p, offset, page_height);
        offset += page_height;
        if (end < offset || printer.printerState() == QPrinter::Aborted) break;
        if (on_page && !on_page(begun, total)) {
            printer.abort();
            p.end();
            if (pages != nullptr) *pages = begun;
            // The dialog knows the words: a cancel of its own gets no error box.
            return QStringLiteral("Печать отменена.");
        }
        if (!printer.newPage()) {
            p.end();
            return QStringLiteral("Печать прервана: принтер перестал принимать страницы.");
        }
        ++begun;
    }
    if (pages != nullptr) *pages = begun;
    if (!p.end() || printer.printerState() == QPrinter::Error ||
        printer.printerState() == QPrinter::Aborted)
        return QStringLiteral("Печать не завершена: принтер перестал отвечать.");
    // The job goes to the queue when the painter ends; a queue removed meanwhile takes nothing
    // and says nothing, so ask whether it is still there.
    if (!queue.isEmpty() && QPrinterInfo::printerInfo(queue).isNull())
        return QStringLiteral("Принтер \"%1\" больше не доступен: задание не напечатано.")
            .arg(queue);
    return {};
}

QString report_to_pdf(TableReport& report, const QString& path, bool landscape, int* pages,
                      const PageProgress& on_page) {
    return chromatogram_output::print_pdf_file(path, [&](QPrinter& printer) {
        printer.setPageSize(QPageSize(QPageSize::A4));
        return print_report(report, printer, landscape, pages, on_page);
    });
}

}  // namespace output
