#include "job/OCRWorkspace.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

// A random (version 4) UUID in canonical upper-case form.
std::string makeUUID() {
    unsigned char b[16];
    size_t got = 0;
    while (got < sizeof b) {
        ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::system_error(errno, std::generic_category(), "getrandom");
        got += static_cast<size_t>(n);
    }
    b[6] = (b[6] & 0x0F) | 0x40;
    b[8] = (b[8] & 0x3F) | 0x80;
    char text[37];
    std::snprintf(text, sizeof text,
                  "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return text;
}

} // namespace

OCRWorkspace::OCRWorkspace(const std::filesystem::path& root) {
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
    if (ec)
        throw std::system_error(ec, root.string());
    directory_ = root / ("Korvane-" + makeUUID());
    // mkdir fails on an existing name, so nobody can have prepared the directory for us.
    if (::mkdir(directory_.c_str(), 0700) != 0)
        throw std::system_error(errno, std::generic_category(), directory_.string());
    ::chmod(directory_.c_str(), 0700); // the umask may have narrowed it; never widened
    lock_ = ::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (lock_ >= 0)
        ::flock(lock_, LOCK_EX | LOCK_NB);
}

OCRWorkspace::~OCRWorkspace() {
    remove();
}

void OCRWorkspace::remove() noexcept {
    if (lock_ >= 0) {
        ::close(lock_);
        lock_ = -1;
    }
    if (directory_.empty())
        return;
    std::error_code ec;
    std::filesystem::remove_all(directory_, ec);
}

void OCRWorkspace::removeAbandoned(const std::filesystem::path& root) {
    constexpr time_t kYoungSeconds = 60;
    const int rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootFd < 0)
        return;
    DIR* entries = ::fdopendir(rootFd);
    if (!entries) {
        ::close(rootFd);
        return;
    }
    const time_t now = ::time(nullptr);
    while (const dirent* entry = ::readdir(entries)) {
        const std::string_view name = entry->d_name;
        if (!name.starts_with("Korvane-") || name.size() != 8 + 36)
            continue;
        // O_NOFOLLOW and O_DIRECTORY: a link or a file planted under the name is left alone.
        const int fd = ::openat(rootFd, entry->d_name,
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat st {};
        const bool ours = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() &&
                          (st.st_mode & 0777) == 0700 && now - st.st_mtime >= kYoungSeconds;
        // The lock of a live owner refuses; a killed owner's went with its process.
        if (ours && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            std::error_code ec;
            std::filesystem::remove_all(root / entry->d_name, ec);
        }
        ::close(fd);
    }
    ::closedir(entries);
}
