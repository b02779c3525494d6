/*
 * Tests DataSender, which publishes analysis results, total gas readings and zero values over
 * several roads. These are a mailslot message of Windows-1251 text ending in one NUL, a
 * length-framed scrambled text frame per connection on the text port, XML documents on a kept
 * connection each answered with "</driver>", and the exchange file gas_out.rbn. The fixture builds
 * a temporary program folder and mailslot folder and sets a comma as decimal separator. Loopback
 * listeners stand in for the registration peers. The tests check that each road fails alone, that
 * connections are rebuilt, that a slow peer never holds the caller, and that identity and time
 * lines are read consistently.
 */
#include "station/data_sender.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <set>
#include <thread>

#include "lib/cp1251.h"
#include "lib/lock.h"
#include "lib/numstr.h"
#include "loopback_peer.h"
#include "platform/mailslot.h"
#include "settings/configuration.h"

using namespace station;
using namespace station_test;
namespace fs = std::filesystem;

namespace {

// Only the name and the concentration are set; everything else keeps its default.
CalculatedGaz record(const std::string& parameter, double value) {
    CalculatedGaz r;
    r.parameter_name = parameter;
    r.concentration = value;
    return r;
}

// A file that does not exist reads as an empty string.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The text inside a frame of port 8003, or "<bad frame>".
std::string unframe(const std::string& frame, std::string_view key) {
    // At least the four-byte length and the closing NUL.
    if (frame.size() < 5) return "<bad frame>";
    // The length is little-endian and counts every byte after it, NUL included. For the text "a"
    // the frame is six bytes and n is 2.
    std::uint32_t n = 0;
    for (int b = 0; b < 4; ++b)
        n |= static_cast<std::uint32_t>(static_cast<unsigned char>(frame[b])) << (8 * b);
    if (n != frame.size() - 4 || frame.back() != '\0') return "<bad frame>";
    // Applying scramble with the same key gives back the Windows-1251 text, without its NUL, which
    // is then turned into UTF-8.
    return lib::cp1251_to_utf8(scramble(frame.substr(4, n - 1), key));
}

// Port 8003: one frame per connection.
LoopbackListener::Handler text_peer(Inbox& inbox) {
    // The sender closes after each frame, so everything read until the close is one message.
    return [&inbox](int fd, const std::atomic<bool>& stopping) {
        inbox.add(read_until_close(fd, stopping));
    };
}

// Port 17235: documents up to "</driver>", each answered with "</driver>", on a kept
// connection.
LoopbackListener::Handler xml_peer(Inbox& inbox, std::string answer = "</driver>") {
    // answer is captured by value, so the handler outlives the default argument.
    return [&inbox, answer](int fd, const std::atomic<bool>& stopping) {
        std::string buffer;
        while (read_some(fd, buffer, stopping)) {
            std::size_t end;
            // The buffer may hold part of a document or several; each complete one is cut off at
            // the end of its tag, which is nine bytes long, and answered before the next is looked
            // for.
            while ((end = buffer.find("</driver>")) != std::string::npos) {
                inbox.add(lib::cp1251_to_utf8(buffer.substr(0, end + 9)));
                buffer.erase(0, end + 9);
                // A failed answer means the sender is gone, so the connection is given up.
                if (!send_bytes(fd, answer)) return;
            }
        }
    };
}

class DataSenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the X's in place, so the array must be writable.
        char templ[] = "/tmp/tavro-sender-XXXXXX";
        root_ = mkdtemp(templ);
        program_ = root_ / "station";
        fs::create_directories(program_);
        fs::create_directories(root_ / "mailslot" / "Registration");
        // The sender is later given root/mailslot; its messages arrive at this server beneath it,
        // under Registration/FixedData.
        mailslot_ = std::make_unique<platform::MailslotServer>(
            (root_ / "mailslot" / "Registration" / "FixedData").string());
        ASSERT_TRUE(mailslot_->is_open());
        // Makes 0.5 print as 0,5, as the expected texts require.
        lib::set_decimal_separator(',');
    }
    void TearDown() override {
        // Reset so that later tests do not inherit the comma.
        lib::set_decimal_separator('\0');
        // The server is closed before its folder is removed.
        mailslot_.reset();
        fs::remove_all(root_);
    }

    // A sender aimed at loopback listeners (port 0: a port where nothing listens).
    std::unique_ptr<DataSender> make_sender(
        std::uint16_t text_port, std::uint16_t xml_port, const std::string& folder = {},
        DataSender::AnalysisTimesSource times = [] {
            // These times become the last two lines of each result text, as 45000,5 and 45000,75.
            return DataSender::AnalysisTimes{45000.5, 45000.75};
        }) {
        auto sender = std::make_unique<DataSender>(lock_, std::move(times));
        SenderSettings s;
        // Port 0 stands for "no peer" and is swapped for a port that refuses connections.
        s.text_port = text_port ? text_port : refused_port();
        s.xml_port = xml_port ? xml_port : refused_port();
        s.reply_timeout = std::chrono::milliseconds(2000);
        sender->set_settings(s);
        sender->set_target("127.0.0.1", 110);
        // An empty folder means the program folder; the folder given keeps its trailing '/'.
        sender->set_folders(folder.empty() ? program_.string() + "/" : folder,
                            (root_ / "mailslot").string());
        return sender;
    }

    // Reads until the server has nothing left, so each call drains every message waiting.
    std::vector<std::string> mailslot_messages() {
        std::vector<std::string> out;
        while (auto m = mailslot_->read()) out.push_back(*m);
        return out;
    }

    fs::path root_;
    fs::path program_;
    std::unique_ptr<platform::MailslotServer> mailslot_;
    lib::lock_object lock_;
};

// With seven decimals 0.0123456789 prints as 0,0123457 and -0.5 as -0,5000000, followed by the two
// time lines.
const std::vector<CalculatedGaz> two_results{record("метан_абс", 0.0123456789),
                                             record("этан_абс", -0.5)};
const char* two_results_text =
    "метан_абс=0,0123457\r\nэтан_абс=-0,5000000\r\n"
    "время_запуска=45000,5\r\nвремя_расчета=45000,75\r\n";

}  // namespace

TEST_F(DataSenderTest, ResultsReachEveryRoad) {
    Inbox text, xml;
    LoopbackListener text_listener(text_peer(text));
    LoopbackListener xml_listener(xml_peer(xml));
    auto sender = make_sender(text_listener.port(), xml_listener.port());
    sender->send_results(two_results);
    sender->flush();

    const auto slot = mailslot_messages();
    ASSERT_EQ(slot.size(), 1u);
    // One message: the whole text, then one NUL.
    EXPECT_EQ(slot[0], lib::utf8_to_cp1251(two_results_text) + std::string(1, '\0'));

    ASSERT_TRUE(text.wait_for_count(1));
    EXPECT_EQ(unframe(text.messages()[0], default_scramble_key), two_results_text);

    ASSERT_TRUE(xml.wait_for_count(1));
    const std::string doc = xml.messages()[0];
    // The id is the one given to set_target, and maxchannels counts the two results.
    EXPECT_EQ(doc.rfind("<driver><info><id>110</id><name>Хроматограф ПГ-4ДМ</name>"
                        "<maxchannels>2</maxchannels></info><data><datetime>",
                        0),
              0u);
    // Each value is the concentration times one million without its fraction: 0.0123456789 gives
    // 12345 and -0.5 gives -500000. Channels are numbered from 1 in the order of the results.
    EXPECT_NE(doc.find("</datetime><channel><number>1</number><value>12345</value><status>1"
                       "</status></channel><channel><number>2</number><value>-500000</value>"
                       "<status>1</status></channel></data></driver>"),
              std::string::npos);

    const std::string file = read_file(program_ / "gas_out.rbn");
    ASSERT_EQ(file.size(), 44u);
    EXPECT_EQ(file.substr(4, 4), std::string("\x9A\x3F\x1C\xC6", 4));  // no hydrogen
}

// Total gas goes out under the target id plus one (111) and has one channel; 0.25 is sent as
// 250000.
TEST_F(DataSenderTest, TotalGasKeepsTheXmlConnectionAndCarriesTheNextId) {
    Inbox text, xml;
    LoopbackListener text_listener(text_peer(text));
    LoopbackListener xml_listener(xml_peer(xml));
    auto sender = make_sender(text_listener.port(), xml_listener.port());
    sender->send_total_gas(1.5);
    sender->send_total_gas(0.25);
    sender->flush();
    ASSERT_TRUE(xml.wait_for_count(2));
    ASSERT_TRUE(text.wait_for_count(2));
    // Both documents share one connection, while each text frame opens its own.
    EXPECT_EQ(xml_listener.accepted(), 1);   // one kept connection
    EXPECT_EQ(text_listener.accepted(), 2);  // one connection per message
    EXPECT_NE(xml.messages()[0].find("<id>111</id><name>Хроматограф ПГ-4ДМ Сумм газ</name>"
                                     "<maxchannels>1</maxchannels>"),
              std::string::npos);
    EXPECT_NE(xml.messages()[1].find("<value>250000</value>"), std::string::npos);
    EXPECT_EQ(unframe(text.messages()[0], default_scramble_key), "сумм_газ2=1,5000000");
    const auto slot = mailslot_messages();
    ASSERT_EQ(slot.size(), 2u);
    EXPECT_EQ(slot[1], lib::utf8_to_cp1251("сумм_газ2=0,2500000") + std::string(1, '\0'));
    EXPECT_FALSE(fs::exists(program_ / "gas_out.rbn"));  // readings write no exchange file
}

TEST_F(DataSenderTest, ZeroValuesGoToMailslotAndTextOnlyAndReachThePeerBeforeTheEnd) {
    Inbox text, xml;
    LoopbackListener text_listener(text_peer(text));
    LoopbackListener xml_listener(xml_peer(xml));
    {
        auto sender = make_sender(text_listener.port(), xml_listener.port());
        // Nothing is flushed here: destroying the sender must still deliver the queued zero
        // values.
        sender->send_zero_values();
    }  // the sender's end runs what is queued
    ASSERT_TRUE(text.wait_for_count(1));
    EXPECT_EQ(unframe(text.messages()[0], default_scramble_key), zero_values_text());
    const auto slot = mailslot_messages();
    ASSERT_EQ(slot.size(), 1u);
    EXPECT_EQ(slot[0], lib::utf8_to_cp1251(zero_values_text()) + std::string(1, '\0'));
    // Zero values never open the XML road.
    EXPECT_EQ(xml_listener.accepted(), 0);
    EXPECT_EQ(xml.count(), 0u);
}

TEST_F(DataSenderTest, EmptyHostSendsOnlyTheMailslotCopyAndWritesTheFile) {
    Inbox text, xml;
    LoopbackListener text_listener(text_peer(text));
    LoopbackListener xml_listener(xml_peer(xml));
    auto sender = make_sender(text_listener.port(), xml_listener.port());
    // An empty host turns off both network roads; the mailslot copy and the exchange file still go
    // out.
    sender->set_target("", 110);
    sender->send_results(two_results);
    sender->send_total_gas(1);
    sender->flush();
    EXPECT_EQ(mailslot_messages().size(), 2u);
    EXPECT_EQ(read_file(program_ / "gas_out.rbn").size(), 44u);
    EXPECT_EQ(text_listener.accepted() + xml_listener.accepted(), 0);
}

TEST_F(DataSenderTest, SlaveInSlaveFolderWritesNoMailslotButTheMainInstancesFile) {
    fs::create_directories(program_ / "slave");
    Configuration config;
    // A nonzero master window handle makes this instance a slave, and the title gains the slave
    // word.
    config.master_window_handle = 4242;
    config.device_type = device_tiron;
    // The sender runs from a "slave" subfolder of the program folder; its exchange file must land
    // one level up, in the main instance's folder, and no mailslot message is sent.
    auto sender = make_sender(0, 0, (program_ / "slave").string() + "/");
    sender->set_identity(SenderIdentity::from(config));
    EXPECT_EQ(sender->device_title(), "Хроматограф Тирон ВЕДОМЫЙ");
    sender->send_results(two_results);
    sender->flush();
    EXPECT_TRUE(mailslot_messages().empty());
    EXPECT_EQ(read_file(program_ / "gas_out.rbn").size(), 44u);
    EXPECT_FALSE(fs::exists(program_ / "slave" / "gas_out.rbn"));
}

TEST_F(DataSenderTest, TimeLinesAreBuiltUnderTheDataLock) {
    bool held_elsewhere = false;
    // The times source is called while the sender holds lock_; a try_lock from another thread must
    // then fail. It runs on a new thread because the calling thread could take a recursive lock
    // again.
    auto sender = make_sender(0, 0, {}, [&] {
        // Another thread cannot take the lock while the lines are read.
        held_elsewhere = !std::async(std::launch::async, [&] {
                              const bool got = lock_.try_lock();
                              if (got) lock_.unlock();
                              return got;
                          }).get();
        return DataSender::AnalysisTimes{1, 2};
    });
    // With no records, only the two time lines are sent, and the times 1 and 2 print without
    // decimals.
    sender->send_results({});
    EXPECT_TRUE(held_elsewhere);
    const auto slot = mailslot_messages();
    ASSERT_EQ(slot.size(), 1u);
    EXPECT_EQ(slot[0],
              lib::utf8_to_cp1251("время_запуска=1\r\nвремя_расчета=2\r\n") + std::string(1, '\0'));
}

TEST_F(DataSenderTest, ExchangeFileIsReplacedWholeAndAnUnwritableFolderCostsOnlyThatFile) {
    auto sender = make_sender(0, 0);
    // A first file with a hydrogen record, then one without: the checked bytes must show the
    // second, so no part of the first remains.
    sender->send_results({record("водород_абс", 1)});
    sender->send_results(two_results);
    sender->flush();
    const std::string file = read_file(program_ / "gas_out.rbn");
    ASSERT_EQ(file.size(), 44u);
    EXPECT_EQ(file.substr(4, 4), std::string("\x9A\x3F\x1C\xC6", 4));
    for (const auto& entry : fs::directory_iterator(program_))  // no temporary left behind
        EXPECT_EQ(entry.path().filename(), "gas_out.rbn");

    // A folder that does not exist is not created; only the file is lost.
    auto lost = make_sender(0, 0, (root_ / "missing").string() + "/");
    lost->send_results(two_results);
    lost->flush();
    EXPECT_FALSE(fs::exists(root_ / "missing"));
    // Two messages from the first sender and one from this one.
    EXPECT_EQ(mailslot_messages().size(), 3u);  // the other roads still went out
}

// Faults of the peer: each loses only the data of that send.

TEST_F(DataSenderTest, AbsentPeerLosesOnlyTheNetworkCopies) {
    // With both ports refused, the mailslot copies and the file still go out; only the network
    // copies are lost.
    auto sender = make_sender(0, 0);  // both ports refuse
    sender->send_results(two_results);
    sender->send_total_gas(2);
    sender->flush();
    EXPECT_EQ(mailslot_messages().size(), 2u);
    EXPECT_EQ(read_file(program_ / "gas_out.rbn").size(), 44u);

    // The peer comes up: the next send reaches it.
    Inbox text, xml;
    LoopbackListener text_listener(text_peer(text));
    LoopbackListener xml_listener(xml_peer(xml));
    auto settings = SenderSettings{};
    settings.text_port = text_listener.port();
    settings.xml_port = xml_listener.port();
    // New settings start from defaults with the new ports, and the next send uses them without a
    // new sender.
    sender->set_settings(settings);
    sender->send_total_gas(3);
    sender->flush();
    ASSERT_TRUE(text.wait_for_count(1));
    ASSERT_TRUE(xml.wait_for_count(1));
    EXPECT_EQ(unframe(text.messages()[0], default_scramble_key), "сумм_газ2=3,0000000");
}

TEST_F(DataSenderTest, PeerKilledMidMessageLosesThatMessageOnly) {
    Inbox text;
    std::atomic<int> connection{0};
    LoopbackListener text_listener([&](int fd, const std::atomic<bool>& stopping) {
        // The post-increment picks the first connection alone, even though the counter is shared
        // with the handler thread.
        if (connection++ == 0) {  // the first peer dies after a few bytes
            std::string some;
            read_some(fd, some, stopping);
            reset_connection(fd);
            return;
        }
        text.add(read_until_close(fd, stopping));
    });
    Inbox xml;
    std::atomic<int> xml_connection{0};
    LoopbackListener xml_listener([&](int fd, const std::atomic<bool>& stopping) {
        if (xml_connection++ == 0) {  // reads the document, dies before answering
            std::string some;
            read_some(fd, some, stopping);
            reset_connection(fd);
            return;
        }
        xml_peer(xml)(fd, stopping);
    });
    auto sender = make_sender(text_listener.port(), xml_listener.port());
    // Each send is flushed before the next, so the first message meets the dying peers and the
    // second the healthy ones.
    sender->send_total_gas(1);
    sender->flush();
    sender->send_total_gas(2);
    sender->flush();
    ASSERT_TRUE(text.wait_for_count(1));
    ASSERT_TRUE(xml.wait_for_count(1));
    EXPECT_EQ(unframe(text.messages()[0], default_scramble_key), "сумм_газ2=2,0000000");
    EXPECT_NE(xml.messages()[0].find("<value>2000000</value>"), std::string::npos);
    // The reset connection is not reused: the second document needs a new one.
    EXPECT_EQ(xml_listener.accepted(), 2);
}

TEST_F(DataSenderTest, XmlPeerThatClosesBetweenResultsIsReconnectedWithoutLoss) {
    Inbox xml;
    LoopbackListener xml_listener([&](int fd, const std::atomic<bool>& stopping) {
        // Answers one document, then ends the connection (a restarted peer). It closes a
        // moment after answering, so the next document is already on its way over the old
        // connection when the close comes: it must go again on a new one.
        std::string buffer;
        // Reads until the whole document is in or the connection ends.
        while (buffer.find("</driver>") == std::string::npos && read_some(fd, buffer, stopping)) {
        }
        xml.add(buffer);
        send_bytes(fd, "</driver>");
        // The close comes 150 ms after the answer, long enough for the next document to be on its
        // way over the old connection.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    });
    auto sender = make_sender(0, xml_listener.port());
    for (int i = 1; i <= 3; ++i) {
        sender->send_total_gas(i);
        sender->flush();
    }
    ASSERT_TRUE(xml.wait_for_count(3));
    // One connection per document: each close forces a reconnect, and all three documents arrive.
    EXPECT_EQ(xml_listener.accepted(), 3);
}

TEST_F(DataSenderTest, GarbageAnswerDropsTheConnectionAndTheNextSendReconnects) {
    Inbox xml;
    std::atomic<int> connection{0};
    LoopbackListener xml_listener([&](int fd, const std::atomic<bool>& stopping) {
        if (connection++ == 0) {
            // Endless noise that never says "</driver>", until the sender hangs up.
            const std::string noise(4096, '\x7F');
            std::string in;
            read_some(fd, in, stopping);
            xml.add(in);
            // Sends until the sender closes its end or the listener stops.
            while (!stopping && send_bytes(fd, noise)) {
            }
            return;
        }
        xml_peer(xml)(fd, stopping);
    });
    auto sender = make_sender(0, xml_listener.port());
    sender->send_total_gas(1);
    sender->flush();
    sender->send_total_gas(2);
    sender->flush();
    // The first connection records what it read before the noise, so the second document is
    // message 1.
    ASSERT_TRUE(xml.wait_for_count(2));
    EXPECT_EQ(xml_listener.accepted(), 2);
    EXPECT_NE(xml.messages()[1].find("<value>2000000</value>"), std::string::npos);
}

TEST_F(DataSenderTest, HostChangeMakesANewConnection) {
    Inbox xml;
    LoopbackListener xml_listener(xml_peer(xml));
    auto sender = make_sender(0, xml_listener.port());
    sender->send_total_gas(1);
    sender->flush();
    // The same listener, but a different host string, which must still cost a new connection.
    sender->set_target("localhost", 110);
    sender->send_total_gas(2);
    sender->flush();
    ASSERT_TRUE(xml.wait_for_count(2));
    EXPECT_EQ(xml_listener.accepted(), 2);
}

TEST_F(DataSenderTest, SlowPeerNeverHoldsTheCallerAndStaleSendsGiveWayToNewResults) {
    // The XML peer takes a document and then says nothing until released: the worker waits
    // for its reply while the main thread goes on publishing.
    Inbox xml, text;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> connection{0};
    LoopbackListener xml_listener([&](int fd, const std::atomic<bool>& stopping) {
        std::string buffer;
        while (buffer.find("</driver>") == std::string::npos && read_some(fd, buffer, stopping)) {
        }
        xml.add(buffer);
        // Only the first connection is held back; later ones answer at once.
        if (connection++ == 0) released.wait();
        send_bytes(fd, "</driver>");
        // After the held answer, the same connection serves later documents normally.
        xml_peer(xml)(fd, stopping);
    });
    LoopbackListener text_listener(text_peer(text));
    auto sender = make_sender(text_listener.port(), xml_listener.port());
    // A fresh SenderSettings starts from defaults, so both ports are set again along with the
    // one-minute reply timeout, which keeps the worker from timing out while held.
    SenderSettings s;
    s.text_port = text_listener.port();
    s.xml_port = xml_listener.port();
    s.reply_timeout = std::chrono::minutes(1);
    sender->set_settings(s);

    sender->send_total_gas(1);
    ASSERT_TRUE(xml.wait_for_count(1));  // the worker now waits for the reply

    using clock = std::chrono::steady_clock;
    const auto before = clock::now();
    for (int i = 1; i <= 3; ++i)
        sender->send_results({record("метан_абс", i), record("этан_абс", 0.5)});
    const auto spent = clock::now() - before;
    // The three calls returned while the peer still held the worker.
    EXPECT_EQ(xml.count(), 1u);
    // One total gas message and three results: all four mailslot copies went out while the worker
    // was held.
    EXPECT_EQ(mailslot_messages().size(), 4u);
    release.set_value();
    sender->flush();

    // Only the newest results were still queued when the worker was free again.
    ASSERT_TRUE(xml.wait_for_count(2));
    ASSERT_TRUE(text.wait_for_count(2));
    // The total gas document and the last of the three results; the two older ones were dropped.
    EXPECT_EQ(xml.count(), 2u);
    EXPECT_NE(xml.messages()[1].find("<value>3000000</value>"), std::string::npos);
    const auto frames = text.messages();
    EXPECT_EQ(frames.size(), 2u);
    EXPECT_EQ(unframe(frames.back(), default_scramble_key).rfind("метан_абс=3,0000000\r\n", 0), 0u);
    EXPECT_EQ(read_file(program_ / "gas_out.rbn").substr(8, 4), std::string("\x00\x00\x40\x40", 4));
    // Only reported, not asserted.
    std::cout << "three send_results beside a silent peer took "
              << std::chrono::duration_cast<std::chrono::microseconds>(spent).count() << " us\n";
}

// The main thread changes the role (a slave announces itself, the device type is changed) while
// the total-gas reader sends its readings: each message is built from one whole identity.
TEST_F(DataSenderTest, IdentityChangesWhileAnotherThreadSends) {
    auto sender = make_sender(0, 0);
    // An empty host and an empty mailslot folder leave the reader's sends without any network
    // peer.
    sender->set_target("", 110);
    sender->set_folders(program_.string() + "/", "");
    std::atomic<bool> done{false};
    std::thread reader([&] {
        // Stops early once the main thread is done, so the thread always ends.
        for (int i = 0; i < 3000 && !done.load(); ++i) sender->send_total_gas(0.25);
    });
    const SenderIdentity main_role{device_tiron, InstanceRole{true, false, false}};
    const SenderIdentity plain{device_tiron, InstanceRole{}};
    std::set<std::string> titles;
    for (int i = 0; i < 3000; ++i) {
        sender->set_identity(i % 2 ? main_role : plain);
        titles.insert(sender->device_title());
    }
    done.store(true);
    reader.join();
    // Every title read is one of the two whole identities, never a mix of them.
    EXPECT_EQ(titles, (std::set<std::string>{"Хроматограф Тирон", "Хроматограф Тирон ОСНОВНОЙ"}));
}

// A registration computer whose XML road takes documents and never answers, another that never
// accepts: the exchange file of a result does not wait behind them, and the exit ends after the
// grace with the zero values tried on the text road.
TEST_F(DataSenderTest, PeersThatNeverAnswerOrAcceptNeitherHoldTheFileNorTheExit) {
    // The XML peer reads until the sender closes and never answers; the ten-minute reply timeout
    // keeps the worker waiting, and the 300 ms grace bounds how long close may take.
    Inbox text, xml;
    LoopbackListener text_listener(text_peer(text));
    LoopbackListener silent_xml([&xml](int fd, const std::atomic<bool>& stopping) {
        std::string buffer;
        while (read_some(fd, buffer, stopping)) {
        }
        xml.add(buffer);
    });
    auto sender = make_sender(text_listener.port(), silent_xml.port());
    SenderSettings s;
    s.text_port = text_listener.port();
    s.xml_port = silent_xml.port();
    s.reply_timeout = std::chrono::minutes(10);
    s.exit_grace = std::chrono::milliseconds(300);
    sender->set_settings(s);

    sender->send_results(two_results);
    ASSERT_TRUE(text.wait_for_count(1));
    // The worker now waits for an XML reply that never comes; the file is written anyway.
    const auto file = program_ / "gas_out.rbn";
    // Waits up to 500 × 10 ms = 5 s for the file to appear.
    for (int i = 0; i < 500 && !fs::exists(file); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(read_file(file).size(), 44u);

    sender->send_zero_values();
    // The zero values still go out on the text road, although the worker was held by the XML
    // reply.
    sender->close();  // waits for no reply
    ASSERT_TRUE(text.wait_for_count(2));
    EXPECT_EQ(unframe(text.messages()[1], default_scramble_key), zero_values_text());

    // A peer that never accepts: every connection attempt is cut at the end of the grace.
    NeverAccepting black_hole;
    auto second = make_sender(black_hole.port(), black_hole.port());
    // s keeps the ten-minute reply timeout and the 300 ms grace; the ten-minute stream timeout
    // leaves only the grace to end the connection attempts.
    s.text_port = s.xml_port = black_hole.port();
    s.stream_timeout = std::chrono::minutes(10);
    second->set_settings(s);
    second->send_results(two_results);
    second->send_zero_values();
    second->close();
    // Two messages from each sender: results and zero values.
    EXPECT_EQ(mailslot_messages().size(), 4u);
}
