// The registration software stand-in against the program's own sender, station client and
// remote control: the same key, the same frames, every road, hostile station answers, commands,
// and regpeer stopping by itself.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lib/lock.h"
#include "lib/numstr.h"
#include "station/data_sender.h"
#include "station/remote_control.h"
#include "station/station_client.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Reads the whole file as bytes; a file that does not exist yet gives an empty string.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// How a text stands inside regpeer's JSON lines.
std::string json_text(const std::string& text) {
    // Escapes carriage return, line feed and double quote as regpeer writes them, passing all
    // other bytes unchanged, so "a=1\r\n" becomes a=1\r\n with literal backslashes.
    std::string out;
    for (char c : text) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '"')
            out += "\\\"";
        else
            out.push_back(c);
    }
    return out;
}

// Same parse as in the station test: -1 when the key is absent, so a road switched off reads as
// -1.
int json_int(const std::string& line, const std::string& key) {
    const auto at = line.find("\"" + key + "\":");
    if (at == std::string::npos) return -1;
    return std::atoi(line.c_str() + at + key.size() + 3);
}

// Builds a result with only its parameter name and concentration set; the other fields keep their
// defaults.
CalculatedGaz record(const std::string& parameter, double value) {
    CalculatedGaz r;
    r.parameter_name = parameter;
    r.concentration = value;
    return r;
}

// Runs one regpeer at a time under a temporary root, tracked by pid_, with its mailslots in a
// folder of their own.
class Regpeer : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tavro-regpeer-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        mailslots_ = root_ + "/mailslots";
        fs::create_directories(mailslots_);
        // The comma separator makes the sender format numbers as regpeer's expectations show, such
        // as 0,0123457.
        lib::set_decimal_separator(',');
    }
    void TearDown() override {
        // Resets the separator set in SetUp so later tests see the default.
        lib::set_decimal_separator('\0');
        // wait_exit sets pid_ to -1 after reaping, so a regpeer that ended by itself is not
        // signalled again.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // Starts regpeer with its log in a file and waits for its ready line.
    bool start(std::vector<std::string> args, bool wait_ready = true) {
        // Each start gets a fresh numbered log, so a restart inside a loop never reads the
        // previous run's ready line.
        log_ = root_ + "/regpeer" + std::to_string(++runs_) + ".log";
        pid_ = ::fork();
        // The child points regpeer at the test's mailslot folder and sends its standard output to
        // the log; exit code 127 reports a failed execv.
        if (pid_ == 0) {
            ::setenv("TAVRO_MAILSLOT_DIR", mailslots_.c_str(), 1);
            const int o = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(o, 1);
            const std::string path = std::string(TAVRO_BIN_DIR) + "/regpeer";
            std::vector<char*> argv{const_cast<char*>(path.c_str())};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(path.c_str(), argv.data());
            ::_exit(127);
        }
        // Without waiting for the ready line the ports stay as they were; this suits runs with
        // every port off.
        if (!wait_ready) return true;
        if (!wait_for_log("\"event\":\"ready\"")) return false;
        // The ready line is the log's first line; a road switched off leaves its port at -1, as
        // the first test checks for the station port.
        const std::string ready = log().substr(0, log().find('\n'));
        text_port_ = json_int(ready, "text_port");
        xml_port_ = json_int(ready, "xml_port");
        station_port_ = json_int(ready, "station_port");
        return true;
    }
    std::string log() const { return read_file(log_); }
    // Counts occurrences by restarting the search one byte after each match, polling every 10 ms
    // for up to 20 s.
    bool wait_for_log(const std::string& fragment, int times = 1) {
        const auto give_up = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < give_up) {
            const std::string text = log();
            int found = 0;
            for (auto at = text.find(fragment); at != std::string::npos;
                 at = text.find(fragment, at + 1))
                ++found;
            if (found >= times) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    // Waits for regpeer to end by itself; its exit status, or -1 when it does not.
    int wait_exit() {
        const auto give_up = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < give_up) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                // The process is reaped here, so TearDown must not kill or wait for it again.
                pid_ = -1;
                // A normal exit gives its code, a signal gives 128 plus its number, so SIGKILL
                // gives 137.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }

    std::string root_, mailslots_, log_;
    pid_t pid_ = -1;
    int runs_ = 0;
    // Stay -1 until a ready line has been parsed.
    int text_port_ = -1, xml_port_ = -1, station_port_ = -1;
};

}  // namespace

// Sends results, a total-gas value and zero values through the program's own sender; the inner
// scope destroys the sender before the log is checked.
TEST_F(Regpeer, ReceivesEveryRoadOfTheSender) {
    ASSERT_TRUE(start({"--text-port", "0", "--xml-port", "0", "--station-port", "off"}));
    ASSERT_GT(text_port_, 0);
    ASSERT_GT(xml_port_, 0);
    EXPECT_EQ(station_port_, -1);

    lib::lock_object lock;
    {
        // These two times appear in the result text as время_запуска=45000,5 and
        // время_расчета=45000,75.
        station::DataSender sender(lock, [] {
            return station::DataSender::AnalysisTimes{45000.5, 45000.75};
        });
        station::SenderSettings s;
        s.text_port = static_cast<std::uint16_t>(text_port_);
        s.xml_port = static_cast<std::uint16_t>(xml_port_);
        sender.set_settings(s);
        sender.set_target("127.0.0.1", 110);
        sender.set_folders(root_ + "/", mailslots_);
        // Concentrations are expected with seven decimals: 0.0123456789 becomes 0,0123457 and -0.5
        // becomes -0,5000000.
        sender.send_results({record("метан_абс", 0.0123456789), record("этан_абс", -0.5)});
        sender.flush();
        sender.send_total_gas(1.5);
        sender.flush();
        sender.send_zero_values();
    }
    const std::string values = json_text(
        "метан_абс=0,0123457\r\nэтан_абс=-0,5000000\r\nвремя_запуска=45000,5\r\n"
        "время_расчета=45000,75\r\n");
    // Three text messages are expected: the results, the total gas and the zero values.
    ASSERT_TRUE(wait_for_log("{\"road\":\"text\"", 3));
    const std::string text = log();
    EXPECT_NE(text.find("\"road\":\"mailslot\",\"bytes\":90,\"zero_terminated\":true,\"text\":\"" +
                        values + "\""),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"valid\":true,\"text\":\"" + values + "\""), std::string::npos);
    EXPECT_NE(text.find("\"valid\":true,\"text\":\"сумм_газ2=1,5000000\""), std::string::npos);
    EXPECT_NE(
        text.find("\"valid\":true,\"text\":\"" + json_text(station::zero_values_text()) + "\""),
        std::string::npos);
    // The expected channel values are the concentrations times one million with the fraction
    // dropped: 0.0123456789 gives 12345 and -0.5 gives -500000.
    EXPECT_NE(text.find("<value>12345</value><status>1</status></channel><channel><number>2"
                        "</number><value>-500000</value>"),
              std::string::npos);
    // The total-gas document is expected with id 111, while the target was set to 110.
    EXPECT_NE(text.find("<id>111</id><name>Хроматограф ПГ-4ДМ Сумм газ</name>"), std::string::npos);
    // Two documents over one kept connection, none at exit.
    EXPECT_EQ(json_int(text.substr(text.find("{\"road\":\"xml\"")), "connection"),
              json_int(text.substr(text.rfind("{\"road\":\"xml\"")), "connection"));
    // Exactly two XML documents are expected, for the results and the total gas; the zero values
    // add none.
    std::size_t xml_docs = 0;
    for (auto at = text.find("{\"road\":\"xml\""); at != std::string::npos;
         at = text.find("{\"road\":\"xml\"", at + 1))
        ++xml_docs;
    EXPECT_EQ(xml_docs, 2u);
    // The 44-byte file is written into the folder given to set_folders.
    EXPECT_EQ(read_file(root_ + "/gas_out.rbn").size(), 44u);
}

// For each hostile answer mode the station client must return the served value or 0; the value is
// served as СУММ_ГАЗ3 but queried as сумм_газ3, and "none" still expects 2.5.
TEST_F(Regpeer, ServesStationValuesAndHostileAnswers) {
    struct Case {
        const char* hostile;
        double value;
    } cases[] = {
        {"none", 2.5},    {"len0", 0},           {"len10000", 2.5},    {"len10001", 0},
        {"len-max", 0},   {"short-silent", 2.5}, {"short-close", 2.5}, {"no-zero", 0},
        {"long-name", 0}, {"silent", 0},         {"close", 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(
            start({"--no-mailslot", "--text-port", "off", "--xml-port", "off", "--station-port",
                   "0", "--value", "метан=1", "--value", "СУММ_ГАЗ3=2,5", "--hostile", c.hostile}));
        station::StationExchange exchange(static_cast<std::uint16_t>(station_port_));
        // Short timeouts keep the silent and short answer cases brief.
        exchange.set_timeouts(200ms, 400ms);
        EXPECT_EQ(exchange.query("127.0.0.1", "сумм_газ3").value, c.value) << c.hostile;
        EXPECT_TRUE(wait_for_log("\"request\":\"0100000000\"")) << c.hostile;
        ::kill(pid_, SIGTERM);
        // Each run must end with status 0 on SIGTERM and log its stop reason before the next case
        // restarts regpeer.
        EXPECT_EQ(wait_exit(), 0) << c.hostile;
        EXPECT_NE(log().find("\"event\":\"stop\",\"reason\":\"signal\""), std::string::npos);
    }
}

// The file is rewritten between two queries on one exchange; the second value uses a dot and a
// CRLF line end and must still read as 7.5, over a connection that stays open.
TEST_F(Regpeer, ValuesFileIsReadAtEveryRequest) {
    const std::string file = root_ + "/values.txt";
    std::ofstream(file) << "сумм_газ3=0,01\n";
    ASSERT_TRUE(start({"--no-mailslot", "--text-port", "off", "--xml-port", "off", "--station-port",
                       "0", "--values-file", file}));
    station::StationExchange exchange(static_cast<std::uint16_t>(station_port_));
    EXPECT_DOUBLE_EQ(exchange.query("127.0.0.1", "сумм_газ3").value, 0.01);
    std::ofstream(file) << "сумм_газ3=7.5\r\n";
    EXPECT_DOUBLE_EQ(exchange.query("127.0.0.1", "сумм_газ3").value, 7.5);
    EXPECT_TRUE(exchange.connected());
}

TEST_F(Regpeer, SendsCommandsTheRemoteControlDecodes) {
    // The remote control's mailslot is opened before regpeer starts, so both commands find it.
    RemoteControl remote(mailslots_ + "/" + RemoteControl::mailslot_name);
    ASSERT_TRUE(remote.is_open());
    // Every road off: regpeer ends once its commands are out.
    ASSERT_TRUE(start({"--no-mailslot", "--text-port", "off", "--xml-port", "off", "--station-port",
                       "off", "--command", "operation=MODE;value=1", "--command",
                       "operation=start;depth=1234,5;time_period=150", "--command-interval", "0"},
                      false));
    EXPECT_EQ(wait_exit(), 0);
    // Commands come back in the order sent: the upper-case MODE command gives 2 with mode 1, the
    // start gives 1 with depth and period, and 0 means none is left.
    EXPECT_EQ(remote.poll_command(), 2);
    EXPECT_EQ(remote.remote_mode(), 1);
    EXPECT_EQ(remote.poll_command(), 1);
    EXPECT_FLOAT_EQ(remote.remote_depth(), 1234.5f);
    EXPECT_EQ(remote.remote_time_period(), 150);
    EXPECT_EQ(remote.poll_command(), 0);
}

// With a limit of two messages regpeer must stop by itself after two total-gas sends and remove
// its mailslot.
TEST_F(Regpeer, StopsAfterItsMessagesAndLeavesNoMailslotBehind) {
    ASSERT_TRUE(start({"--text-port", "off", "--xml-port", "off", "--station-port", "off",
                       "--max-messages", "2"}));
    lib::lock_object lock;
    station::DataSender sender(lock);
    // An empty computer name is accepted here; only the mailslot road is open on regpeer's side.
    sender.set_target("", 110);
    sender.set_folders(root_ + "/", mailslots_);
    sender.send_total_gas(1);
    sender.send_total_gas(2);
    EXPECT_EQ(wait_exit(), 0);
    EXPECT_NE(log().find("\"event\":\"stop\",\"reason\":\"messages\",\"messages\":2"),
              std::string::npos);
    // The third send after regpeer's exit goes to a mailslot that no longer exists and must not
    // end the test.
    EXPECT_FALSE(fs::exists(mailslots_ + "/Registration/FixedData"));
    // A mailslot nobody serves loses the copy silently.
    sender.send_total_gas(3);
}
