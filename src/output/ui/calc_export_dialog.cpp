/*
 * Runs the results table's export command and follows the .xls export until it ends.
 * export_results_table asks which rows go out and where, then writes a CSV at once or copies the
 * range into a snapshot and hands it to TCalcExportProgress. The dialog owns the ExportJob. A 100
 * ms timer drives poll, which copies the job's atomic stage and row counter into the label and
 * bar. Cancel only asks the job to stop. Once the job reports finished, poll stops the timer,
 * closes the dialog, reports the result and schedules the dialog's own deletion, so the pointer
 * returned to the caller is dead after that.
 */
#include "output/ui/calc_export_dialog.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/operator_interface.h"
#include "lib/atomic_file.h"
#include "records/table_csv.h"
#include "records/text_grid.h"

namespace {

constexpr const char* caption = "  Экспорт таблицы";

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// The desktop's associated application opens the file only when the operator agrees.
void offer_to_open(app::OperatorInterface& ui, const QString& path, int rows) {
    const std::string text = "Таблица выгружена в файл\n" + path.toStdString() +
                             "\n(записей: " + std::to_string(rows) + ").\n\nОткрыть его?";
    if (ui.ask(caption, text, false)) QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

}  // namespace

TCalcExportProgress::TCalcExportProgress(QWidget* parent,
                                         std::shared_ptr<const calc::TableSnapshot> table,
                                         const QString& target, app::OperatorInterface& ui,
                                         calc::ExportOptions options)
    : QProgressDialog(parent), ui_(ui), target_(target) {
    setObjectName("CalcExportProgress");
    setWindowTitle(QString::fromUtf8(caption).trimmed());
    setAccessibleName(QStringLiteral("Ход экспорта таблицы"));
    setLabelText(QStringLiteral("Запуск LibreOffice..."));
    auto* cancel = new QPushButton(QStringLiteral("Прервать"), this);
    cancel->setObjectName("btnCancelExport");
    cancel->setAccessibleName(QStringLiteral("Прервать"));
    setCancelButton(cancel);
    auto* bar = new QProgressBar(this);
    bar->setObjectName("pbExport");
    bar->setAccessibleName(QStringLiteral("Выгружено строк"));
    setBar(bar);
    // A table of zero rows still gets the range 0..1: a range of 0..0 would turn the bar into a
    // busy indicator.
    setRange(0, std::max(table->rows(), 1));
    setValue(0);
    // With auto-close and auto-reset off, reaching the maximum during saving neither hides nor
    // resets the dialog; only poll closes it, after the job has finished.
    setMinimumDuration(0);
    setAutoClose(false);
    setAutoReset(false);
    // The window stays drawn and its timer ticks; only a second command is kept out.
    setWindowModality(Qt::WindowModal);
    job_ = std::make_unique<calc::ExportJob>(std::move(table), target.toStdString(),
                                             std::move(options));
    // The office ends at once, so the dialog closes without waiting for a long call.
    connect(this, &QProgressDialog::canceled, this, [this] {
        setLabelText(QStringLiteral("Экспорт прерывается..."));
        job_->cancel();
    });
    // The worker's counters are atomics: reading them a few times a second costs nothing and
    // keeps every widget on the main thread.
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, &TCalcExportProgress::poll);
    timer_->start(100);
    show();
}

TCalcExportProgress::~TCalcExportProgress() = default;  // the job cancels and joins

void TCalcExportProgress::poll() {
    const calc::ExportProgress& p = job_->progress();
    if (!job_->finished()) {
        // rows_done is read once per tick, so the label and the bar show the same count.
        const int done = p.rows_done.load();
        switch (p.stage.load()) {
        case calc::Stage::starting:
            break;
        case calc::Stage::filling:
            // After a cancel the label is no longer overwritten, so the "interrupting" text stays
            // until the job ends.
            if (!wasCanceled())
                setLabelText(QStringLiteral("Заполнение таблицы: %1 из %2 строк")
                                 .arg(done)
                                 .arg(job_->total_rows()));
            // The count is clamped to the bar's maximum, so the bar never goes past its range.
            setValue(std::min(done, maximum()));
            break;
        case calc::Stage::storing:
        case calc::Stage::done:
            if (!wasCanceled()) setLabelText(QStringLiteral("Сохранение файла..."));
            setValue(maximum());
            break;
        }
        return;
    }
    // The timer stops first, so no later tick reaches the finished job again or schedules a second
    // deletion.
    timer_->stop();
    const calc::ExportResult r = job_->result();
    hide();
    done(r.ok ? QDialog::Accepted : QDialog::Rejected);
    if (r.ok)
        offer_to_open(ui_, target_, r.rows);
    else if (!r.cancelled)
        ui_.error(caption, r.message);
    // The dialog is deleted from the event loop after poll returns; that destroys the job as well.
    deleteLater();
}

TCalcExportProgress* export_results_table(QWidget* window, app::OperatorInterface& ui,
                                          const TableExportRequest& request) {
    TextGrid& grid = *request.grid;
    TableRange range;
    const int records = grid.table.count();
    // Selected rows are clamped to the table: a selection of 3..7 in 100 records asks about 5
    // rows. A single selected row (last == first) never asks, and the whole table goes out.
    const int first = std::max(request.first_selected, 0);
    const int last = std::min(request.last_selected, records - 1);
    if (request.first_selected >= 0 && last > first) {
        const std::string text = "Выделено строк: " + std::to_string(last - first + 1) +
                                 ".\nВыгрузить только выделенные строки?\n\n"
                                 "Нет - выгрузить всю таблицу (" + std::to_string(records) +
                                 ").";
        if (ui.ask(caption, text, false)) {
            range.first = first;
            range.last = last;
        }
    }
    // The folder is made first so that the suggested file name points into an existing folder.
    QDir().mkpath(q(request.text_folder));
    const QString suggested = QDir(q(request.text_folder)).filePath(QStringLiteral("table.xls"));
    QString path = request.choose_file(
        QStringLiteral("Экспорт таблицы"),
        QStringLiteral("Таблица Excel (*.xls);;Текст CSV для электронных таблиц (*.csv)"),
        suggested);
    if (path.isEmpty()) return nullptr;
    const QString suffix = QFileInfo(path).suffix().toLower();
    // Any other suffix gets ".xls" appended, so "report.txt" becomes "report.txt.xls"; "DATA.CSV"
    // is kept and takes the CSV branch below.
    if (suffix != QStringLiteral("xls") && suffix != QStringLiteral("csv")) path += ".xls";

    if (path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive)) {
        int rows = 0;
        const std::string csv = table_csv(grid, range, rows);
        // errno is cleared so that a value left by an earlier call is not reported; a failure that
        // sets none shows a generic write error.
        errno = 0;
        if (!lib::write_file_atomically(path.toStdString(), csv)) {
            ui.error(caption, "Не удалось записать файл " + path.toStdString() + ": " +
                                  (errno ? std::strerror(errno) : "ошибка записи"));
            return nullptr;
        }
        offer_to_open(ui, path, rows);
        // A written CSV still returns nullptr, since no progress dialog exists for it.
        return nullptr;
    }
    // The worker gets a copy of the numbers, never the grid, which goes on changing.
    auto table = calc::TableSnapshot::of_range(grid, range);
    calc::ExportOptions options = request.options;
    return new TCalcExportProgress(window, std::move(table), path, ui, std::move(options));
}
