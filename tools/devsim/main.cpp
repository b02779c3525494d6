// devsim: a chromatograph on a pseudo-terminal, and optionally a separate total-gas analyzer,
// for tests and training. See --help.

#include <fcntl.h>
#include <pty.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include <memory>

#include "analyzer.h"
#include "devsim_options.h"
#include "simulator.h"
#include "station_writer.h"

namespace {

void on_signal(int) {
    devsim::stop_requested = true;
}

void make_raw(int fd) {
    termios t{};
    if (::tcgetattr(fd, &t) != 0) return;
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    ::tcsetattr(fd, TCSANOW, &t);
}

}  // namespace

int main(int argc, char** argv) {
    auto options = devsim::parse_options(argc, argv);
    if (!options) return 2;

    // A test harness that dies takes its simulator with it.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    int io = -1;
    int held_slave = -1;
    std::string path;
    if (!options->tty.empty()) {
        io = ::open(options->tty.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (io < 0) {
            std::fprintf(stderr, "devsim: cannot open %s: %s\n", options->tty.c_str(),
                         std::strerror(errno));
            return 1;
        }
        make_raw(io);
        path = options->tty;
    } else {
        int master = -1;
        char name[256] = {};
        termios raw{};
        ::cfmakeraw(&raw);
        raw.c_cflag |= CLOCAL | CREAD;
        if (::openpty(&master, &held_slave, name, &raw, nullptr) != 0) {
            std::fprintf(stderr, "devsim: no pseudo-terminal: %s\n", std::strerror(errno));
            return 1;
        }
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        ::fcntl(master, F_SETFD, FD_CLOEXEC);
        ::fcntl(held_slave, F_SETFD, FD_CLOEXEC);
        io = master;
        path = name;
    }
    // The station is ready before anyone reads the line's path.
    if (!options->station.empty() && !devsim::prepare_station(options->station, path, *options))
        return 1;
    std::printf("%s\n", path.c_str());
    // The separate total-gas analyzer's line, when one is asked for, on the second line.
    std::unique_ptr<devsim::Analyzer> analyzer;
    if (options->analyzer.endpoint != devsim::AnalyzerOptions::Endpoint::none) {
        analyzer = std::make_unique<devsim::Analyzer>(options->analyzer);
        if (!analyzer->open()) return 1;
        std::printf("%s\n", analyzer->address().c_str());
    }
    std::fflush(stdout);
    if (analyzer) analyzer->start();

    devsim::Simulator sim(*options, io, held_slave);
    const int rc = sim.serve();
    analyzer.reset();
    if (held_slave >= 0) ::close(held_slave);
    ::close(io);
    return rc;
}
