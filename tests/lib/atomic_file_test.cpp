/*
 * Tests for the atomic file helpers: removing leftover temporaries named
 * "<target>.~<pid>-<n>.tmp", and keeping a damaged file beside the original under a fresh name.
 * Folder gives each test its own temporary directory and deletes it on destruction. Forked child
 * processes supply pids of ended or still running writers.
 */
#include "lib/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct Folder {
    std::string path;
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "tavro-atomic-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place, and the trailing slash lets names be appended
        // directly.
        path = ::mkdtemp(pattern.data());
        path += "/";
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    void put(const std::string& name, const std::string& bytes = "x") const {
        // Parent folders are created so that cases with nested names can be written.
        fs::create_directories(fs::path(path + name).parent_path());
        std::ofstream(path + name, std::ios::binary) << bytes;
    }
    bool has(const std::string& name) const { return fs::exists(path + name); }
};

// A pid no process has: a child that has ended and been reaped.
long dead_pid() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

}  // namespace

TEST(StaleTemporaries, OnlyThoseOfDeadProcessesAreRemoved) {
    Folder f;
    const std::string dead = std::to_string(dead_pid());
    // The parent of the test process is still running, so its pid stands for a writer that has not
    // finished.
    const std::string alive = std::to_string(::getppid());
    struct Case {
        std::string name;
        bool removed;
    };
    const Case cases[] = {
        {"хроматограф.ini.~" + dead + "-0.tmp", true},
        {"calibr.ini.~" + dead + "-17.tmp", true},
        {"площадь/скважина/inpgti.nbl.~" + dead + "-3.tmp", true},
        {"tavro2.history.~" + std::to_string(::getpid()) + "-1.tmp", true},  // an earlier run
        {"calibr.ini.~" + alive + "-0.tmp", false},  // a process that still writes
        {"calibr.ini", false},
        {"notes.tmp", false},
        {"a.~12x-1.tmp", false},
        {"a.~-1.tmp", false},
        {"a.~12-.tmp", false},
        {"a/b/c/deep.~" + dead + "-0.tmp", false},  // deeper than the folders we write
    };
    for (const Case& c : cases) f.put(c.name);
    // Four names are expected to go: the three with a reaped pid and the one with the test's own
    // pid. Names with a malformed pid or counter, names that don't match the pattern, and the file
    // three folders down are kept.
    EXPECT_EQ(lib::remove_stale_temporaries(f.path), 4);
    for (const Case& c : cases) EXPECT_EQ(f.has(c.name), !c.removed) << c.name;
}

TEST(StaleTemporaries, AKilledWriterLeavesOneThatTheNextStartRemoves) {
    Folder f;
    const std::string target = f.path + "calibr.ini";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Stopped between writing the temporary file and renaming it.
        const std::string tmp = target + ".~" + std::to_string(::getpid()) + "-0.tmp";
        std::ofstream(tmp) << "[half";
        ::raise(SIGKILL);
        ::_exit(1);
    }
    // The parent reaps the child so that its pid belongs to no process before the cleanup runs.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    EXPECT_EQ(lib::remove_stale_temporaries(f.path), 1);
    // Removing the single temporary leaves the folder empty, so no renamed target was ever
    // created.
    EXPECT_TRUE(fs::is_empty(f.path));
}

TEST(DamagedFile, KeptBesideUnderANewName) {
    Folder f;
    // The length argument is needed because the bytes start with NULs, which would end a plain
    // string literal.
    f.put("calibr.ini", std::string("\0\0garbage", 9));
    const std::string first = lib::keep_damaged_file(f.path + "calibr.ini");
    const std::string second = lib::keep_damaged_file(f.path + "calibr.ini");
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    // Two calls on the same file must give distinct names, so an earlier kept copy is not
    // overwritten.
    EXPECT_NE(first, second);
    EXPECT_EQ(first.rfind(f.path + "calibr.ini.damaged-", 0), 0u);
    // The kept file outlives the original being replaced.
    ASSERT_TRUE(lib::write_file_atomically(f.path + "calibr.ini", "[new]\r\n"));
    std::ifstream in(first, std::ios::binary);
    const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, std::string("\0\0garbage", 9));
    // A missing source file gives an empty name.
    EXPECT_EQ(lib::keep_damaged_file(f.path + "missing"), "");
}
