// "Экспорт в Excel" on the "Таблица" page, driven through the button: a CSV of the selected
// rows, an .xls through the real LibreOffice with its progress dialog, and a cancel from that
// dialog while the office fills the sheet.

#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <thread>

#include "../output/calc_test_util.h"
#include "app/station.h"
#include "app/ui/main_form.h"
#include "app/ui/results_table_model.h"
#include "gui_app.h"
#include "lib/numstr.h"
#include "output/ui/calc_export_dialog.h"
#include "records/records_test_util.h"
#include "system/tavro_system.h"

namespace {

class ExportForm : public TTavroMainForm {
public:
    using TTavroMainForm::TTavroMainForm;
    void error(const std::string& caption, const std::string& text) override {
        said.push_back("error" + caption + "|" + text);
    }
    void inform(const std::string& caption, const std::string& text) override {
        said.push_back("inform" + caption + "|" + text);
    }
    bool ask(const std::string& caption, const std::string& text, bool) override {
        said.push_back("question" + caption + "|" + text);
        // Only the rows question is answered Yes: the file is never opened in a test.
        return text.find("выделенные") != std::string::npos;
    }
    QString choose_save_file(const QString&, const QString& filter, const QString& suggested) override {
        filters = filter;
        suggestion = suggested;
        return file_name;
    }
    std::vector<std::string> said;
    QString file_name, filters, suggestion;
};

class CalcExportDialogTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ensure_gui_app(); }

    CalcExportDialogTest() {
        lib::set_decimal_separator(',');
        calctest::write_table(folder() + "default/default/", 30000);
        app::StationOptions options;
        options.program_folder = folder();
        options.start_reader = false;
        station.emplace(std::move(options), errors);
        station->start();
        station->config().first_start = false;
        form = std::make_unique<ExportForm>(*station);
    }
    ~CalcExportDialogTest() override {
        form.reset();
        station.reset();
        lib::set_decimal_separator('\0');
    }
    std::string folder() const { return dir.path().toStdString() + "/"; }

    TCalcExportProgress* progress_dialog() {
        return form->findChild<TCalcExportProgress*>("CalcExportProgress");
    }
    // Runs the window's event loop (its timer included) until `done` or 90 s.
    template <class F>
    bool pump_until(F done) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (!done()) {
            if (std::chrono::steady_clock::now() > give_up) return false;
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    QTemporaryDir dir;
    std::ostringstream errors;
    std::optional<app::Station> station;
    std::unique_ptr<ExportForm> form;
};

TEST_F(CalcExportDialogTest, CsvOfSelectedRowsThenXlsThenCancel) {
    const std::string office = calctest::soffice();
    ASSERT_FALSE(office.empty());
    ASSERT_TRUE(form->mbExport->isEnabled());
    EXPECT_FALSE(form->mbExport->accessibleName().isEmpty() && form->mbExport->text().isEmpty());
    TextGrid& grid = station->system().grid();
    ASSERT_EQ(grid.table.count(), 30000);

    // The CSV of rows 10..14 (selected in the grid), answered Yes to "only the selected rows".
    form->grTextValues->selectionModel()->select(
        QItemSelection(form->tableModel->index(10, 0), form->tableModel->index(14, 0)),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    form->file_name = QString::fromStdString(folder() + "rows.csv");
    form->mbExport->click();
    EXPECT_TRUE(form->filters.contains("*.xls") && form->filters.contains("*.csv"));
    EXPECT_TRUE(form->suggestion.endsWith("TextData/table.xls")) << form->suggestion.toStdString();
    const std::string csv = rectest::read_bytes(folder() + "rows.csv");
    EXPECT_EQ(csv.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 6) << csv;
    EXPECT_NE(csv.find("13.12.2026 08:40:00"), std::string::npos) << csv;  // record 10
    EXPECT_EQ(progress_dialog(), nullptr);

    // The same rows as .xls: the dialog, the file, the offer to open it.
    form->said.clear();
    const std::string xls = folder() + "rows.xls";
    form->file_name = QString::fromStdString(xls);
    form->mbExport->click();
    ASSERT_NE(progress_dialog(), nullptr);
    EXPECT_TRUE(progress_dialog()->isVisible());
    EXPECT_FALSE(progress_dialog()->accessibleName().isEmpty());
    ASSERT_TRUE(pump_until([&] { return progress_dialog() == nullptr; }));
    ASSERT_FALSE(form->said.empty());
    EXPECT_NE(form->said.back().find("Таблица выгружена в файл"), std::string::npos)
        << form->said.back();
    EXPECT_NE(form->said.back().find("записей: 5"), std::string::npos) << form->said.back();
    EXPECT_EQ(calctest::first_bytes(xls, 4), "\xD0\xCF\x11\xE0");

    // The whole table, cancelled from the dialog while the office fills it: nothing under the
    // name, no temporary, the office ended, no message but the dialog gone.
    form->grTextValues->clearSelection();
    form->said.clear();
    const std::string big = folder() + "TextData/table.xls";
    form->file_name = QString::fromStdString(big);
    form->mbExport->click();
    TCalcExportProgress* dialog = progress_dialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(pump_until([&] { return dialog->job().progress().rows_done.load() >= 3000; }));
    // The dialog followed the worker while the window's event loop ran.
    EXPECT_GT(dialog->value(), 0);
    const pid_t office_pid = dialog->job().office_pid();
    ASSERT_GT(office_pid, 0);
    auto* cancel = dialog->findChild<QPushButton*>("btnCancelExport");
    ASSERT_NE(cancel, nullptr);
    EXPECT_FALSE(cancel->accessibleName().isEmpty());
    cancel->click();
    ASSERT_TRUE(pump_until([&] { return progress_dialog() == nullptr; }));
    EXPECT_TRUE(form->said.empty()) << form->said.front();
    EXPECT_FALSE(std::filesystem::exists(big));
    EXPECT_TRUE(calctest::temporaries(folder() + "TextData").empty());
    EXPECT_NE(::kill(office_pid, 0), 0) << "the office process is gone";
}

}  // namespace
