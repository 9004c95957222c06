/*
 * Writes the bytes to a temporary file in the target's folder, flushes it and renames it over the
 * target. Until the rename, readers see the old content, and a failure up to that point removes
 * the temporary file.
 */
#include "common/AtomicFile.h"

#include "common/FileDescriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

namespace AtomicFile {

void write(const std::filesystem::path& target, std::string_view bytes, mode_t mode) {
    const std::filesystem::path folder = target.parent_path();
    // Beside the target, so that the rename stays on one file system and replaces it atomically.
    std::string temporary = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    // Replaces the XXXXXX in `temporary` with the name actually created, which unlink and rename
    // use later.
    FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC)); // created 0600
    if (!fd)
        throw Failure{folder, errno};
    const auto discard = [&] {
        // Saved first, because unlink may overwrite errno.
        const int error = errno;
        ::unlink(temporary.c_str());
        throw Failure{target, error};
    };
    if (::fchmod(fd.get(), mode) != 0)
        discard();
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            discard();
        // A write may take only part of the bytes; the loop continues from there.
        written += static_cast<size_t>(n);
    }
    // The data must reach the disk before the rename, or a crash could leave the new name on an
    // incomplete file. Release keeps the destructor from closing the descriptor again.
    if (::fsync(fd.get()) != 0 || ::close(fd.release()) != 0)
        discard();
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        discard();
    // Best effort: the target is already replaced, so a failure here is not reported.
    FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory)
        ::fsync(directory.get());
}

} // namespace AtomicFile
