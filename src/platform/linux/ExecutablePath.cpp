/*
 * Resolves the kernel's link to a path and returns that path only when device and inode match
 * those reached through the link itself.
 */
#include "platform/linux/ExecutablePath.h"

#include <sys/stat.h>

std::filesystem::path ownExecutable() {
    const char* const link = "/proc/self/exe";
    std::error_code error;
    auto resolved = std::filesystem::read_symlink(link, error);
    if (error)
        return {};
    struct stat self {
    }, named{};
    if (::stat(link, &self) != 0)
        return {};
    if (::stat(resolved.c_str(), &named) == 0 && named.st_dev == self.st_dev &&
        named.st_ino == self.st_ino)
        return resolved;
    return link;
}
