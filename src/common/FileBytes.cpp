#include "common/FileBytes.h"

#include "common/ScopeExit.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

std::string readFileBytes(const std::filesystem::path& path) {
    return readRegularFile(path, maxFileBytes);
}

std::string readRegularFile(const std::filesystem::path& path, size_t limit,
                            const std::function<void()>& checkpoint) {
    const auto failure = [&](int error) {
        return std::system_error(error, std::generic_category(), path.string());
    };
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw failure(errno);
    const ScopeExit closer([fd] { ::close(fd); });
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        throw failure(errno);
    if (!S_ISREG(status.st_mode))
        throw failure(EINVAL);
    // A sparse file costs nothing to make: its size is refused before a byte is read.
    if (status.st_size < 0 || static_cast<uintmax_t>(status.st_size) > limit)
        throw failure(EFBIG);
    std::string bytes;
    bytes.reserve(static_cast<size_t>(status.st_size));
    char buffer[65536];
    for (;;) {
        if (checkpoint)
            checkpoint();
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw failure(errno);
        if (n == 0)
            return bytes;
        // The file may grow while it is read.
        if (static_cast<size_t>(n) > limit - bytes.size())
            throw failure(EFBIG);
        bytes.append(buffer, static_cast<size_t>(n));
    }
}
