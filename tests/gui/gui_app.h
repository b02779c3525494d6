#pragma once
// One application object for the window tests, made on first use, so that listing the tests
// needs no display. Without a platform chosen the tests draw offscreen.

#include <QApplication>

inline void ensure_gui_app() {
    if (QApplication::instance() != nullptr) return;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "tavro_gui_tests";
    static char* argv[] = {name, nullptr};
    // Kept to the end of the process: widgets of static fixtures may outlive main's scope.
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}
