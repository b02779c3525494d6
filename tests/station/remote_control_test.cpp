/*
 * Tests the remote-control channel. decode_remote_message turns "key=value" text into a
 * RemoteMessage, and RemoteControl owns a Unix datagram socket at a path, polls it one message at
 * a time and keeps the last decoded values. The decoding table runs without any socket. The
 * fixture tests give each RemoteControl a fresh temporary folder, so socket names never collide,
 * and write messages with platform::mailslot_write before polling.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/mailslot.h"
#include "station/remote_control.h"

namespace fs = std::filesystem;

namespace {

// Gives each test its own folder under the system temp directory; mkdtemp rewrites the XXXXXX in
// place, which is why the pattern is a writable std::string.
class MailslotFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tavro-ms-XXXXXX").string();
        folder_ = ::mkdtemp(pattern.data());
        path_ = folder_ + "/chromatograph";
    }
    void TearDown() override {
        std::error_code ignored;
        // Removes the folder and anything left in it, and the error code takes any failure so
        // teardown never throws.
        fs::remove_all(folder_, ignored);
    }
    std::string folder_;
    std::string path_;
};

}  // namespace

// From the table: start gives command 1 and mode gives 2, while stop, an unknown operation or no
// operation gives 3. Keys and operation words match in any case, lines may end in \r\n, \n or \r,
// and a comma counts as the decimal point. Mode falls back to 2 and time_period to -1 when the
// value is no whole integer, and depth stays 0 for nan or a value beyond float range. Text after
// an embedded zero byte is ignored, so depth=5 is never seen.
TEST(RemoteMessageDecoding, KeysValuesAndDefaults) {
    struct Case {
        std::string text;
        int command;
        float depth;
        int mode;
        int period;
    };
    const Case cases[] = {
        {"operation=start\r\ndepth=1234,5", 1, 1234.5f, 2, -1},
        {"OPERATION=MODE\r\nVALUE=1", 2, 0, 1, -1},
        {"operation=Mode", 2, 0, 2, -1},
        {"operation=mode\nvalue=abc\ntime_period=150", 2, 0, 2, 150},
        {"operation=mode\rvalue=4\rtime_period=12x", 2, 0, 4, -1},
        {"depth=0.5\n", 3, 0.5f, 2, -1},
        {"operation=stop\ndepth=77.25\nextra=1", 3, 77.25f, 2, -1},
        {std::string("operation=start\0depth=5", 23), 1, 0, 2, -1},
        {"no equals sign at all", 3, 0, 2, -1},
        {"depth=nan\noperation=start", 1, 0, 2, -1},
        {"depth=1e300", 3, 0, 2, -1},
        {" operation = start \n time_period = -5 ", 1, 0, 2, -5},
        {"operation=start\noperation=mode", 1, 0, 2, -1},  // the first line of a key counts
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const RemoteMessage m = decode_remote_message(c.text);
        EXPECT_EQ(m.command, c.command);
        EXPECT_FLOAT_EQ(m.depth, c.depth);
        // Mode is compared only for the mode command; for the other commands the table's mode
        // column is not checked.
        if (c.command == 2) {
            EXPECT_EQ(m.mode, c.mode);
        }
        EXPECT_EQ(m.time_period, c.period);
    }
}

// Messages queue in the socket and each poll_command takes exactly one. remote_time_period goes
// back to -1 for a message without it, while remote_mode keeps the value of the last mode message.
TEST_F(MailslotFolder, PollsOneMessageAtATime) {
    RemoteControl remote(path_);
    ASSERT_TRUE(remote.is_open());
    EXPECT_EQ(remote.poll_command(), 0);
    ASSERT_TRUE(platform::mailslot_write(path_, "operation=mode\nvalue=3\ntime_period=60"));
    ASSERT_TRUE(platform::mailslot_write(path_, "depth=12,5"));
    ASSERT_TRUE(platform::mailslot_write(path_, ""));
    EXPECT_EQ(remote.poll_command(), 2);
    EXPECT_EQ(remote.remote_mode(), 3);
    EXPECT_EQ(remote.remote_time_period(), 60);
    EXPECT_EQ(remote.poll_command(), 3);
    EXPECT_FLOAT_EQ(remote.remote_depth(), 12.5f);
    EXPECT_EQ(remote.remote_time_period(), -1);
    EXPECT_EQ(remote.remote_mode(), 3);   // kept from the last "mode"
    EXPECT_EQ(remote.poll_command(), 0);  // the empty message
    EXPECT_EQ(remote.poll_command(), 0);
}

// The 1025-byte message is discarded and does not block the next one, so start is the first poll's
// result.
TEST_F(MailslotFolder, OversizedMessagesAreDropped) {
    RemoteControl remote(path_);
    ASSERT_TRUE(platform::mailslot_write(path_, std::string(1025, 'x')));
    ASSERT_TRUE(platform::mailslot_write(path_, "operation=start"));
    EXPECT_EQ(remote.poll_command(), 1);
    EXPECT_EQ(remote.poll_command(), 0);
}

TEST_F(MailslotFolder, OneOwnerAndStaleSocketsAreTakenOver) {
    {
        RemoteControl first(path_);
        ASSERT_TRUE(first.is_open());
        RemoteControl second(path_);
        EXPECT_FALSE(second.is_open());
        EXPECT_EQ(second.poll_command(), 0);
        ASSERT_TRUE(platform::mailslot_write(path_, "operation=start"));
        EXPECT_EQ(first.poll_command(), 1);  // the live owner keeps its messages
    }
    // Leaving the scope destroys the owner, which unlinks the socket file, so a later write finds
    // no receiver and fails.
    EXPECT_FALSE(fs::exists(path_));  // the owner removes its name
    EXPECT_FALSE(platform::mailslot_write(path_, "operation=start"));

    // A socket file that nobody serves (a crashed owner) is removed and taken over.
    {
        const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
        // Binding creates the socket file; closing the descriptor without unlinking leaves a file
        // that no process reads.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    ASSERT_TRUE(fs::exists(path_));
    RemoteControl taker(path_);
    EXPECT_TRUE(taker.is_open());

    // A path that is no socket is left alone.
    const std::string file = folder_ + "/plain";
    std::ofstream(file) << "data";
    RemoteControl refused(file);
    EXPECT_FALSE(refused.is_open());
    EXPECT_TRUE(fs::exists(file));

    RemoteControl none("");
    EXPECT_FALSE(none.is_open());
    EXPECT_EQ(none.poll_command(), 0);
}
