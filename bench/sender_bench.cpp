// The result sender: what a publication costs its caller, how long its runner takes from a post
// to the start of the operation, how long each road takes from send_results to the message
// arriving at a loopback peer, beside the bare transport floors (one datagram, one loopback
// connection carrying the same bytes), and how long the orderly exit takes with a peer that
// never answers or never accepts.

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "lib/asynch_opers.h"
#include "lib/cp1251.h"
#include "lib/lock.h"
#include "platform/mailslot.h"
#include "station/data_sender.h"
#include "station/result_messages.h"

namespace {

using clock_type = std::chrono::steady_clock;
namespace fs = std::filesystem;

// A loopback peer that notes when each message has arrived whole: a frame of the text road
// (the sender closes after it) or an XML document (answered with "</driver>").
class Peer {
public:
    explicit Peer(bool xml) : xml_(xml) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0)
            throw std::runtime_error("listen");
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~Peer() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    std::uint16_t port() const { return port_; }
    // Waits for the n-th message; its arrival time.
    clock_type::time_point wait(std::size_t n) {
        std::unique_lock<std::mutex> g(m_);
        cv_.wait(g, [&] { return arrivals_.size() >= n; });
        return arrivals_[n - 1];
    }
    std::size_t count() {
        std::lock_guard<std::mutex> g(m_);
        return arrivals_.size();
    }

private:
    void arrived() {
        {
            std::lock_guard<std::mutex> g(m_);
            arrivals_.push_back(clock_type::now());
        }
        cv_.notify_all();
    }
    void run() {
        std::vector<int> conns;
        std::vector<std::string> buffers;
        while (!stop_) {
            std::vector<pollfd> fds{{fd_, POLLIN, 0}};
            for (int c : conns) fds.push_back({c, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 10) <= 0) continue;
            if (fds[0].revents) {
                conns.push_back(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
                buffers.emplace_back();
            }
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (!fds[i].revents) continue;
                char buf[8192];
                const ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
                std::string& b = buffers[i - 1];
                if (n > 0) b.append(buf, static_cast<std::size_t>(n));
                if (xml_) {
                    std::size_t end;
                    while ((end = b.find("</driver>")) != std::string::npos) {
                        b.erase(0, end + 9);
                        arrived();
                        ::send(fds[i].fd, "</driver>", 9, MSG_NOSIGNAL);
                    }
                } else if (b.size() >= 4) {
                    std::uint32_t declared = 0;
                    std::memcpy(&declared, b.data(), 4);
                    if (b.size() >= 4 + declared) {
                        b.clear();
                        arrived();
                    }
                }
                if (n <= 0) {
                    ::close(fds[i].fd);
                    fds[i].fd = -1;
                }
            }
            // Only the connections polled in this round; one accepted just now comes next.
            for (std::size_t i = fds.size() - 1; i-- > 0;) {
                if (fds[i + 1].fd < 0) {
                    conns.erase(conns.begin() + static_cast<long>(i));
                    buffers.erase(buffers.begin() + static_cast<long>(i));
                }
            }
        }
        for (int c : conns) ::close(c);
    }

    bool xml_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<clock_type::time_point> arrivals_;
};

// A typical result list: 10 gases, the total and 10 relative values.
std::vector<CalculatedGaz> typical_results() {
    std::vector<CalculatedGaz> results;
    for (std::string_view name : station::exchange_gas_order) {
        CalculatedGaz r;
        r.parameter_name = std::string(name);
        r.concentration = 0.0123456789 * static_cast<double>(results.size() + 1);
        results.push_back(r);
    }
    CalculatedGaz total;
    total.parameter_name = "сумм_газ";
    total.concentration = 1.5;
    results.push_back(total);
    for (std::size_t i = 0; i < 10; ++i) {
        CalculatedGaz r = results[i];
        r.parameter_name.replace(r.parameter_name.size() - 4, 4, "_отн");
        results.push_back(r);
    }
    return results;
}

struct Station {
    Station() {
        char templ[] = "/tmp/tavro-sender-bench-XXXXXX";
        root = ::mkdtemp(templ);
        fs::create_directories(root / "mailslot" / "Registration");
        mailslot = std::make_unique<platform::MailslotServer>(
            (root / "mailslot" / "Registration" / "FixedData").string());
        sender = std::make_unique<station::DataSender>(lock);
        station::SenderSettings s;
        s.text_port = text.port();
        s.xml_port = xml.port();
        sender->set_settings(s);
        sender->set_target("127.0.0.1", 110);
        sender->set_folders(root.string() + "/", (root / "mailslot").string());
    }
    ~Station() {
        sender.reset();
        mailslot.reset();
        fs::remove_all(root);
    }
    fs::path root;
    lib::lock_object lock;
    Peer text{false};
    Peer xml{true};
    std::unique_ptr<platform::MailslotServer> mailslot;
    std::unique_ptr<station::DataSender> sender;
};

// From post() to the start of the operation on a worker that has been idle for a while (a
// result comes every few minutes, a total-gas reading every 40 ms or so).
void BM_PostToStart(benchmark::State& state) {
    lib::AsynchOpers runner;
    std::mutex m;
    std::condition_variable cv;
    bool started = false;
    clock_type::time_point t1;
    runner.post([] {});  // the worker exists before the first measurement
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(state.range(0)));
        {
            std::lock_guard<std::mutex> g(m);
            started = false;
        }
        const auto t0 = clock_type::now();
        runner.post([&] {
            const auto now = clock_type::now();
            {
                std::lock_guard<std::mutex> g(m);
                t1 = now;
                started = true;
            }
            cv.notify_all();
        });
        std::unique_lock<std::mutex> g(m);
        cv.wait(g, [&] { return started; });
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.SetLabel("idle " + std::to_string(state.range(0)) + " ms before each post");
}
BENCHMARK(BM_PostToStart)
    ->Arg(7)
    ->Arg(33)
    ->UseManualTime()
    ->Iterations(60)
    ->Unit(benchmark::kMicrosecond);

// The caller's cost: texts, XML, the mailslot datagram and the queueing.
void BM_SendResultsCall(benchmark::State& state) {
    Station st;
    const auto results = typical_results();
    for (auto _ : state) {
        st.sender->send_results(results);
        state.PauseTiming();
        while (st.mailslot->read()) {
        }
        state.ResumeTiming();
    }
    st.sender->flush();
}
BENCHMARK(BM_SendResultsCall)->Unit(benchmark::kMicrosecond);

// From send_results to the message at the peer, road by road (0 mailslot, 1 text, 2 XML).
// The worker is kept running between messages, as in a working station.
void BM_RoadLatency(benchmark::State& state) {
    Station st;
    const auto results = typical_results();
    const int road = static_cast<int>(state.range(0));
    std::size_t sent = 0;
    for (auto _ : state) {
        const auto t0 = clock_type::now();
        st.sender->send_results(results);
        ++sent;
        clock_type::time_point t1;
        if (road == 0) {
            while (!st.mailslot->read()) {
            }
            t1 = clock_type::now();
        } else {
            t1 = (road == 1 ? st.text : st.xml).wait(sent);
        }
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        // Let this message's other roads and its exchange file finish before the next one.
        st.text.wait(sent);
        st.xml.wait(sent);
        while (st.mailslot->read()) {
        }
    }
    state.SetLabel(road == 0 ? "mailslot" : road == 1 ? "text 8003" : "xml 17235");
}
BENCHMARK(BM_RoadLatency)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);

// A registration computer that takes connections and never reads nor answers (0), or whose
// listener never accepts (1): a result and the zero values are queued, then the orderly exit
// is timed. The exchange file must be there when it returns.
class Hung {
public:
    explicit Hung(bool accepts) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(fd_, accepts ? 64 : 0) != 0)
            throw std::runtime_error("listen");
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        if (accepts) return;            // the kernel completes connections; nobody reads them
        for (int i = 0; i < 16; ++i) {  // fill the queue: later SYNs get no answer
            const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            fillers_.push_back(c);
            if (::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) continue;
            pollfd p{c, POLLOUT, 0};
            if (::poll(&p, 1, 100) == 0) break;
        }
    }
    ~Hung() {
        for (int c : fillers_) ::close(c);
        ::close(fd_);
    }
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::vector<int> fillers_;
};

void BM_ExitWithHungPeer(benchmark::State& state) {
    const auto results = typical_results();
    for (auto _ : state) {
        Hung peer(state.range(0) == 0);
        char templ[] = "/tmp/tavro-exit-bench-XXXXXX";
        const fs::path root = ::mkdtemp(templ);
        lib::lock_object lock;
        station::DataSender sender(lock);
        station::SenderSettings s;
        s.text_port = s.xml_port = peer.port();
        sender.set_settings(s);
        sender.set_target("127.0.0.1", 110);
        sender.set_folders(root.string() + "/", "");
        sender.send_results(results);
        // The worker is inside the XML step (waiting for a reply, or for the connection).
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        sender.send_zero_values();
        const auto t0 = clock_type::now();
        sender.close();
        const auto t1 = clock_type::now();
        if (!fs::exists(root / "gas_out.rbn")) state.SkipWithError("no exchange file");
        fs::remove_all(root);
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.SetLabel(state.range(0) == 0 ? "peer never reads" : "peer never accepts");
}
BENCHMARK(BM_ExitWithHungPeer)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// Floor of the TCP roads: one loopback connection carrying the same frame, peer to arrival.
void BM_LoopbackFloor(benchmark::State& state) {
    Peer peer(false);
    const std::string frame = station::scrambled_frame(
        lib::utf8_to_cp1251(station::result_lines(typical_results())), "GzChrom8");
    std::size_t sent = 0;
    for (auto _ : state) {
        const auto t0 = clock_type::now();
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(peer.port());
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
        ::close(fd);
        const auto t1 = peer.wait(++sent);
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
}
BENCHMARK(BM_LoopbackFloor)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Floor of the mailslot road: one datagram of the same size, written and read.
void BM_MailslotFloor(benchmark::State& state) {
    char templ[] = "/tmp/tavro-slot-bench-XXXXXX";
    const std::string dir = ::mkdtemp(templ);
    platform::MailslotServer server(dir + "/FixedData");
    const std::string text = lib::utf8_to_cp1251(station::result_lines(typical_results()));
    for (auto _ : state) {
        platform::mailslot_write(dir + "/FixedData", text);
        while (!server.read()) {
        }
    }
    server.close();
    fs::remove_all(dir);
}
BENCHMARK(BM_MailslotFloor)->Unit(benchmark::kMicrosecond);

}  // namespace
