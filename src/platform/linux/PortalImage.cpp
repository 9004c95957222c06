#include "platform/linux/PortalImage.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace PortalImage {

namespace {

[[noreturn]] void fail(int error, const std::filesystem::path& path) {
    throw std::system_error(error, std::generic_category(), path.string());
}

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

void writeAll(int fd, const char* bytes, size_t size, const std::filesystem::path& path) {
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail(n < 0 ? errno : EIO, path);
        bytes += n;
        size -= static_cast<size_t>(n);
    }
}

} // namespace

void take(const std::filesystem::path& source, const std::filesystem::path& destination,
          size_t limit) {
    // O_NOFOLLOW: a link planted at the shared path is refused; O_NONBLOCK: so is a FIFO,
    // without waiting for a writer.
    Descriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (in.get() < 0)
        fail(errno, source);
    struct stat info {};
    if (::fstat(in.get(), &info) != 0)
        fail(errno, source);
    if (!S_ISREG(info.st_mode) || info.st_nlink != 1)
        fail(EINVAL, source);
    if (info.st_uid != ::geteuid())
        fail(EPERM, source);
    if (static_cast<uint64_t>(info.st_size) > limit)
        fail(EFBIG, source);

    Descriptor out(
        ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (out.get() < 0)
        fail(errno, destination);
    try {
        std::vector<char> chunk(64 * 1024);
        size_t copied = 0;
        for (;;) {
            const ssize_t n = ::read(in.get(), chunk.data(), chunk.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                fail(errno, source);
            if (n == 0)
                break;
            copied += static_cast<size_t>(n);
            // The file may still grow after fstat.
            if (copied > limit)
                fail(EFBIG, source);
            writeAll(out.get(), chunk.data(), static_cast<size_t>(n), destination);
        }
        if (::close(out.release()) != 0)
            fail(errno, destination);
    } catch (...) {
        ::unlink(destination.c_str());
        throw;
    }

    // Only the file that was copied goes: whatever replaced it meanwhile is left alone.
    struct stat now {};
    if (::lstat(source.c_str(), &now) == 0 && now.st_dev == info.st_dev &&
        now.st_ino == info.st_ino)
        ::unlink(source.c_str());
}

} // namespace PortalImage
