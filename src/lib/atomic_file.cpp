/*
 * Replaces whole files through a temporary written beside the target, sweeps up temporaries that
 * dead processes left, and keeps an unreadable file under a timestamped name. The temporary's name
 * carries the writer's pid; temporary_owner parses it back and process_lives checks it, so the
 * sweep spares files that a running process is still writing. keep_damaged_file tries a hard link
 * first and falls back to copy_file.
 */
#include "lib/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace lib {
namespace {

// write may accept fewer bytes than asked, so the loop continues from where it stopped, and it
// retries on EINTR. Any other error returns false and can leave part of the bytes written.
bool write_all(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool write_file_atomically(const std::string& path, std::string_view bytes) {
    // Atomic, so threads writing at the same time still get distinct names, e.g.
    // "data.bin.~1234-0.tmp" and then "data.bin.~1234-1.tmp".
    static std::atomic<unsigned> counter{0};
    // Same folder as the target, so the rename never crosses file systems; the name is unique
    // per process and call, and O_EXCL refuses to follow anything already there.
    const std::string tmp = path + ".~" + std::to_string(::getpid()) + "-" +
                            std::to_string(counter.fetch_add(1)) + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    // The data is flushed before the rename, so the target name never points at unflushed bytes. A
    // failed close also counts as a failure.
    bool ok = write_all(fd, bytes) && ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    if (ok && std::rename(tmp.c_str(), path.c_str()) == 0) return true;
    ::unlink(tmp.c_str());
    return false;
}

namespace {

// The pid of "<name>.~<pid>-<n>.tmp", or 0 when the name is not of that form.
long temporary_owner(std::string_view name) {
    constexpr std::string_view suffix = ".tmp";
    // Example: "a.dat.~4711-3.tmp" gives 4711. Digits are required on both sides of the first dash
    // after the last ".~". The digit cap keeps pid inside long. A pid of 0 reads as not a
    // temporary.
    if (name.size() <= suffix.size() || name.substr(name.size() - suffix.size()) != suffix)
        return 0;
    name.remove_suffix(suffix.size());
    const std::size_t mark = name.rfind(".~");
    if (mark == std::string_view::npos) return 0;
    const std::string_view tail = name.substr(mark + 2);
    const std::size_t dash = tail.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == tail.size()) return 0;
    long pid = 0;
    for (std::size_t i = 0; i < tail.size(); ++i) {
        const char c = tail[i];
        if (i == dash) continue;
        if (c < '0' || c > '9') return 0;
        if (i < dash) {
            if (pid > 100000000) return 0;
            pid = pid * 10 + (c - '0');
        }
    }
    return pid;
}

bool process_lives(long pid) {
    // Our own pid at start is a previous run's that had the same number: nothing of ours is
    // being written yet.
    if (pid == ::getpid()) return false;
    // Signal 0 only checks that the process exists. EPERM means it exists under another user, so
    // it counts as alive.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool copy_file(const std::string& from, const std::string& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    // O_EXCL never overwrites an existing name. On any read, write, flush or close failure the
    // partial copy is removed.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        if (!write_all(out, std::string_view(buf, static_cast<std::size_t>(n)))) {
            ok = false;
            break;
        }
    }
    ok = ::fsync(out) == 0 && ok;
    ok = ::close(out) == 0 && ok;
    ::close(in);
    if (!ok) ::unlink(to.c_str());
    return ok;
}

}  // namespace

int remove_stale_temporaries(const std::string& folder, int depth) {
    // An empty folder means the current directory. lstat keeps symbolic links out: only real
    // directories are entered and only regular files are removed. Subfolders are visited after
    // closedir, so the parent's handle is closed before a child's is opened. Depth 0 scans only
    // the given folder.
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return 0;
    const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    int removed = 0;
    std::vector<std::string> subfolders;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (::lstat((base + name).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (depth > 0) subfolders.push_back(base + name);
            continue;
        }
        if (!S_ISREG(st.st_mode)) continue;
        const long pid = temporary_owner(name);
        if (pid > 0 && !process_lives(pid) && ::unlink((base + name).c_str()) == 0) ++removed;
    }
    ::closedir(dir);
    for (const std::string& sub : subfolders) removed += remove_stale_temporaries(sub, depth - 1);
    return removed;
}

std::string keep_damaged_file(const std::string& path) {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = path + ".damaged-" + stamp;
    // Tries base, then base-1 up to base-99. A taken name moves on to the next. ENOENT means the
    // file is gone and nothing is kept. Any other link error falls back to a copy under the same
    // name.
    for (int n = 0; n < 100; ++n) {
        const std::string name = n == 0 ? base : base + "-" + std::to_string(n);
        if (::link(path.c_str(), name.c_str()) == 0) return name;
        if (errno == EEXIST) continue;
        if (errno == ENOENT) return "";
        // No second names on this file system (or not allowed): a copy.
        if (copy_file(path, name)) return name;
        // A copy that fails on a taken name also moves on to the next name.
        if (errno == EEXIST) continue;
        return "";
    }
    return "";
}

}  // namespace lib
