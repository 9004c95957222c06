#include "platform/linux/PortalImage.h"

#include "common/FileDescriptor.h"

#include <algorithm>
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

bool startsLikePNG(const std::vector<char>& chunk, size_t size) {
    static constexpr char signature[] = "\x89PNG\r\n\x1a\n";
    return size >= sizeof signature - 1 &&
           std::equal(signature, signature + sizeof signature - 1, chunk.begin());
}

// A plain path straight inside the portal's folder: no "." or "..", no folder between (a linked
// one could lead anywhere).
bool inPortalFolder(const std::filesystem::path& source) {
    if (!source.is_absolute() || source.parent_path() != kPortalFolder)
        return false;
    const auto name = source.filename();
    return !name.empty() && name != "." && name != "..";
}

bool changedSince(const struct stat& info, std::chrono::system_clock::time_point requested) {
    const auto changed = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(info.st_ctim.tv_sec) +
            std::chrono::nanoseconds(info.st_ctim.tv_nsec)));
    // File times lag the clock by up to a tick of the kernel's coarse clock.
    return changed + std::chrono::milliseconds(50) >= requested;
}

} // namespace

void take(const std::filesystem::path& source, const std::filesystem::path& destination,
          size_t limit, std::chrono::system_clock::time_point requested) {
    // O_NOFOLLOW: a link planted at the shared path is refused; O_NONBLOCK: so is a FIFO,
    // without waiting for a writer.
    FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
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

    FileDescriptor out(
        ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (out.get() < 0)
        fail(errno, destination);
    try {
        std::vector<char> chunk(64 * 1024);
        size_t copied = 0;
        bool png = false;
        for (;;) {
            const ssize_t n = ::read(in.get(), chunk.data(), chunk.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                fail(errno, source);
            if (n == 0)
                break;
            if (copied == 0)
                png = startsLikePNG(chunk, static_cast<size_t>(n));
            copied += static_cast<size_t>(n);
            // The file may still grow after fstat.
            if (copied > limit)
                fail(EFBIG, source);
            writeAll(out.get(), chunk.data(), static_cast<size_t>(n), destination);
        }
        if (::close(out.release()) != 0)
            fail(errno, destination);
        if (!png || !inPortalFolder(source) || !changedSince(info, requested))
            return; // a copy of someone's file, which stays where it is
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
