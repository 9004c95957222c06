#include "app/InstanceLease.h"

#include "app/InstanceLeaseError.h"
#include "common/Environment.h"
#include "common/PrivateDirectory.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Step = InstanceLeaseError::Step;

// Missing folders are made 0700, as the data folder of a fresh account should be.
void makeDirectories(const fs::path& dir) {
    if (const auto failure = PrivateDirectory::make(dir))
        throw InstanceLeaseError(Step::createDirectory, failure->path, failure->error);
}

} // namespace

fs::path InstanceLease::defaultURL() {
    const fs::path directory = Environment::dataHome() / "Korvane";
    makeDirectories(directory);
    return directory / "instance.lock";
}

InstanceLease::InstanceLease(const std::optional<fs::path>& url) {
    const fs::path path = url ? *url : defaultURL();
    // Close-on-exec: a CLI child must never inherit the lock and outlive us holding it.
    // O_NONBLOCK: a FIFO in the lock file's place must not wait for a writer.
    descriptor_ =
        ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (descriptor_ < 0)
        throw InstanceLeaseError(Step::open, path, errno);
    struct stat st {};
    const int problem = ::fstat(descriptor_, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
    if (problem) {
        ::close(descriptor_);
        descriptor_ = -1;
        throw InstanceLeaseError(Step::open, path, problem);
    }
    if (::flock(descriptor_, LOCK_EX | LOCK_NB) == 0) {
        isPrimary_ = true;
    } else if (errno != EWOULDBLOCK) {
        const int error = errno;
        ::close(descriptor_);
        descriptor_ = -1;
        throw InstanceLeaseError(Step::lock, path, error);
    }
}

InstanceLease::~InstanceLease() {
    if (descriptor_ >= 0)
        ::close(descriptor_);
}
