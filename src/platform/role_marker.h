#pragma once

#include <string>

namespace platform {

// Marks a running instance role for the life of the process: the lock file
// <runtime>/<name>.lock held with an exclusive flock. The kernel drops the lock when the
// process ends in any way, so a crashed instance never leaves a stale marker behind. The
// files themselves stay: removing a lock file would race with a process about to lock it.
class RoleMarker {
public:
    RoleMarker() = default;
    RoleMarker(RoleMarker&& other) noexcept;
    RoleMarker& operator=(RoleMarker&& other) noexcept;
    RoleMarker(const RoleMarker&) = delete;
    RoleMarker& operator=(const RoleMarker&) = delete;
    ~RoleMarker();

    // Whether a live process holds the marker. The probe takes a shared lock only, so two
    // instances starting at the same moment never mistake each other's probe for a marker.
    static bool exists(const std::string& runtime_folder, const std::string& name);

    // Takes the marker. Returns an empty (not held) marker when another process holds it.
    // A concurrent probe holds its shared lock for microseconds, so a refusal is retried
    // for a short while before it counts as a live holder.
    static RoleMarker acquire(const std::string& runtime_folder, const std::string& name);

    static std::string lock_path(const std::string& runtime_folder, const std::string& name);

    bool held() const { return fd_ >= 0; }
    void release();

private:
    explicit RoleMarker(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace platform
