/*
 * Runs the main window's two settings commands and brings the window's displays up to date after
 * each one is accepted. The working-settings command saves the configuration and the total-gas
 * chart layout first. It then runs the settings dialog and, on acceptance, refreshes the chart
 * style, the work-mode display, the table font, the view and the visibility of parts. The general
 * setup refuses to start while the system is running and otherwise runs the setup wizard.
 */
#include "app/ui/settings_commands.h"

#include <QMessageBox>

#include "app/station.h"
#include "app/ui/main_form.h"
#include "app/ui/settings_form.h"
#include "app/ui/summ_chart.h"
#include "app/ui/wizard_form.h"
#include "platform/serial_port_list.h"
#include "settings/configuration.h"
#include "system/tavro_system.h"

void run_working_settings(TTavroMainForm& form) {
    app::Station& station = form.station();
    // Both saves happen before the dialog opens. The dialog then works on the same configuration
    // object.
    station.config().save();
    form.summChart->save_layout();
    // The serial ports are listed once, when the dialog opens.
    TOptForm dialog(station, platform::list_serial_ports(), &form);
    if (!dialog.run_settings_dialog()) return;
    // The total-gas chart draws with the chromatogram curve's colour and width.
    form.summChart->take_curve_style();
    // These updates run only after acceptance. Cancel leaves the window as it was.
    form.ShowWorkMode();
    form.ApplyTableFont();
    form.RefreshView();
    form.UpdateVisibility();
}

void run_general_setup(TTavroMainForm& form) {
    app::Station& station = form.station();
    if (station.system().running()) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("  Внимание!"),
                        QStringLiteral("Общую настройку нельзя производить при запущенном рабочем "
                                       "цикле. Дождитесь окончания цикла работы."),
                        QMessageBox::Ok, &form);
        // The box only informs the operator: it has a single OK button, and the command ends after
        // it.
        box.exec();
        return;
    }
    TOptMasterForm wizard(station, &form);
    if (!wizard.run_setup_wizard()) return;
    form.UpdateVisibility();
    form.RefreshView();
}
