#pragma once

#include <filesystem>
#include <optional>

// The single-instance lock: an exclusive advisory flock on "instance.lock", held for the life of
// the resident process. The kernel drops the lock when the process ends, however it ends.
class InstanceLease {
public:
    // `url` absent: $XDG_DATA_HOME/Korvane/instance.lock, creating the directory with mode 0700.
    // Throws std::filesystem::filesystem_error when the directory cannot be made, and
    // std::system_error when the lock file cannot be opened (a symbolic link included) or locked
    // for a reason other than another holder.
    explicit InstanceLease(const std::optional<std::filesystem::path>& url = std::nullopt);
    ~InstanceLease();
    InstanceLease(const InstanceLease&) = delete;
    InstanceLease& operator=(const InstanceLease&) = delete;

    bool isPrimary() const { return isPrimary_; }
    int descriptor() const { return descriptor_; }

    static std::filesystem::path defaultURL();

private:
    int descriptor_ = -1;
    bool isPrimary_ = false;
};
