/*
 * Unit tests for the platform layer, run against private temporary folders. The areas covered are
 * program and runtime folder rules, role markers held by file locks across processes, the instance
 * datagram socket and its wire format, the stop-signal descriptor, and the mailslot folder from
 * the environment. TempFolder gives each test its own folder and removes it afterwards.
 * MarkerHolder forks a child that holds a marker, so the parent can test what another process
 * sees. Tests that set TAVRO_MAILSLOT_DIR put back its earlier value when they end.
 */
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "platform/folders.h"
#include "platform/instance_socket.h"
#include "platform/mailslot.h"
#include "platform/role_marker.h"
#include "platform/stop_signals.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {

// A fresh folder, made by mkdtemp with mode 0700, is removed with everything in it on destruction;
// errors from the removal are ignored.
struct TempFolder {
    std::string path;
    TempFolder() {
        // mkdtemp writes the random suffix into the buffer in place, so the pattern must be a
        // writable copy ending in six X characters.
        std::string pattern = (fs::temp_directory_path() / "tavro-platform-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// A separate process that takes a marker and keeps it until it is killed.
struct MarkerHolder {
    pid_t pid = -1;
    // The child writes one byte only after its acquire has returned, so the constructor returns
    // only once the marker is really held. The parent also expects that byte to be 1.
    MarkerHolder(const std::string& runtime, const std::string& name) {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        pid = ::fork();
        // Child side: it closes the read end, reports whether it took the marker and then sleeps
        // for ever, keeping the lock until it is killed.
        if (pid == 0) {
            ::close(ready[0]);
            RoleMarker marker = RoleMarker::acquire(runtime, name);
            const char ok = marker.held() ? 1 : 0;
            [[maybe_unused]] auto n = ::write(ready[1], &ok, 1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char ok = 0;
        EXPECT_EQ(::read(ready[0], &ok, 1), 1);
        EXPECT_EQ(ok, 1);
        ::close(ready[0]);
    }
    // SIGKILL gives the child no chance to release the marker itself. waitpid reaps it, so the
    // lock is gone when kill returns. Resetting pid to -1 makes a second call, such as the
    // destructor's, do nothing.
    void kill() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }
    ~MarkerHolder() { kill(); }
};

}  // namespace

// An unset or empty home means the folder holding the executable is used. A set home wins, with
// exactly one trailing slash added. Non-ASCII names pass through unchanged, and an executable at
// the root gives "/".
TEST(ProgramFolder, Rules) {
    struct Case {
        const char* home;
        std::string exe;
        std::string folder;
    } cases[] = {
        {nullptr, "/opt/tavro/bin/tavro", "/opt/tavro/bin/"},
        {"", "/opt/tavro/bin/tavro", "/opt/tavro/bin/"},
        {"/srv/station", "/opt/tavro/bin/tavro", "/srv/station/"},
        {"/srv/station/", "/opt/tavro/bin/tavro", "/srv/station/"},
        {"/srv/станция/slave", "/x/tavro", "/srv/станция/slave/"},
        {nullptr, "/tavro", "/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(program_folder_from(c.home, c.exe), c.folder) << (c.home ? c.home : "(unset)");
}

// A copy that is not installed and whose folder is writable keeps its station beside itself. An
// installed or read-only copy uses XDG_DATA_HOME/tavro, or HOME/.local/share/tavro when that is
// unset or relative. TAVRO_HOME beats all of them, and with no usable variable the executable's
// folder is the last resort.
TEST(ProgramFolder, InstalledOrReadOnlyProgramsKeepTheStationInTheUsersDataFolder) {
    struct Case {
        const char* what;
        platform::FolderFacts facts;
        std::string folder;
    } cases[] = {
        {"copy beside its settings", {nullptr, "/opt/st/tavro", false, true, "/x", "/home/u"},
         "/opt/st/"},
        {"installed", {nullptr, "/usr/bin/tavro", true, true, nullptr, "/home/u"},
         "/home/u/.local/share/tavro/"},
        {"installed, XDG_DATA_HOME", {nullptr, "/usr/bin/tavro", true, false, "/data/", "/home/u"},
         "/data/tavro/"},
        {"read-only folder", {nullptr, "/opt/st/tavro", false, false, "/data", "/home/u"},
         "/data/tavro/"},
        {"relative XDG_DATA_HOME", {nullptr, "/usr/bin/tavro", true, false, "data", "/home/u"},
         "/home/u/.local/share/tavro/"},
        {"TAVRO_HOME wins", {"/srv/st", "/usr/bin/tavro", true, false, "/data", "/home/u"},
         "/srv/st/"},
        {"nowhere better", {nullptr, "/usr/bin/tavro", true, false, nullptr, nullptr},
         "/usr/bin/"},
    };
    for (const auto& c : cases) EXPECT_EQ(program_folder_from(c.facts), c.folder) << c.what;
}

TEST(ProgramFolder, OfThisProcessEndsWithSlash) {
    const std::string folder = program_folder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
}

// An absolute runtime directory, with or without a trailing slash, gets "/tavro" appended. A null,
// empty or relative one falls back to /tmp/tavro-<uid>.
TEST(RuntimeFolder, Rules) {
    EXPECT_EQ(runtime_folder_path("/run/user/1000", 1000), "/run/user/1000/tavro");
    EXPECT_EQ(runtime_folder_path("/run/user/1000/", 1000), "/run/user/1000/tavro");
    EXPECT_EQ(runtime_folder_path(nullptr, 1000), "/tmp/tavro-1000");
    EXPECT_EQ(runtime_folder_path("", 42), "/tmp/tavro-42");
    EXPECT_EQ(runtime_folder_path("relative/dir", 42), "/tmp/tavro-42");
}

// The folder is created with mode 0700. Calling again on a folder that was opened to 0777 tightens
// it back instead of failing.
TEST(RuntimeFolder, CreatedPrivateAndTightenedWhenOpen) {
    TempFolder temp;
    const std::string path = temp.path + "/tavro";
    EXPECT_EQ(ensure_private_folder(path), path);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ASSERT_EQ(::chmod(path.c_str(), 0777), 0);
    ensure_private_folder(path);
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A symbolic link to a folder, a regular file and a path whose parent is missing each raise
// std::system_error, rather than being followed or created.
TEST(RuntimeFolder, RefusesALinkOrAFile) {
    TempFolder temp;
    fs::create_directory(temp.path + "/elsewhere");
    fs::create_directory_symlink(temp.path + "/elsewhere", temp.path + "/link");
    EXPECT_THROW(ensure_private_folder(temp.path + "/link"), std::system_error);
    {
        FILE* f = std::fopen((temp.path + "/file").c_str(), "w");
        std::fclose(f);
    }
    EXPECT_THROW(ensure_private_folder(temp.path + "/file"), std::system_error);
    EXPECT_THROW(ensure_private_folder(temp.path + "/missing/tavro"), std::system_error);
}

// Checking with exists takes nothing, and markers of different names are independent. While the
// child holds the lock, acquire here fails.
TEST(RoleMarkers, HeldByAnotherProcessUntilItDies) {
    TempFolder temp;
    EXPECT_FALSE(RoleMarker::exists(temp.path, "MasterTavro_Is_Started"));

    MarkerHolder holder(temp.path, "MasterTavro_Is_Started");
    EXPECT_TRUE(RoleMarker::exists(temp.path, "MasterTavro_Is_Started"));
    EXPECT_FALSE(RoleMarker::exists(temp.path, "SlaveTavro_Is_Started"));
    EXPECT_FALSE(RoleMarker::acquire(temp.path, "MasterTavro_Is_Started").held());

    holder.kill();  // no orderly exit: the kernel releases the lock
    EXPECT_FALSE(RoleMarker::exists(temp.path, "MasterTavro_Is_Started"));
    // After the holder has died, the marker can be taken again.
    RoleMarker mine = RoleMarker::acquire(temp.path, "MasterTavro_Is_Started");
    EXPECT_TRUE(mine.held());
}

TEST(RoleMarkers, ProbingDoesNotBlockTakingAndReleaseFrees) {
    TempFolder temp;
    // A probe never counts as a holder, however often it runs.
    EXPECT_FALSE(RoleMarker::exists(temp.path, "SlaveTavro_Is_Started"));
    RoleMarker marker = RoleMarker::acquire(temp.path, "SlaveTavro_Is_Started");
    ASSERT_TRUE(marker.held());
    // Moving hands over the lock: the source no longer reports held. release frees it at once, so
    // the temporary acquired on the last line succeeds.
    RoleMarker moved = std::move(marker);
    EXPECT_FALSE(marker.held());
    EXPECT_TRUE(moved.held());
    moved.release();
    EXPECT_FALSE(moved.held());
    EXPECT_TRUE(RoleMarker::acquire(temp.path, "SlaveTavro_Is_Started").held());
}

// A folder that cannot be used gives no marker and no exception from either call.
TEST(RoleMarkers, UnusableFolderMeansNoMarker) {
    EXPECT_FALSE(RoleMarker::exists("/nonexistent-tavro-folder", "MasterTavro_Is_Started"));
    EXPECT_FALSE(RoleMarker::acquire("/nonexistent-tavro-folder", "MasterTavro_Is_Started").held());
}

// An instance message is exactly twelve bytes, holding three little-endian 32-bit integers in
// field order. decode rejects a shorter buffer, including an empty one.
TEST(InstanceMessages, WireFormatIsThreeLittleEndianIntegers) {
    const auto bytes = encode_instance_message({3025, 4660, -2});
    const std::uint8_t expected[12] = {0xD1, 0x0B, 0x00, 0x00, 0x34, 0x12,
                                       0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF};
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), expected));
    EXPECT_EQ(decode_instance_message(expected, 12), (InstanceMessage{3025, 4660, -2}));
    EXPECT_FALSE(decode_instance_message(expected, 11));
    EXPECT_FALSE(decode_instance_message(expected, 0));
}

// The socket lives at <folder>/instance-<id>.sock. receive returns nothing when the queue is empty
// instead of waiting. Posted messages come back in the order they were sent.
TEST(InstanceSocket, RoundTripBetweenInstances) {
    TempFolder temp;
    InstanceSocket socket(temp.path, 4242);
    EXPECT_EQ(socket.path(), temp.path + "/instance-4242.sock");
    EXPECT_FALSE(socket.receive());

    EXPECT_TRUE(post_instance_message(temp.path, 4242, {WM_SLAVE_HELLO, 777, 0}));
    EXPECT_TRUE(post_instance_message(temp.path, 4242, {WM_SLAVE_START, 0, 0}));
    EXPECT_EQ(socket.receive(), (InstanceMessage{WM_SLAVE_HELLO, 777, 0}));
    EXPECT_EQ(socket.receive(), (InstanceMessage{WM_SLAVE_START, 0, 0}));
    EXPECT_FALSE(socket.receive());
}

TEST(InstanceSocket, ForeignDatagramsAreDropped) {
    TempFolder temp;
    InstanceSocket socket(temp.path, 99);
    // A raw datagram socket is used here so that datagrams of wrong sizes can be sent: 1, 13 and
    // 200 bytes, none of them twelve.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.path().c_str());
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM, 0);
    const char junk[200] = {};
    for (std::size_t size : {std::size_t{1}, std::size_t{13}, sizeof junk})
        ::sendto(fd, junk, size, 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::close(fd);
    // The valid message after the junk is still delivered, which shows that bad datagrams are
    // discarded one by one without closing the socket.
    post_instance_message(temp.path, 99, {WM_INSTANCE_SHOW, 1, 2});
    EXPECT_EQ(socket.receive(), (InstanceMessage{WM_INSTANCE_SHOW, 1, 2}));
    EXPECT_FALSE(socket.receive());
}

// Destroying a socket removes its file. A regular file left at that path is replaced when a new
// socket opens, and close removes the file as well.
TEST(InstanceSocket, StaleFileIsReplacedAndRemovedOnClose) {
    TempFolder temp;
    const std::string path = instance_socket_path(temp.path, 5);
    { InstanceSocket first(temp.path, 5); }
    EXPECT_FALSE(fs::exists(path));
    {
        FILE* f = std::fopen(path.c_str(), "w");
        std::fclose(f);
    }  // left by a dead process
    InstanceSocket socket(temp.path, 5);
    EXPECT_TRUE(socket.is_open());
    socket.close();
    EXPECT_FALSE(fs::exists(path));
}

// Posting to id 0, to an id with no socket, or to one whose socket has been closed returns false
// and does not throw.
TEST(InstanceSocket, PostingToNobodyIsHarmless) {
    TempFolder temp;
    EXPECT_FALSE(post_instance_message(temp.path, 0, {WM_SLAVE_START, 0, 0}));
    EXPECT_FALSE(post_instance_message(temp.path, 31337, {WM_SLAVE_START, 0, 0}));
    { InstanceSocket gone(temp.path, 31337); }
    EXPECT_FALSE(post_instance_message(temp.path, 31337, {WM_SLAVE_START, 0, 0}));
}

// The descriptor is not readable before the signal. Raising SIGTERM both sets the flag and makes
// the descriptor readable, so a poll loop can wake up on a stop.
TEST(StopSignals, TermSetsTheFlagAndWakesAPoll) {
    StopSignals stop;
    EXPECT_FALSE(stop.requested());
    pollfd p{stop.fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0);
    ::raise(SIGTERM);
    EXPECT_TRUE(stop.requested());
    EXPECT_EQ(::poll(&p, 1, 0), 1);
}

// The mailslot folder named by the environment is as private as the runtime folder: anyone who
// can write into it can send the station's commands.
TEST(MailslotFolder, NamedFolderIsMadePrivateAndAForeignOneRefused) {
    TempFolder temp;
    const char* old = std::getenv("TAVRO_MAILSLOT_DIR");
    const std::string saved = old != nullptr ? old : "";
    // Restores the variable, or unsets it if it was absent, when the test leaves, including an
    // early return from a failed ASSERT.
    struct Restore {
        std::string value;
        bool had;
        ~Restore() {
            if (had)
                ::setenv("TAVRO_MAILSLOT_DIR", value.c_str(), 1);
            else
                ::unsetenv("TAVRO_MAILSLOT_DIR");
        }
    } restore{saved, old != nullptr};

    struct Case {
        const char* name;
        mode_t made;  // 0: not there before
    };
    // Covered: a nested path that does not exist and is created; existing folders at 0777 and 0755
    // that are tightened; and a trailing slash that is trimmed from the returned path.
    for (const Case& c : {Case{"a/b/slots", 0}, Case{"open", 0777}, Case{"shared/", 0755}}) {
        SCOPED_TRACE(c.name);
        const std::string path = temp.path + "/" + c.name;
        if (c.made != 0) {
            fs::create_directories(path);
            ASSERT_EQ(::chmod(path.c_str(), c.made), 0);
        }
        ::setenv("TAVRO_MAILSLOT_DIR", path.c_str(), 1);
        std::string trimmed = path;
        while (trimmed.back() == '/') trimmed.pop_back();
        EXPECT_EQ(mailslot_folder(), trimmed);
        struct stat st {};
        ASSERT_EQ(::stat(trimmed.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    // A link to somewhere else (as a foreign folder would be reached) is refused with a reason.
    fs::create_directory(temp.path + "/elsewhere");
    fs::create_directory_symlink(temp.path + "/elsewhere", temp.path + "/link");
    ::setenv("TAVRO_MAILSLOT_DIR", (temp.path + "/link").c_str(), 1);
    try {
        mailslot_folder();
        ADD_FAILURE() << "a linked folder was taken";
    } catch (const std::system_error& e) {
        // The refusal carries a readable reason, which is checked by its text.
        EXPECT_NE(std::string(e.what()).find("not a folder owned by this user"), std::string::npos);
    }
    // A folder of another user is refused (it can only be made so when we are root).
    if (::geteuid() == 0) {
        const std::string foreign = temp.path + "/foreign";
        fs::create_directory(foreign);
        // Only root can give the folder to another owner; the test runs this part only when the
        // effective uid is 0.
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
        ::setenv("TAVRO_MAILSLOT_DIR", foreign.c_str(), 1);
        EXPECT_THROW(mailslot_folder(), std::system_error);
    }
}
