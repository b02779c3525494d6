#include "station/data_sender.h"

#include <chrono>
#include <thread>

#include "lib/atomic_file.h"
#include "lib/cp1251.h"
#include "lib/datetime.h"
#include "lib/lock.h"
#include "platform/mailslot.h"
#include "settings/configuration.h"

namespace station {

namespace {

// A reply of a peer that never says "</driver>" is not read beyond this.
constexpr std::size_t max_xml_reply = 64 * 1024;

}  // namespace

SenderSettings sender_settings_from_environment(SenderSettings base) {
    base.text_port = port_from_environment("TAVRO_REG_TEXT_PORT", base.text_port);
    base.xml_port = port_from_environment("TAVRO_REG_XML_PORT", base.xml_port);
    return base;
}

SenderIdentity SenderIdentity::from(const Configuration& config) {
    return SenderIdentity{config.device_type,
                          InstanceRole{config.slave_window_handle != 0,
                                       config.master_window_handle != 0, config.inlet_role}};
}

DataSender::DataSender(lib::lock_object& lock, AnalysisTimesSource analysis_times,
                       const lib::Clock& clock)
    : lock_(lock), analysis_times_(std::move(analysis_times)), clock_(clock) {
    xml_socket_.watch(&exit_cut_);
}

DataSender::~DataSender() {
    close();
}

void DataSender::set_identity(const SenderIdentity& identity) {
    identity_.publish(identity);
}

void DataSender::set_target(const std::string& host, std::int32_t id) {
    lib::Locker hold(lock_);
    host_ = host;
    source_id_ = id;
}

void DataSender::set_folders(const std::string& program_folder,
                             const std::string& mailslot_folder) {
    lib::Locker hold(lock_);
    program_folder_ = program_folder;
    mailslot_path_ =
        mailslot_folder.empty() ? std::string() : mailslot_folder + "/Registration/FixedData";
}

void DataSender::set_settings(const SenderSettings& settings) {
    lib::Locker hold(lock_);
    settings_ = settings;
}

InstanceRole DataSender::role() const {
    return identity_.get()->role;
}

std::string DataSender::device_title() const {
    const auto identity = identity_.get();
    return station::device_title(identity->device_type, identity->role);
}

std::string DataSender::exchange_file_path() const {
    lib::Locker hold(lock_);
    return station::exchange_file_path(program_folder_, role());
}

void DataSender::send_results(const std::vector<CalculatedGaz>& results) {
    lib::Locker hold(lock_);
    const std::string xml = results_xml(source_id_, device_title(), results, clock_.now());
    std::string text = result_lines(results);
    const AnalysisTimes times = analysis_times_ ? analysis_times_() : AnalysisTimes{};
    text += analysis_time_lines(times.start_time, times.calculation_time);
    // Sends and files still waiting carry older data: a slow peer must not hold the new
    // results back.
    network_.clear();
    files_.clear();
    send_message(text, xml);
    files_.post([this, values = exchange_values(results),
                 path = station::exchange_file_path(program_folder_, role())] {
        write_exchange_file(values, path);
    });
}

void DataSender::send_total_gas(double value) {
    lib::Locker hold(lock_);
    send_message(total_gas_value_text(value),
                 total_gas_xml(source_id_, device_title(), value, clock_.now()));
}

void DataSender::send_zero_values() {
    send_message(zero_values_text(), std::string());
}

void DataSender::send_message(const std::string& value_text, const std::string& xml_text) {
    lib::Locker hold(lock_);
    const std::string wire_text = lib::utf8_to_cp1251(value_text);
    // A slave started from a folder inside the main instance's would only repeat what the
    // main instance says.
    if (!mailslot_path_.empty() && !slave_in_slave_folder(program_folder_, role())) {
        std::string message = wire_text;
        message.push_back('\0');
        platform::mailslot_write(mailslot_path_, message);
    }
    if (host_.empty()) return;
    network_.post([this, wire_text, host = host_, settings = settings_] {
        send_scrambled_text(wire_text, host, settings);
    });
    if (!xml_text.empty()) {
        network_.post([this, wire_xml = lib::utf8_to_cp1251(xml_text), host = host_,
                       settings = settings_] { send_xml(wire_xml, host, settings); });
    }
}

void DataSender::flush() {
    files_.stop();
    network_.stop();
}

void DataSender::close() {
    std::chrono::milliseconds grace{};
    {
        lib::Locker hold(lock_);
        grace = settings_.exit_grace;
    }
    // The file first: it never waits for a peer. Then the network gets its grace; a peer that
    // neither reads nor accepts costs the exit no more than that.
    files_.stop();
    // The sockets' waits are measured on the computer's monotonic clock.
    const auto now = std::chrono::steady_clock::now();
    reply_cut_.cut_at(now);
    exit_cut_.cut_at(now + grace);
    network_.stop();
}

void DataSender::send_scrambled_text(const std::string& wire_text, const std::string& host,
                                     const SenderSettings& settings) {
    TcpConnection connection;
    connection.watch(&exit_cut_);
    if (!connection.connect(host, settings.text_port, settings.stream_timeout)) return;
    connection.send_all(scrambled_frame(wire_text, settings.scramble_key), settings.stream_timeout);
    // Closing is all that is left; the peer has what reached it, and nothing is retried.
}

void DataSender::send_xml(const std::string& wire_xml, const std::string& host,
                          const SenderSettings& settings) {
    if (host != xml_host_ || settings.xml_port != xml_port_) {
        xml_socket_.close();
        xml_host_ = host;
        xml_port_ = settings.xml_port;
    }
    // A kept connection the peer has closed in the meantime (restarted) is made again before
    // the document goes out, rather than losing this document to it.
    if (xml_socket_.is_open() && xml_socket_.peer_gone()) xml_socket_.close();
    const auto fail = [this] {
        xml_socket_.close();
        xml_host_.clear();
        xml_port_ = 0;
    };
    // A kept connection can still be closed by the peer while this document goes out (its
    // close not yet seen above). When such a connection ends before any byte of a reply, the
    // document is sent once more on a fresh one: the peer closed instead of answering it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool reused = xml_socket_.is_open();
        if (!reused && !xml_socket_.connect(host, settings.xml_port, settings.stream_timeout)) {
            fail();
            return;
        }
        const XmlReply reply = send_and_read_reply(wire_xml, settings);
        if (reply == XmlReply::answered || reply == XmlReply::no_answer) return;
        xml_socket_.close();
        if (reply != XmlReply::ended_before_reply || !reused) break;
    }
    fail();
}

DataSender::XmlReply DataSender::send_and_read_reply(const std::string& wire_xml,
                                                     const SenderSettings& settings) {
    if (!xml_socket_.send_all(wire_xml, settings.stream_timeout)) {
        return XmlReply::ended_before_reply;
    }
    // The reply is read up to "</driver>" and not interpreted. No answer within the time is
    // no error; a closed, broken or endless reply is. Nothing is lost by not waiting for it,
    // so the exit cuts this wait at once and keeps its grace for the sends behind it.
    struct WatchReplyCut {
        TcpConnection& socket;
        const CutOff& exit_cut;
        ~WatchReplyCut() { socket.watch(&exit_cut); }
    } watching{xml_socket_, exit_cut_};
    xml_socket_.watch(&reply_cut_);
    const auto deadline = clock_.steady() + settings.reply_timeout;
    std::string reply;
    char buffer[512];
    while (reply.find("</driver>") == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_.steady());
        if (left.count() <= 0) return XmlReply::no_answer;
        std::size_t got = 0;
        const auto end =
            xml_socket_.read_some(buffer, sizeof buffer, got,
                                  reply.empty() ? left : std::min(left, settings.stream_timeout));
        if (end == TcpConnection::Read::timeout) return XmlReply::no_answer;
        if (end != TcpConnection::Read::data) {
            return reply.empty() && !exit_cut_.is_set() && !reply_cut_.is_set()
                       ? XmlReply::ended_before_reply
                       : XmlReply::broken;
        }
        if (reply.size() + got > max_xml_reply) return XmlReply::broken;
        reply.append(buffer, got);
    }
    return XmlReply::answered;
}

void DataSender::write_exchange_file(const std::vector<float>& values, const std::string& path) {
    if (values.empty()) return;
    const std::string bytes = exchange_file_bytes(values);
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (lib::write_file_atomically(path, bytes)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
}

}  // namespace station
