#pragma once
// Hands every finished analysis and every total-gas reading to the registration software over
// up to four roads: a text in its mailslot, the same text scrambled on TCP (one connection per
// message), an XML document on a kept TCP connection, and the binary exchange file beside the
// program. Only the mailslot write (which never waits) happens in the caller's thread; the
// network and the file run one after another on the sender's own worker, so neither the cycle
// nor the total-gas reader ever waits for a peer.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "lib/asynch_opers.h"
#include "lib/clock.h"
#include "lib/published.h"
#include "processing/calculated_gaz.h"
#include "station/result_messages.h"
#include "station/tcp_client.h"

class Configuration;
namespace lib {
class lock_object;
}

namespace station {

// Where the peer listens and how long each network step may take.
struct SenderSettings {
    std::uint16_t text_port = default_text_port;
    std::uint16_t xml_port = default_xml_port;
    std::string scramble_key{default_scramble_key};
    std::chrono::milliseconds stream_timeout{500};  // connect, write
    std::chrono::milliseconds reply_timeout{5000};  // the XML reply, as a whole
    // At the orderly exit the network steps still in hand get this long, then are abandoned;
    // the exchange file does not wait for them.
    std::chrono::milliseconds exit_grace{700};
};

// What the messages say about the sender: the device type and the instance role (the title,
// the exchange file's place, whether the mailslot copy goes out). The main thread publishes it
// at start and whenever the role or the device type changes; senders on any thread read the
// published copy, never the configuration.
struct SenderIdentity {
    std::int32_t device_type = 0;
    InstanceRole role;

    static SenderIdentity from(const Configuration& config);
};

// Ports from TAVRO_REG_TEXT_PORT and TAVRO_REG_XML_PORT when they hold a port number (tests
// and stations whose peer listens elsewhere); the defaults otherwise.
SenderSettings sender_settings_from_environment(SenderSettings base = {});

class DataSender {
public:
    // Start and calculation time of the analysis whose results go out; read under the lock.
    struct AnalysisTimes {
        double start_time = 0;
        double calculation_time = 0;
    };

    using AnalysisTimesSource = std::function<AnalysisTimes()>;

    // The controller's data lock (taken for every delivery step; not owned), the start and
    // calculation times of the analysis whose results go out (read under that lock; none: 0),
    // and the clock the messages are dated by.
    explicit DataSender(lib::lock_object& lock, AnalysisTimesSource analysis_times = {},
                        const lib::Clock& clock = lib::system_clock());
    // close().
    ~DataSender();
    DataSender(const DataSender&) = delete;
    DataSender& operator=(const DataSender&) = delete;

    // Registration host (empty: no TCP roads) and source id; any thread.
    void set_target(const std::string& host, std::int32_t id);
    // The program folder (trailing '/'), where the exchange file goes; the mailslot folder,
    // holding the peer's "Registration/FixedData" (empty: no mailslot road).
    void set_folders(const std::string& program_folder, const std::string& mailslot_folder);
    void set_settings(const SenderSettings& settings);
    // Main thread: the device type and role the next messages are built with.
    void set_identity(const SenderIdentity& identity);

    // The listener of the calculation's notification (main thread).
    void send_results(const std::vector<CalculatedGaz>& results);
    // Each total-gas reading (the reader's thread or the main thread).
    void send_total_gas(double value);
    // Once at exit, after the operator confirmed it: zeros to the mailslot and port 8003.
    void send_zero_values();
    // The common delivery step, under the data lock: the mailslot copy now, the TCP sends
    // queued (the XML one only when the text is not empty).
    void send_message(const std::string& value_text, const std::string& xml_text);

    std::string device_title() const;
    InstanceRole role() const;
    std::string exchange_file_path() const;

    // Waits until every queued operation has run, however long the network takes (tests and
    // benchmarks).
    void flush();
    // The orderly exit: the exchange file is written, a wait for an XML reply ends at once, the
    // network steps still queued or running (the zero values) get the exit grace, then whatever
    // still waits for a peer is abandoned and the workers end. Sends after it still reach the mailslot and the file; the
    // TCP roads stay cut off.
    void close();

private:
    // Worker-thread operations.
    void send_scrambled_text(const std::string& wire_text, const std::string& host,
                             const SenderSettings& settings);
    void send_xml(const std::string& wire_xml, const std::string& host,
                  const SenderSettings& settings);
    void write_exchange_file(const std::vector<float>& values, const std::string& path);
    enum class XmlReply { answered, no_answer, ended_before_reply, broken };
    XmlReply send_and_read_reply(const std::string& wire_xml, const SenderSettings& settings);

    lib::lock_object& lock_;
    const AnalysisTimesSource analysis_times_;
    const lib::Clock& clock_;
    // Published by the main thread, read by whichever thread sends.
    lib::Published<SenderIdentity> identity_;
    // Guarded by lock_.
    std::string host_;
    std::int32_t source_id_ = 0;
    std::string program_folder_;
    std::string mailslot_path_;
    SenderSettings settings_;
    // The kept XML connection and the host it was made to: only the worker touches them.
    TcpConnection xml_socket_;
    std::string xml_host_;
    std::uint16_t xml_port_ = 0;
    // Set by close(): the end of the waits of both TCP roads, and of the wait for an XML reply
    // (watched instead of exit_cut_ during that wait; always the nearer of the two).
    CutOff exit_cut_;
    CutOff reply_cut_;
    // Last members: destroyed first, so their drains run while everything above still exists.
    // The network sends, one after another in posting order.
    lib::AsynchOpers network_;
    // The exchange file on its own worker, so it is never queued behind a peer that does not
    // read or does not accept.
    lib::AsynchOpers files_;
};

}  // namespace station
