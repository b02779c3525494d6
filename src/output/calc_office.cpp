#include "output/calc_office.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <com/sun/star/bridge/XUnoUrlResolver.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/XMultiComponentFactory.hpp>
#include <com/sun/star/lang/XSingleServiceFactory.hpp>
#include <com/sun/star/reflection/InvocationTargetException.hpp>
#include <com/sun/star/uno/Exception.hpp>
#include <com/sun/star/uno/RuntimeException.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <rtl/ustring.hxx>

namespace calc {

namespace {

namespace css = com::sun::star;
using uno::Any;
using uno::Reference;
using uno::Sequence;
using uno::UNO_QUERY;
using uno::UNO_QUERY_THROW;

std::string utf8(const rtl::OUString& s) {
    const rtl::OString o = rtl::OUStringToOString(s, RTL_TEXTENCODING_UTF8);
    return std::string(o.getStr(), static_cast<std::size_t>(o.getLength()));
}

bool executable(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The program's full path: as given when it has a '/', else the first match in PATH.
std::string find_program(const std::string& name) {
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) return executable(name) ? name : std::string();
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t at = 0;
    while (at <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', at), dirs.size());
        std::string dir = dirs.substr(at, end - at);
        if (dir.empty()) dir = ".";
        const std::string candidate = dir + "/" + name;
        if (executable(candidate)) return candidate;
        at = end + 1;
    }
    return {};
}

// This process's side of the bridge needs the office's type library (to pass its objects
// along) and the URE services that connect (resolver, connector, bridge factory): both from
// the office's own program folder. Made once per process and kept to its end, as the UNO
// runtime keeps its type cache.
std::mutex local_mutex;
Reference<css::uno::XComponentContext>* local_context = nullptr;  // never freed

Reference<css::uno::XComponentContext> local_context_for(const std::string& program_dir,
                                                          std::string& error) {
    std::lock_guard lock(local_mutex);
    if (local_context != nullptr) return *local_context;
    const std::string base = "file://" + program_dir;
    // A private bootstrap file naming the office's files, so nothing depends on the process's
    // environment or on where this program is installed.
    char ini_name[] = "/tmp/tavro-uno-XXXXXX";
    const int fd = ::mkstemp(ini_name);
    if (fd < 0) {
        error = std::string("не удалось создать временный файл: ") + std::strerror(errno);
        return {};
    }
    const std::string ini = "[Bootstrap]\nURE_INTERNAL_LIB_DIR=" + base +
                            "\nUNO_TYPES=" + base + "/types.rdb " + base +
                            "/types/offapi.rdb\nUNO_SERVICES=" + base + "/services.rdb\n";
    const bool written = ::write(fd, ini.data(), ini.size()) == static_cast<ssize_t>(ini.size());
    ::close(fd);
    try {
        if (!written) throw OfficeError("не удалось записать временный файл");
        Reference<css::uno::XComponentContext> ctx = cppu::defaultBootstrap_InitialComponentContext(
            ou_string(std::string("file://") + ini_name));
        local_context = new Reference<css::uno::XComponentContext>(ctx);
    } catch (const css::uno::Exception& e) {
        error = "среда UNO не запускается: " + utf8(e.Message);
    } catch (const std::exception& e) {
        error = e.what();
    }
    ::unlink(ini_name);
    return local_context ? *local_context : Reference<css::uno::XComponentContext>();
}

std::atomic<unsigned> office_counter{0};

}  // namespace

rtl::OUString ou_string(const std::string& s) {
    return rtl::OUString(s.data(), static_cast<sal_Int32>(s.size()), RTL_TEXTENCODING_UTF8);
}

std::string default_soffice() {
    const char* v = std::getenv("TAVRO_SOFFICE");
    return v && *v ? v : "soffice";
}

std::string file_url(const std::string& path) {
    std::string absolute = path;
    if (absolute.empty() || absolute[0] != '/') {
        std::error_code ec;
        absolute = std::filesystem::absolute(path, ec).string();
    }
    static const char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const unsigned char c : absolute) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                           c == '~' || c == '/';
        if (plain) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

// --- Dispatch ---

Sequence<Any> sequence_of(std::initializer_list<Any> values) {
    Sequence<Any> s(static_cast<sal_Int32>(values.size()));
    Any* out = s.getArray();
    for (const Any& v : values) *out++ = v;
    return s;
}

Any Dispatch::call(const char* name, std::initializer_list<Any> args) const {
    if (!invocation_.is() || office_ == nullptr)
        throw OfficeError(std::string("нет объекта LibreOffice для вызова ") + name);
    office_->call_started();
    try {
        Sequence<sal_Int16> out_index;
        Sequence<Any> out;
        Sequence<Any> params = sequence_of(args);
        Any r = invocation_->invoke(rtl::OUString::createFromAscii(name), params, out_index, out);
        office_->call_ended();
        return r;
    } catch (const css::reflection::InvocationTargetException& e) {
        office_->call_ended();
        std::string why = utf8(e.Message);
        css::uno::Exception inner;
        if (e.TargetException >>= inner) why = utf8(inner.Message);
        throw OfficeError(std::string("LibreOffice: ошибка в ") + name +
                          (why.empty() ? std::string() : ": " + why));
    } catch (const css::uno::Exception& e) {
        office_->call_ended();
        const std::string reason = office_->end_reason();
        if (!reason.empty()) throw OfficeError(reason);
        if (!office_->running())
            throw OfficeError("LibreOffice неожиданно завершился во время экспорта");
        throw OfficeError(std::string("LibreOffice: ошибка в ") + name + ": " + utf8(e.Message));
    }
}

Dispatch Dispatch::object(const char* name, std::initializer_list<Any> args) const {
    return office_->wrap(call(name, args));
}

// --- Office ---

Office::Office(OfficeOptions options) : options_(std::move(options)) {}

Office::~Office() {
    stop();
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    if (watchdog_.joinable()) watchdog_.join();
}

std::string Office::start() {
    stop();
    {
        std::lock_guard lock(mutex_);
        timed_out_ = false;
        aborted_ = false;
    }
    const std::string program = find_program(options_.soffice);
    if (program.empty()) return "программа LibreOffice \"" + options_.soffice + "\" не найдена";
    std::error_code ec;
    const std::string program_dir =
        std::filesystem::canonical(program, ec).parent_path().string();
    if (ec || !std::filesystem::exists(program_dir + "/types.rdb") ||
        !std::filesystem::exists(program_dir + "/services.rdb"))
        return "в папке программы LibreOffice \"" + program_dir +
               "\" нет библиотек UNO (types.rdb, services.rdb)";
    std::string error;
    const Reference<css::uno::XComponentContext> local = local_context_for(program_dir, error);
    if (!local.is()) return error;

    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/tavro-office-XXXXXX";
    if (::mkdtemp(templ.data()) == nullptr)
        return std::string("не удалось создать папку профиля LibreOffice: ") +
               std::strerror(errno);
    profile_ = templ;
    const std::string pipe = "tavro-office-" + std::to_string(::getpid()) + "-" +
                             std::to_string(office_counter.fetch_add(1));
    // The office binary itself when it lies beside the launcher (Debian's soffice is a script
    // that starts a splash process, which starts the office as its child): then the process we
    // end is the office, and we reap it ourselves.
    std::string binary = program;
    if (executable(program_dir + "/soffice.bin")) binary = program_dir + "/soffice.bin";
    std::vector<std::string> args = {binary,
                                     "-env:UserInstallation=" + file_url(profile_),
                                     "--headless",
                                     "--invisible",
                                     "--nologo",
                                     "--norestore",
                                     "--nodefault",
                                     "--nolockcheck",
                                     "--accept=pipe,name=" + pipe +
                                         ";urp;StarOffice.ComponentContext"};
    std::string failed = spawn(args);
    if (!failed.empty()) {
        std::filesystem::remove_all(profile_, ec);
        profile_.clear();
        return failed;
    }
    if (!watchdog_.joinable()) watchdog_ = std::thread([this] { watch(); });

    const auto give_up = std::chrono::steady_clock::now() + options_.start_limit;
    try {
        const Reference<css::lang::XMultiComponentFactory> local_smgr = local->getServiceManager();
        const Reference<css::bridge::XUnoUrlResolver> resolver(
            local_smgr->createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local),
            UNO_QUERY_THROW);
        const rtl::OUString url =
            ou_string("uno:pipe,name=" + pipe + ";urp;StarOffice.ComponentContext");
        int restarts = 0;
        for (;;) {
            try {
                context_ = resolver->resolve(url);
                break;
            } catch (const css::connection::NoConnectException&) {
            }
            int status = 0;
            if (reap(&status)) {
                // A first start with a new profile ends asking to be started again.
                const bool restart = WIFEXITED(status) && (WEXITSTATUS(status) == 79 ||
                                                           WEXITSTATUS(status) == 81);
                if (restart && restarts++ < 3) {
                    failed = spawn(args);
                    if (!failed.empty()) {
                        stop();
                        return failed;
                    }
                    continue;
                }
                stop();
                return "LibreOffice завершился, не успев принять подключение";
            }
            std::unique_lock lock(mutex_);
            if (aborted_) {
                lock.unlock();
                stop();
                return "запуск LibreOffice прерван";
            }
            if (std::chrono::steady_clock::now() > give_up) {
                lock.unlock();
                stop();
                return "LibreOffice не принял подключение за " +
                       std::to_string(options_.start_limit.count() / 1000) + " с";
            }
            // Polls the pipe; abort() wakes the wait.
            wake_.wait_for(lock, std::chrono::milliseconds(100));
        }
        const Reference<css::uno::XComponentContext> remote(context_, UNO_QUERY_THROW);
        smgr_ = remote->getServiceManager();
        const Reference<css::lang::XMultiComponentFactory> factory(smgr_, UNO_QUERY_THROW);
        invocation_factory_ =
            factory->createInstanceWithContext("com.sun.star.script.Invocation", remote);
        if (!invocation_factory_.is()) throw OfficeError("нет службы com.sun.star.script.Invocation");
    } catch (const css::uno::Exception& e) {
        const std::string why = utf8(e.Message);
        stop();
        return "нет подключения к LibreOffice: " + why;
    } catch (const OfficeError& e) {
        stop();
        return e.what();
    }
    return {};
}

bool Office::running() {
    return context_.is() && !reap();
}

Dispatch Office::service_manager() const {
    return wrap(Any(smgr_));
}

Dispatch Office::wrap(const Any& object) const {
    Dispatch d;
    d.office_ = const_cast<Office*>(this);
    if (object.getValueTypeClass() != uno::TypeClass_INTERFACE) return d;
    Reference<uno::XInterface> target;
    object >>= target;
    if (!target.is()) return d;
    const Reference<css::lang::XSingleServiceFactory> factory(invocation_factory_, UNO_QUERY);
    if (!factory.is()) throw OfficeError("нет подключения к LibreOffice");
    d.office_->call_started();
    try {
        // The office's Invocation over the object: the office looks the names up, and each
        // call crosses the bridge once. (The service is a factory whose only way in is this
        // method, which the SDK marks as deprecated.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        d.invocation_.set(factory->createInstanceWithArguments(sequence_of({object})), UNO_QUERY);
#pragma GCC diagnostic pop
        d.office_->call_ended();
    } catch (const css::uno::Exception& e) {
        d.office_->call_ended();
        const std::string reason = end_reason();
        if (!reason.empty()) throw OfficeError(reason);
        if (!d.office_->running())
            throw OfficeError("LibreOffice неожиданно завершился во время экспорта");
        throw OfficeError("LibreOffice: " + utf8(e.Message));
    }
    if (!d.invocation_.is()) throw OfficeError("LibreOffice не дал объект Invocation");
    return d;
}

std::string Office::end_reason() const {
    std::lock_guard lock(mutex_);
    if (aborted_) return "экспорт прерван, LibreOffice остановлен";
    if (timed_out_)
        return "LibreOffice не ответил за " + std::to_string(options_.call_limit.count() / 1000) +
               " с и был остановлен";
    return {};
}

void Office::set_call_limit(std::chrono::milliseconds limit) {
    std::lock_guard lock(mutex_);
    options_.call_limit = limit;
}

std::chrono::milliseconds Office::call_limit() const {
    std::lock_guard lock(mutex_);
    return options_.call_limit;
}

void Office::call_started() {
    {
        std::lock_guard lock(mutex_);
        deadline_ = std::chrono::steady_clock::now() + options_.call_limit;
        armed_ = true;
    }
    wake_.notify_all();
}

void Office::call_ended() {
    std::lock_guard lock(mutex_);
    armed_ = false;
}

void Office::watch() {
    std::unique_lock lock(mutex_);
    while (!quit_) {
        if (!armed_) {
            wake_.wait(lock);
            continue;
        }
        const auto deadline = deadline_;
        if (wake_.wait_until(lock, deadline) == std::cv_status::timeout && armed_ &&
            deadline_ == deadline && std::chrono::steady_clock::now() >= deadline) {
            // A hung office: ending it makes the bridge fail the waiting call.
            timed_out_ = true;
            armed_ = false;
            kill_group(SIGKILL);
        }
    }
}

void Office::abort() {
    {
        std::lock_guard lock(mutex_);
        aborted_ = true;
        kill_group(SIGKILL);
    }
    wake_.notify_all();
}

// Holds mutex_: pid_ is cleared under it before the process is reaped, so its number is never
// signalled after it could have been given to another process.
void Office::kill_group(int signal) {
    const pid_t p = pid_.load();
    if (p > 0) ::kill(-p, signal);
}

std::string Office::spawn(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // Its own process group (ended as a whole); it dies with the thread that started it, so a
    // killed program leaves no office behind; no signal blocked or ignored that we block for
    // our own handling (SIGTERM, SIGINT, SIGPIPE). Only async-signal-safe calls after fork.
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) return std::string("не удалось запустить LibreOffice: ") + std::strerror(errno);
    if (child == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        struct sigaction dfl{};
        dfl.sa_handler = SIG_DFL;
        for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        ::close_range(3, ~0U, 0);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    {
        std::lock_guard lock(mutex_);
        pid_ = child;
    }
    return {};
}

// Under mutex_, so that abort() never signals a number the reaped process has given up.
bool Office::reap(int* exit_status) {
    std::lock_guard lock(mutex_);
    const pid_t p = pid_.load();
    if (p <= 0) return true;
    int status = 0;
    const pid_t r = ::waitpid(p, &status, WNOHANG);
    if (exit_status) *exit_status = status;
    if (r == p || (r < 0 && errno == ECHILD)) {
        pid_ = 0;
        return true;
    }
    return false;
}

void Office::stop() {
    // The office's objects go first: their release would otherwise travel to a dead office.
    invocation_factory_.clear();
    smgr_.clear();
    context_.clear();
    pid_t p = 0;
    {
        std::lock_guard lock(mutex_);
        p = pid_.exchange(0);
        armed_ = false;
        if (p > 0) ::kill(-p, SIGKILL);
    }
    if (p > 0) {
        int status = 0;
        while (::waitpid(p, &status, 0) < 0 && errno == EINTR) {
        }
        // Children of the launcher (when the office was not started directly) are in the
        // group too; give them a moment to go before their profile is removed.
        for (int i = 0; i < 40 && ::kill(-p, 0) == 0; ++i) {
            ::kill(-p, SIGKILL);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    if (!profile_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(profile_, ec);
        profile_.clear();
    }
}

}  // namespace calc
