// What the rig outputs add to the main thread at the end of an analysis, the only tick that
// does anything for them: the WITS0 frame built and queued (a TCP client connected and reading)
// and the ANDI run copied from the view and handed to its writer, beside the same end with both
// off. An analysis of 120 s at 8 points per second on two channels, eight gases.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "chromatogram/my_graphics.h"
#include "lib/asynch_opers.h"
#include "records/andi_file.h"
#include "station/wits0.h"

namespace {

const char* const names[8] = {"метан", "этан", "пропан", "изобутан",
                              "бутан", "изопентан", "пентан", "гексан"};

std::vector<CalculatedGaz> results() {
    std::vector<CalculatedGaz> r;
    for (int g = 0; g < 8; ++g) {
        CalculatedGaz c;
        c.name = names[g];
        c.short_name = "C" + std::to_string(g + 1);
        c.concentration = 0.1 * (g + 1);
        r.push_back(c);
    }
    return r;
}

MyGraphics view() {
    MyGraphics v;
    for (int i = 0; i < 960; ++i) {
        CurvePoint p;
        p.values[0] = std::sin(i / 20.0) * 50 + 60;
        p.values[1] = std::cos(i / 25.0) * 30 + 40;
        p.seconds = i / 8;
        v.add_point(p);
    }
    for (int g = 0; g < 8; ++g) {
        GazArea m;
        m.short_name = "C" + std::to_string(g + 1);
        m.working_start = 80 + g * 100;
        m.working_end = 140 + g * 100;
        m.has_result = true;
        m.channel = g % 2;
        v.marks().push_back(m);
    }
    return v;
}

// A rig client that reads everything, on its own thread.
class Client {
public:
    explicit Client(std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        thread_ = std::thread([this] {
            char buf[65536];
            while (::recv(fd_, buf, sizeof buf, 0) > 0) {
            }
        });
    }
    ~Client() {
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }

private:
    int fd_ = -1;
    std::thread thread_;
};

void BM_AnalysisEnd(benchmark::State& state) {
    const bool on = state.range(0) != 0;
    station::Wits0Output wits;
    lib::AsynchOpers writer;
    const std::string folder =
        (std::filesystem::temp_directory_path() / "tavro-bench-andi").string();
    std::filesystem::create_directories(folder);
    std::unique_ptr<Client> client;
    if (on) {
        station::Wits0Settings s;
        s.tcp = true;
        s.tcp_port = 0;
        s.tcp_address = "127.0.0.1";
        wits.configure(s);
        while (wits.tcp_port() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        client = std::make_unique<Client>(wits.tcp_port());
    }
    const auto r = results();
    const MyGraphics v = view();
    std::vector<andi::GasResult> values(8, {0.5, 1000, 50});
    int n = 0;
    for (auto _ : state) {
        wits.send_analysis(r, 1234.5f, 1765600000);
        if (on) {
            std::vector<andi::Run> runs;
            for (int ch : andi::channels_in_use(v))
                runs.push_back(andi::make_run(v, values, ch, 8.0, 1765600000));
            const std::string path = folder + "/run" + std::to_string(n++ % 4);
            writer.post([runs = std::move(runs), path] {
                for (std::size_t i = 0; i < runs.size(); ++i)
                    andi::write_file(path + "_" + std::to_string(i) + ".cdf", runs[i]);
            });
        }
    }
    writer.stop();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_AnalysisEnd)->Arg(0)->Arg(1)->Iterations(2000)->Repetitions(5)->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
