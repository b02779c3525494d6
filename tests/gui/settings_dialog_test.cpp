/*
 * Drives the settings dialog through ScriptedOptForm, whose message boxes and nested dialogs are
 * replaced by recorded texts and preset answers, on a station whose settings file the fixture
 * writes fresh before each test. Each test opens a dialog with open(), edits its widgets directly,
 * then calls accept, reject, store or a slot. It then checks three places: the bytes or keys of
 * the settings file, the live configuration and system objects, and the "caption|text" entries the
 * form recorded in said. Messages are compared in full, so any change of wording fails a test.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <chrono>
#include <functional>

#include "app/ui/reg_computer_form.h"
#include "processing/gaz_options.h"
#include "records/journal.h"
#include "settings/ini_file.h"
#include "settings_test_support.h"
#include "summ/total_gas_part.h"

namespace {

// Fixture adding one replaceable dialog and small helpers to the station that SettingsTest builds.
class SettingsDialog : public SettingsTest {
protected:
    // Destroys any previous dialog and builds a new one from the station's current state, offered
    // two ports: the fixture's port file, which the configuration names, and a second fixed path.
    // A reference from an earlier call no longer refers to a live dialog after the next call.
    ScriptedOptForm& open() {
        form.emplace(*station, std::vector<std::string>{port, "/dev/serial/by-id/usb-other"});
        return *form;
    }
    // A cell may have no item yet, so one is created before its text is set; either way the text
    // goes through the item inside the grid, as an edit in the grid would.
    void set_cell(QTableWidget* grid, int row, int col, const QString& text) {
        if (grid->item(row, col) == nullptr) grid->setItem(row, col, new QTableWidgetItem);
        grid->item(row, col)->setText(text);
    }
    // A fresh IniFile on the configured settings path, used to read back the keys a store wrote.
    lib::IniFile ini() { return lib::IniFile(config().settings_path); }

    // Optional so open() can replace the dialog in place; as a member of the derived fixture it is
    // destroyed before SettingsTest's destructor resets the station, so a dialog never outlives
    // the station it refers to.
    std::optional<ScriptedOptForm> form;
};

}  // namespace

TEST_F(SettingsDialog, OkStoresEveryPageInOneFileAndCancelLeavesItByteForByte) {
    const std::string before = file_bytes();
    ScriptedOptForm& f = open();
    // Edits on every page, then "Отмена".
    f.rbMode[TavroSystem::mode_continuous]->setChecked(true);
    f.edScreenWidth->setText("300");
    set_cell(f.grGases, 0, 0, "метан2");
    f.spFontSize->setValue(12);
    f.chUseSumm->setChecked(true);
    f.edRegComputer->setText("reg-station");
    f.reject();
    // Cancel must neither write the file nor touch the live objects: 120 seconds and "метан" are
    // the values the station had before the edits.
    EXPECT_EQ(file_bytes(), before);
    EXPECT_EQ(config().screen_seconds, 120);
    EXPECT_EQ(system().gases().gas(0).name, "метан");

    ScriptedOptForm& g = open();
    g.cbPeriod->setEditText("150");  // checks the timed mode, as typing a period does
    EXPECT_TRUE(g.rbMode[TavroSystem::mode_timed]->isChecked());
    // Continuous mode is chosen after the period was typed, so the period 150 is still stored
    // while the saved mode is the continuous one.
    g.rbMode[TavroSystem::mode_continuous]->setChecked(true);
    g.cbDepthCounter->setCurrentIndex(4);
    g.edScreenWidth->setText("300");
    set_cell(g.grGases, 1, 0, "этан2");
    // One window time is typed with a comma and one with a point; the stored item2 holds "14,5
    // 18,5" and the live gas reads 14.5, so both separators are accepted and the comma is written.
    set_cell(g.grGases, 1, 2, "14,5");
    set_cell(g.grGases, 1, 3, "18.5");
    g.chCorrection->setChecked(true);
    g.edMinGaz->setText("0,002");
    g.cbGridH->setEditText("10");
    g.spFontSize->setValue(12);
    g.spTableFontSize->setValue(9);
    g.chUseSumm->setChecked(true);
    g.cbSummPort->setEditText("bridge.local:4001");
    g.edCoeff->setText("0,25");
    g.edRegComputer->setText("reg-station");
    g.chRemote->setChecked(false);
    g.chWitsTcp->setChecked(true);
    g.edWitsPort->setText("5101");
    g.chSaveAndi->setChecked(true);
    // Re-selects the existing fixture port, so the absent-port question of the ports test plays no
    // part in this pass.
    g.cbPort->setEditText(QString::fromStdString(port));
    set_cell(g.grTime, 6, 1, "90");
    g.accept();
    // On failure, prints the first recorded message, which says why accept refused.
    EXPECT_EQ(g.result(), QDialog::Accepted)
        << (g.said.empty() ? QString() : g.said[0]).toStdString();

    lib::IniFile file = ini();
    EXPECT_EQ(file.read_string("TavroSystem", "work_mode", ""), "02000000");
    EXPECT_EQ(file.read_integer("TavroSystem", "time_mode_period", 0), 150);
    EXPECT_EQ(file.read_integer("TavroSystem", "max_depth_counter", 0), 4);
    EXPECT_EQ(file.read_integer("режим_работы", "размер_экрана", 0), 300);
    EXPECT_EQ(file.read_integer("экран", "горизонтальная_разлиновка", 0), 10);
    EXPECT_EQ(file.read_integer("экран", "размер_шрифта", 0), 12);
    EXPECT_EQ(file.read_integer("экран", "размер_шрифта_таблицы", 0), 9);
    EXPECT_EQ(file.read_string("газ", "min_gaz_value", ""), "0,002");
    EXPECT_EQ(file.read_string("газосумматор", "use", ""), "1");
    EXPECT_EQ(file.read_string("порт", "имя_сумм", ""), "bridge.local:4001");
    EXPECT_EQ(file.read_string("основные_настройки", "reg_computer_name", ""), "reg-station");
    EXPECT_EQ(file.read_string("основные_настройки", "remote_control", ""), "0");
    EXPECT_EQ(file.read_integer("время", "время7", 0), 90);
    EXPECT_EQ(file.read_string("WITS0", "tcp", ""), "1");
    EXPECT_EQ(file.read_integer("WITS0", "tcp_port", 0), 5101);
    EXPECT_EQ(file.read_string("TavroSystem", "save_andi_files", ""), "1");
    // rfind with position 0 is a prefix test: the second gas row must begin with name, short name
    // and both window times, and anything after them is not checked.
    EXPECT_EQ(file.read_string("газ", "item2", "").rfind("этан2 C2 14,5 18,5", 0), 0u);
    EXPECT_FLOAT_EQ(system().gases().gas(1).working_start, 14.5f);
    EXPECT_EQ(system().work_mode, TavroSystem::mode_continuous);
    // The journal says what reached the link's and the peer's settings.
    bool program = false, peer = false;
    for (const std::string& line : station->journal().lines()) {
        program = program || line.find("Программа хроматографа изменена") != std::string::npos;
        peer = peer || line.find("Компьютер регистрации изменён: localhost -> reg-station") !=
                           std::string::npos;
    }
    EXPECT_TRUE(program);
    EXPECT_TRUE(peer);
}

// Each case spoils one field on top of a valid edit of the minimal gas value. store() must fail,
// record an error reading "Ошибка ввода параметра|" plus the case message, and turn the page
// control to the page holding the field. Both the file and config().min_gaz_value (still 0.0001)
// must stay untouched, so nothing is applied when any field fails.
TEST_F(SettingsDialog, InvalidInputIsRefusedOnItsPageAndNothingIsStored) {
    // what labels failure output; page is a function because the widgets exist only after open().
    struct Case {
        const char* what;
        std::function<void(ScriptedOptForm&)> spoil;
        std::function<QWidget*(ScriptedOptForm&)> page;
        const char* message;
    };
    // Wraps the fixture helper so the case lambdas, capturing by reference, can call it.
    const auto cell = [this](QTableWidget* g, int r, int c, const char* t) {
        set_cell(g, r, c, t);
    };
    const std::vector<Case> cases{
        {"screen width empty", [](ScriptedOptForm& f) { f.edScreenWidth->setText(""); },
         [](ScriptedOptForm& f) { return f.tsScreen; },
         "Значение параметра «Ширина экрана, сек» должно быть числом."},
        {"period a lone sign", [](ScriptedOptForm& f) { f.cbPeriod->setEditText("-"); },
         [](ScriptedOptForm& f) { return f.tsMode; },
         "Значение параметра «С промежутком времени в» должно быть числом."},
        {"program value beyond a byte", [&](ScriptedOptForm& f) { cell(f.grTime, 6, 1, "300"); },
         [](ScriptedOptForm& f) { return f.tsMode; },
         "Значение параметра «Длительность цикла» должно быть целым числом в интервале 0..255."},
        {"window end before start", [&](ScriptedOptForm& f) { cell(f.grGases, 2, 3, "5"); },
         [](ScriptedOptForm& f) { return f.tsGas; },
         "Время выхода газа «пропан»: начало и окончание должны быть числами, начало меньше "
         "окончания."},
        {"blank row among gases", [&](ScriptedOptForm& f) { cell(f.grGases, 2, 0, ""); },
         [](ScriptedOptForm& f) { return f.tsGas; },
         "Обнаружена пустая строка в перечне регистрируемых газов"},
        {"a gas twice",
         [&](ScriptedOptForm& f) {
             // Rows 3 and 4 repeat the names of the first two rows; the message lists the repeats
             // numbered in row order, each on its own line ending in "\n".
             cell(f.grGases, 3, 0, "метан");
             cell(f.grGases, 4, 0, "этан");
         },
         [](ScriptedOptForm& f) { return f.tsGas; },
         "Программа обнаружила повторяющиеся значения газов:\n1. метан\n2. этан\n"},
        {"no registration computer", [](ScriptedOptForm& f) { f.edRegComputer->setText("  "); },
         [](ScriptedOptForm& f) { return f.tsOther; },
         "Укажите имя или адрес компьютера регистрации."},
        {"WITS0 server on port 0",
         [](ScriptedOptForm& f) {
             f.chWitsTcp->setChecked(true);
             f.edWitsPort->setText("0");
         },
         [](ScriptedOptForm& f) { return f.tsOther; },
         "Порт TCP для WITS0 должен быть числом от 1 до 65535."},
        {"WITS0 serial road without a port",
         [](ScriptedOptForm& f) {
             f.chWitsSerial->setChecked(true);
             f.cbWitsPort->setEditText(" ");
         },
         [](ScriptedOptForm& f) { return f.tsOther; }, "Укажите последовательный порт для WITS0."},
    };
    // Taken once: every case compares with it, so a case that did write would also fail every case
    // after it.
    const std::string before = file_bytes();
    for (const Case& c : cases) {
        // A fresh dialog for each case, so no spoiled field carries into the next one.
        ScriptedOptForm& f = open();
        f.edMinGaz->setText("0,5");  // a valid edit that must not be stored either
        c.spoil(f);
        EXPECT_FALSE(f.store()) << c.what;
        ASSERT_FALSE(f.said.empty()) << c.what;
        // The last recorded message is the one checked, whatever came before it.
        EXPECT_EQ(f.said.back(), QString("Ошибка ввода параметра|") + QString::fromUtf8(c.message))
            << c.what;
        EXPECT_EQ(f.PageControl->currentWidget(), c.page(f)) << c.what;
        EXPECT_EQ(file_bytes(), before) << c.what;
        EXPECT_DOUBLE_EQ(config().min_gaz_value, 0.0001) << c.what;
    }
}

// Out-of-range values do not stop the store: a width of 0 becomes 1, the bottom of 1..86400, and a
// horizontal grid step of 1 becomes 2, with exactly one message each.
TEST_F(SettingsDialog, OutOfRangeValuesAreCorrectedWithTheirMessage) {
    ScriptedOptForm& f = open();
    f.edScreenWidth->setText("0");
    f.cbGridH->setEditText("1");
    f.cbChannels->setCurrentIndex(1);  // "max_channels" 2 for the check below
    ASSERT_TRUE(f.store());
    EXPECT_EQ(config().screen_seconds, 1);
    EXPECT_EQ(config().grid_horizontal, 2);
    // Two messages, one per corrected field; on failure all of them are printed, one per line.
    ASSERT_EQ(f.said.size(), 2u) << f.said.join("\n").toStdString();
    EXPECT_TRUE(
        f.said.contains("Ошибка ввода параметра|Значение параметра «Ширина экрана, сек» "
                        "должно быть в интервале 1..86400. Значение будет автоматически "
                        "исправлено."));

    // A gas on channel 1 keeps it when the channels go down to 1 in the same dialog.
    ScriptedOptForm& g = open();
    // Column 4 is the channel. Channel 1 is still valid after max_channels drops to 1 (index 0),
    // so the gas keeps it.
    set_cell(g.grGases, 0, 4, "1");
    g.cbChannels->setCurrentIndex(0);
    ASSERT_TRUE(g.store());
    EXPECT_EQ(system().gases().gas(0).channel, 1);
    EXPECT_EQ(config().max_channels, 1);
}

TEST_F(SettingsDialog, TironProgramChecksCorrectTheCellWithTheirMessage) {
    config().device_type = device_tiron;
    // Defaults for the new type are applied first, then one program time is overridden, so the
    // dialog opens with a value outside its range.
    config().apply_device_defaults();
    config().program_times[3] = 0;  // intensity
    ScriptedOptForm& f = open();
    ASSERT_EQ(f.grTime->rowCount(), 4);
    EXPECT_EQ(f.grTime->item(2, 1)->text(), "1");
    EXPECT_FALSE(f.gbTiron->isHidden());

    struct Case {
        int row;
        const char* typed;
        const char* message;
        const char* fixed;
    };
    const Case cases[] = {
        {2, "70",
         "Значение параметра должно быть в интервале 1..63. Значение будет автоматически "
         "исправлено.",
         "63"},
        {3, "60",
         "Длительность цикла должна быть больше времени окончания нагрева! Значение будет "
         "автоматически исправлено.",
         "120"},
        {1, "130",
         "Время окончания нагрева должно быть меньше длительности цикла! Значение будет "
         "автоматически исправлено.",
         "60"},
        {0, "65",
         "Время начала нагрева должно быть меньше времени окончания нагрева! Значение "
         "будет автоматически исправлено.",
         "18"},
    };
    // Cases depend on their order. Row 2: 70 → 63. Row 3: 60 → 120, since the cycle must exceed
    // the heating end. Row 1: 130 → 60, since the heating end must stay below the cycle. Row 0: 65
    // → 18. Each commit is checked at once and the corrected text is written back into the cell.
    for (const Case& c : cases) {
        // Cleared per case so exactly one message per commit is counted.
        f.said.clear();
        f.grTime->item(c.row, 1)->setText(c.typed);  // committed as the editor would
        ASSERT_EQ(f.said.size(), 1u) << c.row;
        EXPECT_EQ(f.said[0], QString("Ошибка ввода параметра|") + QString::fromUtf8(c.message));
        EXPECT_EQ(f.grTime->item(c.row, 1)->text(), c.fixed);
    }
    // Rows 0..3 are stored into program_times[1..4] as 18, 60, 63 and 120.
    ASSERT_TRUE(f.store());
    EXPECT_EQ(config().program_times[1], 18);
    EXPECT_EQ(config().program_times[2], 60);
    EXPECT_EQ(config().program_times[3], 63);
    EXPECT_EQ(config().program_times[4], 120);
}

// A typed path missing from the list raises a question. "No" refuses the store, keeps the old port
// and turns to the page of the port field; "Yes" stores the path.
TEST_F(SettingsDialog, PortsComeFromTheListAnAbsentOneIsKeptOnlyWhenConfirmed) {
    ScriptedOptForm& f = open();
    ASSERT_EQ(f.cbPort->count(), 2);
    EXPECT_EQ(f.cbPort->currentText().toStdString(), port);
    // A port that is not (or no longer) on the computer: the operator decides.
    const std::string gone = folder() + "ttyUSB-gone";
    // A path inside the test folder that is never created; the fixture creates only ttyUSB-test.
    f.cbPort->setEditText(QString::fromStdString(gone));
    f.answer = false;
    EXPECT_FALSE(f.store());
    ASSERT_FALSE(f.said.empty());
    // Questions are recorded with a leading "?", and their caption starts with blanks.
    EXPECT_TRUE(f.said.back().startsWith("?  Внимание!|Порт хроматографа «"));
    EXPECT_EQ(config().port_name, port);
    EXPECT_EQ(f.PageControl->currentWidget(), f.tsOther);
    f.answer = true;
    // The same dialog is stored again; only the answer changed.
    EXPECT_TRUE(f.store());
    EXPECT_EQ(config().port_name, gone);

    // Opened while the configured adapter is unplugged: its name stays in the field.
    ScriptedOptForm& g = open();
    // The stored name is shown even though it is not among the two offered ports.
    EXPECT_EQ(g.cbPort->currentText().toStdString(), gone);
}

// The threshold button applies the threshold dialog's outcome to the configuration at once, so
// cancelling the settings dialog afterwards neither undoes it nor writes the file. With the adder
// unchecked, the internal source is disabled; with it checked, the internal source is enabled, and
// accepting it sets the type to false with the value 0.25.
TEST_F(SettingsDialog, ThresholdActsAtOnceAndSurvivesCancel) {
    const std::string before = file_bytes();
    ScriptedOptForm& f = open();
    f.chUseSumm->setChecked(false);
    f.threshold = [](TPorogForm& p) {
        // The default 0.05 is shown with a comma and three decimals.
        EXPECT_EQ(p.edPorog->text(), "0,050");
        p.edPorog->setText("0,25");
        p.reject();
        return false;
    };
    f.threshold_clicked();
    EXPECT_FALSE(f.threshold_internal_enabled);
    EXPECT_TRUE(config().porog_po_summe_type);  // set before the threshold dialog ran
    EXPECT_DOUBLE_EQ(config().porog_po_summe_value, 0.05);
    f.reject();
    EXPECT_TRUE(config().porog_po_summe_type);
    // The threshold lives only in the configuration until a settings store, so the cancelled
    // dialog leaves the file byte for byte.
    EXPECT_EQ(file_bytes(), before);

    ScriptedOptForm& g = open();
    g.chUseSumm->setChecked(true);
    g.threshold = [](TPorogForm& p) {
        p.rbInternal->setChecked(true);
        p.edPorog->setText("0,25");
        p.accept();
        return p.result() == QDialog::Accepted;
    };
    g.threshold_clicked();
    EXPECT_TRUE(g.threshold_internal_enabled);
    EXPECT_FALSE(config().porog_po_summe_type);
    EXPECT_DOUBLE_EQ(config().porog_po_summe_value, 0.25);
    // A new threshold form reads the configuration directly and shows 0.25 as "0,250".
    TPorogForm again(config(), true);
    EXPECT_EQ(again.edPorog->text(), "0,250");
}

// The manufacturer tab stays hidden until gesture(true), which also sets manufacturer_mode;
// gesture(false) clears the mode. The device-type group appears only after device_type_gesture.
TEST_F(SettingsDialog, ManufacturerGesturesAndTheDeviceTypeSelector) {
    ScriptedOptForm& f = open();
    const int page = f.PageControl->indexOf(f.tsManufacturer);
    EXPECT_FALSE(f.PageControl->isTabVisible(page));
    f.manufacturer_gesture(true);
    EXPECT_TRUE(f.PageControl->isTabVisible(page));
    EXPECT_TRUE(config().manufacturer_mode);
    f.manufacturer_gesture(false);
    EXPECT_FALSE(config().manufacturer_mode);
    // isVisibleTo(&f) judges visibility relative to the dialog, which is never shown here, so
    // plain isVisible would be false in every case.
    EXPECT_FALSE(f.gbDeviceType->isVisibleTo(&f));
    f.device_type_gesture();
    EXPECT_TRUE(f.gbDeviceType->isVisibleTo(&f));

    // The type changes at once (nothing runs), with its defaults, and the grid follows.
    f.change_device_type(device_velor);
    EXPECT_EQ(config().device_type, device_velor);
    EXPECT_EQ(config().baud_rate, 115200);
    EXPECT_EQ(f.grTime->rowCount(), 8);
    // The label carries a trailing blank and is compared exactly.
    EXPECT_EQ(f.grTime->item(7, 0)->text(), "Температура колонки ");
    EXPECT_EQ(f.lblDeviceType->text(), "Велор");
    bool journaled = false;
    for (const std::string& line : station->journal().lines())
        journaled = journaled ||
                    line.find("Тип хроматографа изменён: ПГ-4ДМ -> Велор") != std::string::npos;
    EXPECT_TRUE(journaled);
}

// The checkbox is checked, and with this device type the coefficient field is hidden and the range
// field shown. A click disables the button and turns on zero mode in the link's adder. After
// zero_setting_ticks steps the button shows one dot per step; one more step ends zero mode,
// enables the button, shows the new shift and restores the caption.
TEST_F(SettingsDialog, ZeroSettingOfTheBuiltInAnalyzer) {
    config().device_type = device_tiron;
    ScriptedOptForm& f = open();
    f.chUseSumm->setChecked(true);
    EXPECT_TRUE(f.edCoeff->isHidden());
    EXPECT_FALSE(f.edRange->isHidden());
    f.zero_setting_clicked();
    EXPECT_FALSE(f.btnZero->isEnabled());
    EXPECT_TRUE(system().link().summ().zero_setting());
    // A reading of 1 V moves the shift to -1.
    {
        std::int32_t presence = 0;
        // The frame is fed under the system lock; no reader runs (start_reader is false), so this
        // is the only reading during zero setting.
        lib::Locker hold(system().lock());
        system().link().summ().total_gas_frame(5, 8191 / 10.0, presence);
    }
    for (int i = 0; i < TOptForm::zero_setting_ticks; ++i) f.zero_setting_step();
    EXPECT_EQ(f.btnZero->text(), QString(TOptForm::zero_setting_ticks, '.'));
    // The step past zero_setting_ticks is the one that finishes.
    f.zero_setting_step();
    EXPECT_FALSE(system().link().summ().zero_setting());
    EXPECT_TRUE(f.btnZero->isEnabled());
    EXPECT_EQ(f.edNull->text(), "-1,000");
    EXPECT_EQ(f.btnZero->text(), "Автоматическая установка сдвига нуля");
}

// The name comes from three sources. An empty optional from the list dialog means cancel and keeps
// the typed text; a chosen name replaces it, and the default button sets "localhost" and starts a
// lookup.
TEST_F(SettingsDialog, RegistrationComputerFromTheDefaultTheListOrTyped) {
    ScriptedOptForm& f = open();
    f.edRegComputer->setText("typed-host");
    f.computer.reset();  // the list dialog cancelled: the edit keeps its text
    f.choose_computer_clicked();
    EXPECT_EQ(f.edRegComputer->text(), "typed-host");
    f.computer = "station-2.local";
    f.choose_computer_clicked();
    EXPECT_EQ(f.edRegComputer->text(), "station-2.local");
    f.btnRegDefault->click();
    EXPECT_EQ(f.edRegComputer->text(), "localhost");
    // The name is looked up without holding the dialog: the answer arrives as an event.
    EXPECT_TRUE(f.lblRegStatus->text().startsWith("Поиск компьютера «localhost»"));
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Events are processed up to 50 ms at a time until an address shows; the deadline keeps a
    // lookup that never answers from hanging the test. Either loopback form is accepted.
    while (!f.lblRegStatus->text().startsWith("Адрес: ") &&
           std::chrono::steady_clock::now() < give_up)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(f.lblRegStatus->text() == "Адрес: 127.0.0.1" ||
                f.lblRegStatus->text() == "Адрес: ::1")
        << f.lblRegStatus->text().toStdString();

    // The list dialog: names with a leading blank; a double click confirms without the blank;
    // OK with nothing selected confirms nothing.
    std::vector<std::string> hosts{"station-2.local"};
    // The list is filled from the provider function, which captures hosts by reference, so the
    // later push_back is seen. Two refreshes still give two rows, so a refresh replaces the rows
    // instead of appending to them.
    TNetCompForm list(nullptr, [&] { return hosts; });
    hosts.push_back("reg-pc.local");
    list.refresh();
    list.refresh();
    ASSERT_EQ(list.ListView1->count(), 2);
    EXPECT_EQ(list.ListView1->item(1)->text(), " reg-pc.local");
    std::string chosen = "unchanged";
    // choose_computer runs its own loop, so the click is queued with a zero timer to fire inside
    // it; OK with no selection returns false and leaves chosen as it was.
    QTimer::singleShot(0, &list, [&] { list.btnOK->click(); });
    EXPECT_FALSE(list.choose_computer(chosen));
    EXPECT_EQ(chosen, "unchanged");
    // Selecting the row and emitting the double-click confirms; the leading blank is stripped from
    // the result.
    QTimer::singleShot(0, &list, [&] {
        list.ListView1->item(1)->setSelected(true);
        emit list.ListView1->itemDoubleClicked(list.ListView1->item(1));
    });
    EXPECT_TRUE(list.choose_computer(chosen));
    EXPECT_EQ(chosen, "reg-pc.local");
}
