#pragma once
// The calibration window: the technician's calibration program (the mixtures, their dilution,
// repeats and concentrations), the run of one mixture, the coefficients it gave, and the
// commit into the calibration store. The run itself is calib::EtalonProcedure's; this window
// shows it and, during a run, shrinks to a strip at the top of the screen with the main window
// below it.

#include <QDialog>
#include <functional>
#include <memory>
#include <string>

#include "calibration/etalon_procedure.h"

namespace app {
class Station;
}
class CalibrationCycles;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableWidget;
class QTimer;
class TEditEtalForm;
class TEtalStartForm;

class TEtalonForm : public QDialog {
    Q_OBJECT

public:
    static constexpr const char* caption = "  Калибровка хроматографа";
    static constexpr const char* program_caption = "Программа калибровки";
    static constexpr const char* commit_question = "Сохранить результат калибровки?";

    explicit TEtalonForm(app::Station& station, QWidget* parent = nullptr);
    ~TEtalonForm() override;

    // The menu command: the working copy from the store, both grids filled, shown modeless.
    void open_from_store(const std::string& settings_file);

    // The main window arranges itself below the strip during a run, and back afterwards.
    std::function<void()> enter_layout;
    std::function<void()> leave_layout;
    // Seams of the boxes and file dialogs (tests answer them).
    std::function<bool(const QString& caption, const QString& text)> ask;
    std::function<void(const QString& text)> show_error;
    std::function<bool()> confirm_start;                  // TEtalStartForm
    std::function<QString(bool for_saving)> choose_file;  // "" when cancelled
    std::function<bool(TEditEtalForm&)> run_line_dialog;  // exec() == Accepted
    // Opens the viewer on a copy of the lines; true and the edited copy on "Применить".
    std::function<bool(lib::heavy_vector<GazEtalLine>&)> run_viewer;

    calib::EtalonProcedure& procedure() { return *procedure_; }
    bool running() const;
    int selected_line() const;

    // --- commands ---
    void AddClick();
    void EditClick();
    void DeleteClick();
    void RunClick();
    void CancelRunClick();
    void ViewClick();
    void SaveClick();
    void LoadClick();
    // OK: read back, ask, commit; false when something was bad (the window stays open).
    bool OkClick();
    void CancelClick();

    QLabel* lbCaption;
    QTableWidget* Grid1;
    QPushButton* btnAdd;
    QPushButton* btnEdit;
    QPushButton* btnDelete;
    QPushButton* btnRun;
    QPushButton* btnCancelRun;
    QTableWidget* Grid2;
    QLineEdit* Edit1;
    QPushButton* btnView;
    QPushButton* btnSave;
    QPushButton* btnLoad;
    QPushButton* btnOk;
    QPushButton* btnCancel;
    QWidget* upper;
    QWidget* lower;
    QWidget* bottom;

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    void fill_grid1();
    void fill_grid2();
    void select_line(int k);
    void run_ended(calib::EtalonProcedure::Outcome outcome, const std::string& message);
    void enter_strip();
    void leave_strip();
    // The degassing coefficient field; false (message shown) when it is no positive number.
    bool check_deg_koeff();
    std::string read_back();
    void finish_closing();

    app::Station& station_;
    std::unique_ptr<CalibrationCycles> cycles_;
    std::unique_ptr<calib::EtalonProcedure> procedure_;
    std::string settings_file_;
    QTimer* poll_timer_;
    QMenu* popup_;
    QRect normal_bounds_;
    boost::signals2::scoped_connection ended_;
    boost::signals2::scoped_connection repeat_;
};
