#pragma once
// The main window's settings commands: "Рабочие настройки..." (F11) and "Общие настройки..."
// (also run once on a first start), with what the window does after each is accepted.

class TTavroMainForm;

// Saves the configuration, runs the settings dialog and, when it is accepted, brings the
// window's displays up to date (the station has already handed the settings to its workers).
void run_working_settings(TTavroMainForm& form);
// Refused while an analysis runs; otherwise runs the setup wizard and, when it stored its
// choices, updates the visible parts and redraws.
void run_general_setup(TTavroMainForm& form);
