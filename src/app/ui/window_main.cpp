#include "app/ui/window_main.h"

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTranslator>
#include <QLocale>
#include <QFont>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <ostream>
#include <string>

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

// Qt ends the program (abort) when the display it is told to use is not there. The check
// connects as Qt would, before Qt is asked to. libxcb is loaded at run time: it is present
// wherever Qt's X platform is, and the program needs nothing else of it.
bool x_display_reachable() {
    if (!set("DISPLAY")) return false;
    void* xcb = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
    if (xcb == nullptr) return false;
    using connect_fn = void* (*)(const char*, int*);
    using has_error_fn = int (*)(void*);
    using disconnect_fn = void (*)(void*);
    const auto connect = reinterpret_cast<connect_fn>(::dlsym(xcb, "xcb_connect"));
    const auto has_error = reinterpret_cast<has_error_fn>(::dlsym(xcb, "xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<disconnect_fn>(::dlsym(xcb, "xcb_disconnect"));
    if (connect == nullptr || has_error == nullptr || disconnect == nullptr) return false;
    void* connection = connect(nullptr, nullptr);
    const bool ok = connection != nullptr && has_error(connection) == 0;
    disconnect(connection);  // also the error connection, which it leaves alone
    // libxcb stays loaded: Qt loads it again at once.
    return ok;
}

// A Wayland compositor listens on $XDG_RUNTIME_DIR/$WAYLAND_DISPLAY (or an absolute path).
bool wayland_display_reachable() {
    if (!set("WAYLAND_DISPLAY")) return false;
    std::string path = std::getenv("WAYLAND_DISPLAY");
    if (path.front() != '/') {
        if (!set("XDG_RUNTIME_DIR")) return false;
        path = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/" + path;
    }
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

bool wayland_plugin_installed() {
    const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms");
    return !platforms.entryList({"libqwayland*.so"}, QDir::Files).isEmpty();
}

// One entry of QT_QPA_PLATFORM ("xcb", "wayland-egl", "offscreen:fontengine=freetype"): the
// displays Qt connects to are checked, the others (offscreen, vnc, eglfs ...) need none.
bool platform_usable(const std::string& entry) {
    const std::string name = entry.substr(0, entry.find(':'));
    if (name == "xcb") return x_display_reachable();
    if (name.rfind("wayland", 0) == 0) return wayland_display_reachable();
    return !name.empty();
}

}  // namespace

bool load_qt_translations(QCoreApplication& application) {
    // Qt's own buttons and dialogs ("Yes", "Cancel", the file dialog) speak Russian like the
    // rest of the window, whatever the computer's language.
    auto* translator = new QTranslator(&application);
    if (translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                         QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
        return true;
    }
    delete translator;
    return false;
}

void apply_readable_font() {
    // Text follows the screen's DPI through point sizes; the smallest size a mud logger reads
    // without leaning to the screen is 9 points, whatever the desktop's default.
    QFont f = QApplication::font();
    if (f.pointSizeF() > 0 && f.pointSizeF() < 9) {
        f.setPointSizeF(9);
        QApplication::setFont(f);
    }
}

bool display_available() {
    if (set("QT_QPA_PLATFORM")) {
        // A list "wayland;xcb" is tried in turn.
        const std::string platforms = std::getenv("QT_QPA_PLATFORM");
        std::size_t at = 0;
        while (at <= platforms.size()) {
            std::size_t end = platforms.find(';', at);
            if (end == std::string::npos) end = platforms.size();
            if (platform_usable(platforms.substr(at, end - at))) return true;
            at = end + 1;
        }
        return false;
    }
    if (x_display_reachable()) return true;
    // Only a Wayland compositor is there: Qt is told to use it rather than X.
    if (wayland_display_reachable() && wayland_plugin_installed()) {
        ::setenv("QT_QPA_PLATFORM", "wayland", 1);
        return true;
    }
    return false;
}

int run_window(std::string_view command_line, int& argc, char** argv, std::ostream& errors) {
    std::signal(SIGPIPE, SIG_IGN);
    TavroApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(application_title));
    if (!load_qt_translations(application))
        errors << "tavro: переводы Qt не найдены (пакет qt6-translations-l10n): кнопки Qt "
                  "останутся на английском\n";
    apply_readable_font();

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
