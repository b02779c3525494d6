#include "app/ui/window_main.h"

#include <unistd.h>
#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <optional>
#include <ostream>

#include "app/role_start.h"
#include "app/station.h"
#include "app/ui/main_form.h"
#include "platform/stop_signals.h"

namespace app {

namespace {

constexpr const char* application_title = "Хроматограф";

// Whatever escapes an event handler is shown to the operator, and the program carries on, as
// the station must keep running through a fault in one command.
class TavroApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* e) override {
        try {
            return QApplication::notify(receiver, e);
        } catch (const std::exception& ex) {
            show(QString::fromStdString(ex.what()));
        } catch (...) {
            show(QString());
        }
        return false;
    }

private:
    static void show(const QString& text) {
        QMessageBox::critical(QApplication::activeWindow(), QString::fromUtf8(application_title),
                              text);
    }
};

bool set(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0';
}

}  // namespace

bool display_available() {
    return set("WAYLAND_DISPLAY") || set("DISPLAY") || set("QT_QPA_PLATFORM");
}

int run_window(std::string_view command_line, int& argc, char** argv, std::ostream& errors) {
    std::signal(SIGPIPE, SIG_IGN);
    TavroApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(application_title));

    std::string runtime;
    RoleStart role = start_instance(command_line, runtime, errors);
    switch (role.decision.outcome) {
        case RoleOutcome::exit_silently:
            return 0;
        case RoleOutcome::exit_slave_needs_main:
            QMessageBox::critical(nullptr, QString::fromUtf8(slave_without_main_caption),
                                  QString::fromUtf8(slave_without_main_text));
            return 0;
        case RoleOutcome::run:
            break;
    }

    try {
        Station station(station_options(command_line, role.decision, runtime, errors), errors);
        station.start();
        TTavroMainForm form(station);
        // SIGINT and SIGTERM (a session that ends, a service manager) make the orderly exit.
        std::optional<platform::StopSignals> stop;
        try {
            stop.emplace();
            auto* notifier = new QSocketNotifier(stop->fd(), QSocketNotifier::Read, &form);
            QObject::connect(notifier, &QSocketNotifier::activated, &form, [&form, notifier] {
                notifier->setEnabled(false);  // the pipe stays readable
                form.stop_requested();
            });
        } catch (const std::exception& e) {
            errors << "tavro: " << e.what() << ": сигналы остановки не обрабатываются\n";
        }
        form.show();
        QApplication::exec();
    } catch (const std::exception& e) {
        // A start that failed saves nothing, so a half-loaded configuration never overwrites
        // the stored one.
        QMessageBox::critical(nullptr, QString::fromUtf8(application_title),
                              QString::fromStdString(e.what()));
        return 1;
    }
    return 0;
}

}  // namespace app
