#pragma once
// The two small dialogs of the calibration window: one calibration line entered or edited
// (TEditEtalForm) and the prompt to feed the mixture before a run (TEtalStartForm).

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "calibration/etalon_storage.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

class TEditEtalForm : public QDialog {
    Q_OBJECT

public:
    // `gas_names`: the gases in list order. `settings_file`: where the concentrations of a new
    // line are remembered ("проценты" of "калибровка").
    TEditEtalForm(const std::vector<std::string>& gas_names, std::string settings_file,
                  QWidget* parent = nullptr);

    // Fills the dialog: a new line (concentrations remembered from the last new one) or an
    // existing one (concentrations shown undiluted).
    void edit(const GazEtalLine& line, bool new_line);
    // The line as entered; valid after the dialog was accepted.
    const GazEtalLine& line() const { return line_; }
    // Checks and takes the entries; false (with the message shown) when one is bad.
    bool take();

    // The message for bad input (a box over the dialog; tests record it).
    std::function<void(const QString&)> show_error;

    QTableWidget* Grid1;
    QComboBox* ComboBox1;
    QCheckBox* CheckBox1;
    QComboBox* ComboBox2;
    QComboBox* ComboBox3;
    QPushButton* btnOk;
    QPushButton* btnCancel;

    static constexpr const char* section = "калибровка";
    static constexpr const char* key = "проценты";

private:
    std::vector<std::string> gas_names_;
    std::string settings_file_;
    GazEtalLine line_;
    bool new_line_ = false;
};

class TEtalStartForm : public QDialog {
    Q_OBJECT

public:
    explicit TEtalStartForm(QWidget* parent = nullptr);
    // Введите газ с разбавлением "1 / 10" и нажмите кнопку "OK"
    void set_line_name(const std::string& name);

    QLabel* Label1;
    QPushButton* btnOk;
    QPushButton* btnCancel;
};
