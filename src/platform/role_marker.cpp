/*
 * Implements role markers as flock locks on files in the runtime folder. acquire opens the lock
 * file, creating it if needed, and retries a non-blocking exclusive lock for up to 200 ms. It
 * returns a RoleMarker that owns the descriptor, and holding that descriptor is holding the lock,
 * so release and the destructor simply close it. exists only probes with a shared lock, which it
 * drops at once.
 */
#include "platform/role_marker.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <thread>

namespace platform {

namespace {

int open_lock_file(const std::string& path) {
    // O_NOFOLLOW: a symbolic link planted in place of a marker must not redirect us.
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// LOCK_NB is always added, so no call here ever waits for another holder. Only EINTR is retried.
int lock(int fd, int operation) {
    int rc;
    do {
        rc = ::flock(fd, operation | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

}  // namespace

RoleMarker::RoleMarker(RoleMarker&& other) noexcept : fd_(other.fd_) {
    other.fd_ = -1;
}

RoleMarker& RoleMarker::operator=(RoleMarker&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

RoleMarker::~RoleMarker() {
    release();
}

void RoleMarker::release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::string RoleMarker::lock_path(const std::string& runtime_folder, const std::string& name) {
    return runtime_folder + "/" + name + ".lock";
}

bool RoleMarker::exists(const std::string& runtime_folder, const std::string& name) {
    const int fd = open_lock_file(lock_path(runtime_folder, name));
    // open_lock_file also creates the file. When even that fails, for example because the folder
    // is missing, the role counts as not held.
    if (fd < 0) return false;
    // A shared lock fails with EWOULDBLOCK only while some process holds the exclusive lock. Any
    // other failure counts as not held.
    const bool held_elsewhere = lock(fd, LOCK_SH) != 0 && errno == EWOULDBLOCK;
    ::close(fd);  // also drops our shared lock
    return held_elsewhere;
}

RoleMarker RoleMarker::acquire(const std::string& runtime_folder, const std::string& name) {
    const int fd = open_lock_file(lock_path(runtime_folder, name));
    if (fd < 0) return {};
    using namespace std::chrono_literals;
    // With 2 ms sleeps, the 200 ms limit allows roughly a hundred attempts.
    const auto give_up = std::chrono::steady_clock::now() + 200ms;
    for (;;) {
        if (lock(fd, LOCK_EX) == 0) return RoleMarker(fd);
        // Any error other than EWOULDBLOCK stops the retries at once.
        if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= give_up) break;
        std::this_thread::sleep_for(2ms);
    }
    ::close(fd);
    return {};
}

}  // namespace platform
