/*
 * Tests the setup wizard through ScriptedWizard and the main window's paths to both settings
 * dialogs. The wizard has four pages: the count on the first page sets the rows of the gas grid on
 * the second, and pages change by buttons or go_to. Accept checks the gases and returns to page
 * index 1 with the offending row current; store is called separately and writes the gases and the
 * adder flag. SettingsMenu shows the real main window and drives its modal dialogs from queued
 * timer callbacks that poll for the active modal widget.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <chrono>

#include "app/ui/main_form.h"
#include "processing/gaz_options.h"
#include "settings_test_support.h"

namespace {

class SetupWizard : public SettingsTest {
protected:
    // Writes column 1 as a choice from the list would. An entry such as "метан (C1)" is cut to the
    // name, and the part in brackets becomes the short name.
    void choose(ScriptedWizard& w, int row, const char* entry) {
        if (w.grGazes->item(row, 1) == nullptr) w.grGazes->setItem(row, 1, new QTableWidgetItem);
        w.grGazes->item(row, 1)->setText(QString::fromUtf8(entry));
    }
    // Caption prefix of every wizard error, with its leading blank.
    const QString error = " Ошибка!|";
};

}  // namespace

TEST_F(SetupWizard, StepsAndButtonsFollowThePage) {
    ScriptedWizard w(*station);
    EXPECT_EQ(w.lbStep->text(), "Шаг 1 из 4");
    EXPECT_EQ(w.HGTypeLabel->text(), "ПГ-4ДМ");
    EXPECT_EQ(w.edCount->value(), 6);
    EXPECT_FALSE(w.btnPrev->isEnabled());
    EXPECT_FALSE(w.btnOK->isEnabled());
    w.btnNext->click();
    w.btnNext->click();
    w.btnNext->click();
    EXPECT_EQ(w.lbStep->text(), "Шаг 4 из 4");
    EXPECT_FALSE(w.btnNext->isEnabled());
    EXPECT_TRUE(w.btnOK->isEnabled());
    // The display check box follows "use" in its enabled state only.
    w.chUse->setChecked(true);
    w.chShow->setChecked(true);
    w.chUse->setChecked(false);
    EXPECT_FALSE(w.chShow->isEnabled());
    EXPECT_TRUE(w.chShow->isChecked());
}

TEST_F(SetupWizard, EmptyAndRepeatedGasesAreRefusedOnPageTwo) {
    ScriptedWizard w(*station);
    // A count of 8 gives 8 rows numbered 1..8 in column 0; rows 6 and 7 are new and blank, so
    // accept fails, and the current row is 6, the first blank one.
    w.edCount->setValue(8);
    w.go_to(1);
    EXPECT_EQ(w.grGazes->rowCount(), 8);
    EXPECT_EQ(w.grGazes->item(7, 0)->text(), "8");
    w.go_to(3);
    w.accept();
    EXPECT_NE(w.result(), QDialog::Accepted);
    ASSERT_EQ(w.said.size(), 1u);
    EXPECT_EQ(w.said[0], error + "Обнаружена пустая строка в перечне регистрируемых газов");
    EXPECT_EQ(w.current_page(), 1);
    EXPECT_EQ(w.grGazes->currentRow(), 6);

    // With both rows filled, the repeated names "метан" and "этан" are refused next.
    choose(w, 6, "метан (C1)");
    EXPECT_EQ(w.grGazes->item(6, 1)->text(), "метан");  // cut to the name
    choose(w, 7, "этан (C2)");
    w.go_to(3);
    w.accept();
    ASSERT_EQ(w.said.size(), 2u);
    EXPECT_EQ(w.said[1],
              error + "Программа обнаружила повторяющиеся значения газов:\n1. метан\n2. этан\n");
    EXPECT_EQ(w.current_page(), 1);
}

TEST_F(SetupWizard, StoringKeepsWindowsAndWritesTheFileCancelChangesNothing) {
    const std::string before = file_bytes();
    {
        ScriptedWizard w(*station);
        w.edCount->setValue(4);
        w.chUse->setChecked(true);
        w.reject();
        EXPECT_EQ(file_bytes(), before);
        EXPECT_EQ(system().gases().count(), 6);
        EXPECT_FALSE(config().summ_use);
    }
    // Copied before the wizard runs. The replaced gas takes the new names but keeps the start time
    // and colour of the gas that held that row.
    const Gaz hexane = system().gases().gas(5);
    ScriptedWizard w(*station);
    w.go_to(1);
    choose(w, 5, "изогексан (C6i)");
    w.go_to(3);
    w.accept();
    ASSERT_EQ(w.result(), QDialog::Accepted);
    w.store();
    EXPECT_EQ(system().gases().gas(5).name, "изогексан");
    EXPECT_EQ(system().gases().gas(5).short_name, "C6i");
    EXPECT_FLOAT_EQ(system().gases().gas(5).start, hexane.start);
    EXPECT_EQ(system().gases().gas(5).colour, hexane.colour);
    EXPECT_NE(file_bytes(), before);

    // A count of 4 keeps the first four gases, the last being "бутан" with start 27, and the
    // file's size key becomes 4.
    ScriptedWizard fewer(*station);
    fewer.edCount->setValue(4);
    fewer.chUse->setChecked(true);
    fewer.go_to(3);
    fewer.accept();
    ASSERT_EQ(fewer.result(), QDialog::Accepted);
    fewer.store();
    ASSERT_EQ(system().gases().count(), 4);
    EXPECT_EQ(system().gases().gas(3).name, "бутан");
    EXPECT_FLOAT_EQ(system().gases().gas(3).start, 27.0f);
    EXPECT_TRUE(config().summ_use);
    EXPECT_EQ(lib::IniFile(config().settings_path).read_integer("газ", "size", 0), 4);
}

namespace {

// The main window of a new installation, shown: the wizard comes up by itself once; the
// menu's "Рабочие настройки..." opens the settings dialog, and what it stores reaches the view.
class SettingsMenu : public SettingsTest {};

// Polls for up to ten seconds, processing events 20 ms at a time, for an active modal widget of
// the given type; returns nullptr on timeout.
template <class Dialog>
Dialog* wait_for_modal() {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < give_up) {
        if (auto* d = qobject_cast<Dialog*>(QApplication::activeModalWidget())) return d;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return nullptr;
}

}  // namespace

// A fresh station is on its first start, so showing the main window brings up the wizard, which is
// rejected. The working-settings action carries F11; trigger runs that dialog modally, so the
// callback queued before it sets width 200 and clicks OK before trigger returns, and the new width
// reaches both the configuration and the view.
TEST_F(SettingsMenu, FirstStartOpensTheWizardAndF11TheSettingsDialog) {
    ASSERT_TRUE(config().first_start);
    TTavroMainForm form(*station);
    bool wizard_seen = false;
    QTimer::singleShot(0, &form, [&] {
        if (auto* w = wait_for_modal<TOptMasterForm>()) {
            wizard_seen = true;
            w->reject();
        }
    });
    form.show();
    // Up to 20 rounds of 50 ms, stopping as soon as the wizard has been seen.
    for (int i = 0; i < 20 && !wizard_seen; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(wizard_seen);

    auto* working = form.findChild<QAction*>("MenuTavroOpt");
    ASSERT_NE(working, nullptr);
    EXPECT_EQ(working->shortcut(), QKeySequence(Qt::Key_F11));
    bool stored = false;
    QTimer::singleShot(0, &form, [&] {
        if (auto* d = wait_for_modal<TOptForm>()) {
            d->edScreenWidth->setText("200");
            d->btnOK->click();
            stored = d->result() == QDialog::Accepted;
        }
    });
    working->trigger();
    EXPECT_TRUE(stored);
    EXPECT_EQ(config().screen_seconds, 200);
    EXPECT_EQ(system().view().capacity(), 200 * 8);
    form.hide();
}
