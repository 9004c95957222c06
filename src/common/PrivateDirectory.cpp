/*
 * Walks the path from its first component down, making what is missing, then checks the whole: an
 * empty path or a file at the end fails there.
 */
#include "common/PrivateDirectory.h"

#include <cerrno>
#include <sys/stat.h>

namespace PrivateDirectory {

std::optional<Failure> make(const std::filesystem::path& dir) {
    std::filesystem::path partial;
    struct stat st {};
    for (const auto& part : dir) {
        partial /= part;
        if (::stat(partial.c_str(), &st) == 0)
            continue;
        // EEXIST is fine: another process may have made it since the stat().
        if (errno != ENOENT || (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST))
            return Failure{partial, errno};
    }
    if (::stat(dir.c_str(), &st) != 0)
        return Failure{dir, errno};
    if (!S_ISDIR(st.st_mode))
        return Failure{dir, ENOTDIR};
    return std::nullopt;
}

} // namespace PrivateDirectory
