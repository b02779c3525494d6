/*
 * Tests how an instance picks its role from a command line and from the role markers it finds:
 * decide_role as a pure function, and start_in_role, which probes and takes markers in a runtime
 * folder. One decision table drives both. First the markers are given as flags; then each marker
 * is held by a forked process. TempFolder gives every row a fresh runtime folder. OtherInstance
 * keeps a child process holding a marker until its destructor kills it. partner_settings_path is
 * checked on its own.
 */
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/instance_role.h"
#include "app/role_start.h"

namespace fs = std::filesystem;
using namespace app;

namespace {

struct TempFolder {
    std::string path;
    // mkdtemp creates a folder with a unique name, so parallel runs do not share markers.
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "tavro-roles-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        // The error_code overload keeps the destructor from throwing if removal fails.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// Another running instance: a separate process holding a role marker until it is killed.
struct OtherInstance {
    pid_t pid = -1;
    // The parent blocks until the child reports through the pipe, so the marker exists before the
    // test probes.
    OtherInstance(const std::string& runtime, const char* marker) {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        pid = ::fork();
        // The child never leaves this branch: it pauses for ever and so never runs the rest of the
        // test.
        if (pid == 0) {
            auto held = platform::RoleMarker::acquire(runtime, marker);
            const char ok = held.held() ? 1 : 0;
            [[maybe_unused]] auto n = ::write(ready[1], &ok, 1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char ok = 0;
        EXPECT_EQ(::read(ready[0], &ok, 1), 1);
        EXPECT_EQ(ok, 1);
        ::close(ready[0]);
    }
    // waitpid reaps the killed child, so no zombie is left once the row is done.
    ~OtherInstance() {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
};

// Short aliases keep the table rows on one line.
constexpr auto run = RoleOutcome::run;
constexpr auto quiet = RoleOutcome::exit_silently;
constexpr auto needs_main = RoleOutcome::exit_slave_needs_main;
constexpr auto none = PartnerHandle::none;

struct Row {
    const char* command_line;
    MarkersFound found;  // main, slave, inlet
    RoleOutcome outcome;
    InstanceRole role;  // checked only when the instance runs
    PartnerHandle partner;
    // The marker name the instance takes, or nullptr when it takes none.
    const char* marker;
};

// Each row gives a command line, the markers found as main, slave and inlet, and the expected
// decision; for example "" with only the slave marker found runs as main with partner
// slave_of_main.
const Row decision_table[] = {
    {"-o", {false, false, false}, run, InstanceRole::inlet, none, inlet_marker_name},
    {"-o", {true, true, false}, run, InstanceRole::inlet, none, inlet_marker_name},
    {"-o", {false, false, true}, quiet, {}, none, nullptr},
    {"-o", {true, true, true}, quiet, {}, none, nullptr},
    {"", {false, false, false}, run, InstanceRole::main, none, main_marker_name},
    {"", {false, false, true}, run, InstanceRole::main, none, main_marker_name},
    {"",
     {false, true, false},
     run,
     InstanceRole::main,
     PartnerHandle::slave_of_main,
     main_marker_name},
    {"", {true, false, false}, quiet, {}, none, nullptr},
    {"", {true, true, true}, quiet, {}, none, nullptr},
    {"-s", {false, false, false}, needs_main, {}, none, nullptr},
    {"-s", {false, true, false}, quiet, {}, none, nullptr},
    {"-s",
     {true, false, false},
     run,
     InstanceRole::slave,
     PartnerHandle::main_of_slave,
     slave_marker_name},
    {"-s",
     {true, false, true},
     run,
     InstanceRole::slave,
     PartnerHandle::main_of_slave,
     slave_marker_name},
    {"-s", {true, true, false}, quiet, {}, none, nullptr},
    // "-o" wins over "-s"; "-d" wins over everything.
    {"-s -o", {false, false, false}, run, InstanceRole::inlet, none, inlet_marker_name},
    {"-o -s", {true, true, false}, run, InstanceRole::inlet, none, inlet_marker_name},
    {"-d", {true, true, true}, run, InstanceRole::uncoordinated, none, nullptr},
    {"-d -s", {false, false, false}, run, InstanceRole::uncoordinated, none, nullptr},
    {"-o -d", {true, true, true}, run, InstanceRole::uncoordinated, none, nullptr},
    // Substring tests: no tokenising, case-sensitive.
    {"--demo", {true, false, false}, run, InstanceRole::uncoordinated, none, nullptr},
    {"x-sy",
     {true, false, false},
     run,
     InstanceRole::slave,
     PartnerHandle::main_of_slave,
     slave_marker_name},
    {"-S -O -D", {false, false, false}, run, InstanceRole::main, none, main_marker_name},
    {"--headless", {true, false, false}, quiet, {}, none, nullptr},
};

void expect_row(const Row& row, const RoleDecision& d) {
    // Failures are labelled with the command line and the markers as 0 or 1 digits, such as "010".
    SCOPED_TRACE(std::string("command line \"") + row.command_line + "\", markers " +
                 std::to_string(row.found.main) + std::to_string(row.found.slave) +
                 std::to_string(row.found.inlet));
    EXPECT_EQ(d.outcome, row.outcome);
    // Rows that do not run give an empty role, so the role is compared only for run.
    if (row.outcome == run) {
        EXPECT_EQ(d.role, row.role);
    }
    EXPECT_EQ(d.partner, row.partner);
    // nullptr is mapped to "" on both sides, so a missing marker compares as an empty name.
    EXPECT_STREQ(d.marker ? d.marker : "", row.marker ? row.marker : "");
    // inlet_role follows a plain substring test for "-o", even where "-d" wins, as in "-o -d".
    EXPECT_EQ(d.inlet_role, std::string(row.command_line).find("-o") != std::string::npos);
}

}  // namespace

TEST(RoleDecision, Table) {
    for (const auto& row : decision_table)
        expect_row(row, decide_role(row.command_line, row.found));
}

// The same table with real markers: each marker found is held by a separate live process.
TEST(RoleDecision, TableWithMarkersOfRunningInstances) {
    // Folder and processes live inside the loop body; others is declared after runtime, so the
    // children are killed before the folder is removed.
    for (const auto& row : decision_table) {
        TempFolder runtime;
        std::vector<std::unique_ptr<OtherInstance>> others;
        if (row.found.main)
            others.push_back(std::make_unique<OtherInstance>(runtime.path, main_marker_name));
        if (row.found.slave)
            others.push_back(std::make_unique<OtherInstance>(runtime.path, slave_marker_name));
        if (row.found.inlet)
            others.push_back(std::make_unique<OtherInstance>(runtime.path, inlet_marker_name));

        RoleStart start = start_in_role(row.command_line, runtime.path);
        expect_row(row, start.decision);
        // A marker is held exactly when the row names one.
        EXPECT_EQ(start.marker.held(), row.marker != nullptr) << row.command_line;
        if (row.marker != nullptr) {  // our marker now shows to the next instance
            EXPECT_TRUE(platform::RoleMarker::exists(runtime.path, row.marker));
        }
    }
}

TEST(RoleDecision, SecondPlainStartWhileTheFirstRunsEndsSilently) {
    TempFolder runtime;
    RoleStart first = start_in_role("", runtime.path);
    ASSERT_EQ(first.decision.outcome, run);
    ASSERT_TRUE(first.marker.held());
    // The second start probes the marker of the first.
    const pid_t child = ::fork();
    if (child == 0) {
        RoleStart second = start_in_role("", runtime.path);
        ::_exit(second.decision.outcome == quiet && !second.marker.held() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(RoleDecision, NoCoordinationTouchesNoMarker) {
    TempFolder runtime;
    // "-d" wins, but inlet_role still follows "-o"; the folder stays empty because no marker is
    // written.
    RoleStart start = start_in_role("-d -o", runtime.path);
    EXPECT_EQ(start.decision.outcome, run);
    EXPECT_TRUE(start.decision.inlet_role);
    EXPECT_FALSE(start.marker.held());
    EXPECT_TRUE(fs::is_empty(runtime.path));
}

TEST(RoleDecision, PartnerSettingsPaths) {
    // slave_of_main appends "slave/" and the file name to the folder; main_of_slave cuts the
    // folder before "/slave"; none gives "".
    EXPECT_EQ(partner_settings_path(PartnerHandle::slave_of_main, "/st/F/"),
              "/st/F/slave/хроматограф.ini");
    EXPECT_EQ(partner_settings_path(PartnerHandle::main_of_slave, "/st/F/slave/"),
              "/st/F/хроматограф.ini");
    // The folder is cut before the first "/slave", wherever it stands.
    EXPECT_EQ(partner_settings_path(PartnerHandle::main_of_slave, "/st/F/slave/x/"),
              "/st/F/хроматограф.ini");
    // Installed elsewhere: its own folder, with the separator doubled.
    EXPECT_EQ(partner_settings_path(PartnerHandle::main_of_slave, "/st/second/"),
              "/st/second//хроматограф.ini");
    EXPECT_EQ(partner_settings_path(PartnerHandle::none, "/st/F/"), "");
}
