#pragma once

#include <filesystem>
#include <optional>

// The single-instance lock: an exclusive advisory flock on "instance.lock", held for the life of
// the resident process. The kernel drops the lock when the process ends, however it ends.
class InstanceLease {
public:
    // `url` absent: $XDG_DATA_HOME/Korvane/instance.lock, creating missing folders with mode 0700.
    // Throws InstanceLeaseError, naming the path and the reason, when a folder cannot be made, or
    // the lock file cannot be opened (a symbolic link or anything but a regular file included) or
    // locked for a reason other than another holder.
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
