#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/serial_port_list.h"

namespace fs = std::filesystem;

namespace {

// A /sys/class/tty and a /dev of its own: ttyS0 a working UART, ttyS1 a legacy UART with no
// chip, ttyUSB0 and ttyACM0 with a stable name each, ttyUSB1 without one, tty0 a console with
// no device behind it.
class SerialPortListTest : public testing::Test {
protected:
    SerialPortListTest() {
        std::string pattern = (fs::temp_directory_path() / "tavro-ports-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        sources_.sys_class_tty = root_ + "/sys/class/tty";
        sources_.dev = root_ + "/dev";
        sources_.by_id = root_ + "/dev/serial/by-id";
        fs::create_directories(sources_.by_id);
        tty("ttyS0", true, "4");
        tty("ttyS1", true, "0");
        tty("ttyUSB0", true, "");
        tty("ttyUSB1", true, "");
        tty("ttyACM0", true, "");
        tty("tty0", false, "");
        fs::create_symlink("../../ttyUSB0",
                           sources_.by_id + "/usb-FTDI_FT232R_A900abcd-if00-port0");
        fs::create_symlink("../../ttyACM0", sources_.by_id + "/usb-Arduino_Uno_7543-if00");
    }
    ~SerialPortListTest() override { fs::remove_all(root_); }

    void tty(const std::string& name, bool device, const std::string& type) {
        const std::string entry = sources_.sys_class_tty + "/" + name;
        fs::create_directories(entry);
        if (device) fs::create_directories(entry + "/device");
        if (!type.empty()) std::ofstream(entry + "/type") << type << "\n";
        std::ofstream(sources_.dev + "/" + name);
    }

    std::string root_;
    platform::SerialPortSources sources_;
};

}  // namespace

TEST_F(SerialPortListTest, StableNamesFirstThenHardwareTtysTheyDoNotCover) {
    const std::vector<std::string> expected{
        sources_.by_id + "/usb-Arduino_Uno_7543-if00",
        sources_.by_id + "/usb-FTDI_FT232R_A900abcd-if00-port0",
        sources_.dev + "/ttyS0",
        sources_.dev + "/ttyUSB1",
    };
    EXPECT_EQ(platform::list_serial_ports(sources_), expected);
}

TEST_F(SerialPortListTest, AReplugKeepsTheStableNameAndMissingFoldersGiveNothing) {
    // The adapter comes back as ttyUSB2: its stable name is the same, and it points there.
    fs::remove(sources_.by_id + "/usb-FTDI_FT232R_A900abcd-if00-port0");
    fs::remove_all(sources_.sys_class_tty + "/ttyUSB0");
    tty("ttyUSB2", true, "");
    fs::create_symlink("../../ttyUSB2", sources_.by_id + "/usb-FTDI_FT232R_A900abcd-if00-port0");
    const auto ports = platform::list_serial_ports(sources_);
    EXPECT_EQ(std::count(ports.begin(), ports.end(),
                         sources_.by_id + "/usb-FTDI_FT232R_A900abcd-if00-port0"),
              1);
    EXPECT_EQ(std::count(ports.begin(), ports.end(), sources_.dev + "/ttyUSB2"), 0);

    platform::SerialPortSources none{root_ + "/no/sys", root_ + "/no/by-id", root_ + "/no/dev"};
    EXPECT_TRUE(platform::list_serial_ports(none).empty());
}

TEST_F(SerialPortListTest, PresenceOfAConfiguredName) {
    EXPECT_TRUE(platform::serial_port_present(sources_.dev + "/ttyS0"));
    EXPECT_FALSE(platform::serial_port_present(sources_.dev + "/ttyUSB7"));
    EXPECT_FALSE(platform::serial_port_present(""));
    EXPECT_TRUE(platform::serial_port_present("bridge.local:4001"));
    // The computer's own list reads without failing, whatever it holds.
    (void)platform::list_serial_ports();
}
