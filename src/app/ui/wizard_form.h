#pragma once
// The step-by-step general setup of a station: the chromatograph type, how many gases are
// registered and which, and whether a separate total-gas analyzer is used. Opened on the
// first start of a new installation and from "Общие настройки...".

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTableWidget;
namespace app {
class Station;
}

class TOptMasterForm : public QDialog {
    Q_OBJECT

public:
    static constexpr const char* error_caption = " Ошибка!";
    static constexpr const char* empty_row_text =
        "Обнаружена пустая строка в перечне регистрируемых газов";
    static constexpr const char* repeated_text =
        "Программа обнаружила повторяющиеся значения газов:\n";
    static constexpr int page_count = 4;

    explicit TOptMasterForm(app::Station& station, QWidget* parent = nullptr);

    // Fills the pages, runs modally and, after "OK", stores the choices into the configuration
    // and the gas list and writes the settings file. True when stored.
    bool run_setup_wizard();

    // "OK" on the last page: the gas list is checked first; the wizard stays open on page 2
    // with the message when a row is empty or a gas repeats.
    void accept() override;
    // The choices into the configuration and the gas list, and the settings file written.
    void store();
    void go_to(int page);
    int current_page() const;
    // The text "name (short name)" of the vocabulary entry, as the drop-down offers it.
    static QString entry_text(int index);

    QLabel* lbStep;
    QStackedWidget* pages;
    QLabel* HGTypeLabel;
    QComboBox* cbType;
    QSpinBox* edCount;
    QTableWidget* grGazes;
    QCheckBox* chUse;
    QCheckBox* chShow;
    QPushButton* btnPrev;
    QPushButton* btnNext;
    QPushButton* btnOK;
    QPushButton* btnCancel;

protected:
    virtual void message(const QString& caption, const QString& text);

private:
    void fill();
    void update_step();
    void show_gas_rows();
    void cut_names();
    bool check_list();

    app::Station& station_;
    bool cutting_ = false;
};
