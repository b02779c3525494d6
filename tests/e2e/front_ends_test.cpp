// What the program does before it is a station: its help, and a display that is named but
// not there.

#include <sys/stat.h>
#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e_support.h"

using namespace std::chrono_literals;

namespace {

class FrontEnds : public e2e::StationTest {};

TEST_F(FrontEnds, HelpPrintsTheOptionsAndStartsNothing) {
    // "--help" holds no role switch, but the usage must win over any that is there.
    const std::vector<std::vector<std::string>> command_lines = {
        {"--help"}, {"-h"}, {"--headless", "--help"}, {"-s", "-h"}};
    for (const auto& args : command_lines) {
        start_tavro(args);
        EXPECT_EQ(end_station(0), 0) << args[0];
        const std::string usage = output();
        for (const char* option : {"--headless", "--preset=demo", "-s ", "-o ", "-d ", "--help"})
            EXPECT_NE(usage.find(option), std::string::npos) << option;
        EXPECT_EQ(errors(), "");
        EXPECT_FALSE(std::filesystem::exists(home_ + "хроматограф.ini")) << args[0];
    }
}

// A display that nobody serves: the station runs without its window, says so once, and stops
// in order on SIGTERM; Qt is never asked to connect (it would abort the program).
TEST_F(FrontEnds, UnreachableDisplayRunsTheStationWithoutItsWindow) {
    int number = 99;
    struct stat st {};
    while (::stat(("/tmp/.X11-unix/X" + std::to_string(number)).c_str(), &st) == 0) ++number;
    start_tavro({}, {{"DISPLAY", ":" + std::to_string(number)},
                     {"QT_QPA_PLATFORM", ""},
                     {"WAYLAND_DISPLAY", ""}});
    ASSERT_TRUE(e2e::wait_for(
        [&] { return errors().find("работа без окна, экземпляр") != std::string::npos; }, 30s))
        << errors();
    EXPECT_EQ(end_station(SIGTERM), 0);
    EXPECT_EQ(e2e::occurrences(errors(), "tavro: дисплея нет, работа без окна (как с --headless)"),
              1)
        << errors();
    EXPECT_EQ(errors().find("could not connect"), std::string::npos) << errors();
}

}  // namespace
