#pragma once
// Results to the rig's data systems over WITS level 0: every finished analysis as record 12
// (chromatograph cycle data, whole ppm per gas) and the total gas as item 0140, on a serial
// port and to any number of TCP clients. A frame is "&&", one line per item (four digits of
// record and item, then the value), "!!", every line ended by CR LF; receivers skip bytes
// before "&&" and drop a frame with a second "&&" inside, so only whole frames are written.
//
// The roads run on one worker thread: the main thread and the total-gas reader only queue
// frames, so a client that stops reading or a port that vanishes never holds up an analysis.
// Each road keeps a bounded queue; when it is full the oldest frame goes and is counted.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "processing/calculated_gaz.h"

namespace station {

struct Wits0Item {
    int code = 0;  // record × 100 + item: 1212
    std::string value;
};

// The whole frame for the items, in their order.
std::string wits0_frame(const std::vector<Wits0Item>& items);
// "&&", "0111-9999", "!!": sent after a quiet spell so receivers know the line is alive.
std::string wits0_keep_alive();

// Which item carries which gas: "метан=1212;этан=1213;...". A key is a gas name or a short
// name (letters compared without case); a gas that is in no entry is not sent.
inline constexpr const char* wits0_default_items =
    "метан=1212;этан=1213;пропан=1214;изобутан=1215;бутан=1216;изопентан=1217;"
    "пентан=1218;неопентан=1219;изогексан=1220;гексан=1221;CO2=1222;ацетилен=1223";
using Wits0ItemTable = std::vector<std::pair<std::string, int>>;
// Entries that are not "name=code" with a four-digit code are skipped.
Wits0ItemTable parse_wits0_items(const std::string& text);

// Record 12 of one analysis: its gases as whole ppm (percent × 10 000), then the sample depth
// (1208, metres) when known (> 0) and the date and time of the sample (1210 YYMMDD, 1211
// HHMMSS, local time).
std::vector<Wits0Item> wits0_record12(const std::vector<CalculatedGaz>& results, float depth,
                                      std::int64_t unix_time, const Wits0ItemTable& table);

struct Wits0Settings {
    bool tcp = false;
    std::uint16_t tcp_port = 5000;
    std::string tcp_address = "0.0.0.0";  // tests listen on loopback
    bool serial = false;
    std::string serial_port;
    int serial_speed = 9600;  // 8N1
    std::string items = wits0_default_items;
    std::chrono::milliseconds keep_alive{30000};
    std::size_t queue_frames = 64;  // per road
    std::chrono::milliseconds total_gas_period{1000};

    friend bool operator==(const Wits0Settings&, const Wits0Settings&) = default;
};

// TAVRO_WITS_PORT=N switches the TCP server on at port N (tests and scripts).
Wits0Settings wits0_settings_from_environment(Wits0Settings base);

class Wits0Output {
public:
    // `report` receives the roads' troubles as Russian texts for the journal, on the worker
    // thread: hand them to the main thread.
    explicit Wits0Output(std::function<void(std::string)> report = {});
    ~Wits0Output();
    Wits0Output(const Wits0Output&) = delete;
    Wits0Output& operator=(const Wits0Output&) = delete;

    // Main thread: the roads as they should be. With neither road on the worker ends; a change
    // reopens what changed.
    void configure(const Wits0Settings& settings);

    // Main thread, at the end of each analysis.
    void send_analysis(const std::vector<CalculatedGaz>& results, float depth,
                       std::int64_t unix_time);
    // Any thread, at every reading: the latest value goes out once per period.
    void send_total_gas(double percent);

    // The TCP port actually listened on (a port of 0 asks the system for one); 0 when none.
    std::uint16_t tcp_port() const { return bound_port_.load(); }
    // Frames dropped from full queues since the start, all roads together.
    std::uint64_t dropped_frames() const { return dropped_.load(); }
    // Clients connected now.
    int clients() const { return clients_.load(); }

    void stop();

private:
    struct Worker;
    void queue_frame(std::string frame);

    std::function<void(std::string)> report_;
    std::mutex mutex_;  // settings_, table_, worker_
    Wits0Settings settings_;
    Wits0ItemTable table_;
    std::unique_ptr<Worker> worker_;
    std::atomic<std::uint16_t> bound_port_{0};
    std::atomic<std::uint64_t> dropped_{0};
    std::atomic<int> clients_{0};
};

}  // namespace station
