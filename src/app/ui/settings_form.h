#pragma once
// The working settings of the station: work mode and device program, gases, screen, the
// separate total-gas analyzer, link and registration computer, and, behind a service gesture,
// the manufacturer's ADC and device settings.
//
// The dialog edits its controls only. "OK" checks every page first; a page that holds what
// cannot be stored is shown with the reason and nothing is stored. Then the values go into the
// configuration, the gas list and the controller under the data lock, the settings file is
// rewritten once (a temporary file renamed over it), and the station hands the new settings
// to its workers. "Отмена" changes nothing, except what the threshold dialog and the device
// type selector did: those act at once.

#include <QDialog>
#include <optional>
#include <string>
#include <vector>

#include "lib/color.h"

class Configuration;
class QCheckBox;
class QComboBox;
class QFontComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QTimer;
class TavroSystem;
namespace app {
class Station;
}

class TOptForm : public QDialog {
    Q_OBJECT

public:
    static constexpr const char* input_error_caption = "Ошибка ввода параметра";
    static constexpr int zero_setting_ticks = 30;

    // `ports`: the serial ports present on the computer (platform::list_serial_ports).
    TOptForm(app::Station& station, std::vector<std::string> ports, QWidget* parent = nullptr);
    ~TOptForm() override;

    // Runs modally; true when closed with "OK" (everything was stored and saved).
    bool run_settings_dialog();

    // "OK": checks every page, then stores. False, with the page shown and the message given,
    // when something cannot be stored; nothing has changed then.
    bool store();
    void accept() override;

    // The service gestures: Ctrl+Shift+F12 shows the manufacturer page, Ctrl+Alt+Shift+F12
    // does so in the extended form (the main window's programmed-separation fields);
    // Ctrl+Shift+F11 on that page reveals the device-type selector.
    void manufacturer_gesture(bool extended);
    void device_type_gesture();
    // The device-type selector's choice: acts at once.
    void change_device_type(int type);
    // The device program check of a type-1 time grid row (as when a value is committed).
    void check_program_row(int row);
    // "Порог срабатывания от газосумматора...".
    void threshold_clicked();
    // "Автоматическая установка сдвига нуля" and its 200 ms steps.
    void zero_setting_clicked();
    void zero_setting_step();
    // "Выбрать..." of the registration computer.
    void choose_computer_clicked();
    // The colour of a gas grid row (as a press in its colour cell does).
    void pick_gas_colour(int row);

    // The device type whose program the time grid shows.
    int shown_device_type() const { return shown_type_; }

    // --- controls, under the names the tests and the manual use ---
    QTabWidget* PageControl;
    QWidget *tsMode, *tsGas, *tsScreen, *tsSumm, *tsOther, *tsManufacturer;
    QRadioButton* rbMode[6];
    QComboBox* cbPeriod;
    QComboBox* cbDepthCounter;
    QCheckBox* chSaveAll;
    QCheckBox* chSaveScience;
    QLabel* lblSlaveStart;
    QLineEdit* edSlaveStart;
    QLabel* lblSlaveStartUnit;
    QTableWidget* grTime;
    QTableWidget* grGases;
    QCheckBox* chCorrection;
    QLineEdit* edMinGaz;
    QPushButton* btnBackColor;
    QPushButton* btnCurveColor;
    QSpinBox* spCurveWidth;
    QGroupBox* gbChannel2;
    QPushButton* btnCurveColor2;
    QSpinBox* spCurveWidth2;
    QComboBox* cbGridH;
    QComboBox* cbGridV;
    QLineEdit* edScreenWidth;
    QFontComboBox* cbFontName;
    QSpinBox* spFontSize;
    QSpinBox* spTableFontSize;
    QLabel* lblFontPreview;
    QPushButton* btnPorog;
    QCheckBox* chUseSumm;
    QLabel* lblSummPort;
    QComboBox* cbSummPort;
    QWidget* pnlSumm;
    QCheckBox* chShowSumm;
    QComboBox* cbSummPrec;
    QCheckBox* chShowWin;
    QLabel* lblCoeff;
    QLineEdit* edCoeff;
    QLineEdit* edNull;
    QLabel* lblRange;
    QLineEdit* edRange;
    QLabel* lblRangeUnit;
    QPushButton* btnZero;
    QComboBox* cbPort;
    QLabel* lblDeviceType;
    QLineEdit* edRegComputer;
    QPushButton* btnRegDefault;
    QPushButton* btnRegChoose;
    // What the name resolves to, looked up in the background (a typed name is kept either way).
    QLabel* lblRegStatus;
    QCheckBox* chRemote;
    // Results to the rig's data systems (WITS0) and chromatograms for chromatography data
    // systems (ANDI files).
    QCheckBox* chWitsTcp;
    QLineEdit* edWitsPort;
    QCheckBox* chWitsSerial;
    QComboBox* cbWitsPort;
    QCheckBox* chSaveAndi;
    QCheckBox* chShowAdc;
    QComboBox* cbAdcMode;
    QComboBox* cbZeroTime;
    QGroupBox* gbTiron;
    QComboBox* cbDose;
    QComboBox* cbChannels;
    QGroupBox* gbDeviceType;
    QComboBox* cbDeviceType;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QPushButton* btnHelp;
    QTimer* ZeroTimer;

protected:
    // Message boxes and the dialogs opened from this one; tests put scripted ones in place.
    virtual void message(const QString& caption, const QString& text);
    virtual bool question(const QString& caption, const QString& text);
    virtual std::optional<lib::color_t> pick_colour(const QString& text, lib::color_t colour);
    virtual bool run_threshold_dialog(bool internal_enabled);
    virtual std::optional<std::string> choose_computer();

private:
    struct NumberField;
    void build_mode_page();
    void build_gas_page();
    void build_screen_page();
    void build_summ_page();
    void build_other_page();
    void build_manufacturer_page();
    void fill();
    void fill_time_grid();
    void fill_gas_grid();
    void update_summ_visibility();
    void update_font_preview();
    void set_colour_button(QPushButton* b, lib::color_t c);
    void add_number(QLineEdit* edit, QWidget* page, const QString& caption, bool integer, double lo,
                    double hi, double fix_lo, double fix_hi);
    // Out of range: told and brought in. True when the text was a number.
    bool correct_number(const NumberField& f, bool tell);
    bool check_pages();
    void refuse(QWidget* page, QWidget* field, const QString& text);
    void store_values(Configuration& c, TavroSystem& s);
    int program_cell(int row, bool& ok) const;
    void look_up_computer();

    app::Station& station_;
    Configuration& config_;
    TavroSystem& system_;
    std::vector<std::string> ports_;
    std::vector<NumberField> numbers_;
    int shown_type_ = 0;
    int zero_ticks_ = 0;
    bool checking_ = false;
    bool manufacturer_shown_ = false;
    lib::color_t background_ = 0, curve_ = 0, curve2_ = 0;
    int lookup_id_ = -1;
};
