#pragma once
// The "Экспорт в Excel" command of the "Таблица" page: the results table (all of it, or the
// rows the operator selected) into an .xls file made by LibreOffice Calc, or into a CSV file.
// The office works on a worker thread while a window-modal progress dialog shows how far it
// got and can cancel it; the main window goes on repainting and ticking meanwhile.

#include <QProgressDialog>
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "output/calc_export.h"

class QTimer;
class TextGrid;

namespace app {
class OperatorInterface;
}

// The progress dialog of one .xls export; it owns the export and deletes itself when the
// export has ended (it is then told to the operator).
class TCalcExportProgress : public QProgressDialog {
public:
    TCalcExportProgress(QWidget* parent, std::shared_ptr<const calc::TableSnapshot> table,
                        const QString& target, app::OperatorInterface& ui,
                        calc::ExportOptions options = {});
    ~TCalcExportProgress() override;

    calc::ExportJob& job() { return *job_; }

private:
    void poll();

    app::OperatorInterface& ui_;
    QString target_;
    std::unique_ptr<calc::ExportJob> job_;
    QTimer* timer_;
};

struct TableExportRequest {
    TextGrid* grid = nullptr;
    // The rows the operator selected (record indices), first < 0 when none.
    int first_selected = -1;
    int last_selected = -1;
    std::string text_folder;  // where the file is suggested ("TextData")
    // The operator's answers: the file name ("" = cancelled).
    std::function<QString(const QString& title, const QString& filter, const QString& suggested)>
        choose_file;
    calc::ExportOptions options;
};

// Runs the command: asks for the rows and the file, writes a CSV at once or starts the .xls
// export with its progress dialog (returned; nullptr when none was started).
TCalcExportProgress* export_results_table(QWidget* window, app::OperatorInterface& ui,
                                          const TableExportRequest& request);
