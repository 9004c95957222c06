#include "app/InstanceLease.h"

#include "common/Environment.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

fs::path InstanceLease::defaultURL() {
    const fs::path support = Environment::dataHome();
    fs::create_directories(support);
    const fs::path directory = support / "Korvane";
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(directory, ec))) {
        if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST)
            throw fs::filesystem_error("cannot create the lock directory", directory,
                                       std::error_code(errno, std::generic_category()));
    }
    return directory / "instance.lock";
}

InstanceLease::InstanceLease(const std::optional<fs::path>& url) {
    const fs::path path = url ? *url : defaultURL();
    // Close-on-exec: a CLI child must never inherit the lock and outlive us holding it.
    descriptor_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor_ < 0)
        throw std::system_error(errno, std::generic_category(), "cannot open " + path.string());
    if (::flock(descriptor_, LOCK_EX | LOCK_NB) == 0) {
        isPrimary_ = true;
    } else if (errno != EWOULDBLOCK) {
        const int error = errno;
        ::close(descriptor_);
        descriptor_ = -1;
        throw std::system_error(error, std::generic_category(), "cannot lock " + path.string());
    }
}

InstanceLease::~InstanceLease() {
    if (descriptor_ >= 0)
        ::close(descriptor_);
}
