#pragma once

#include <filesystem>
#include <string_view>
#include <sys/types.h>

// Replaces a file in one step, so that a crash or a full disk never leaves half of it: a
// temporary file beside the target (close-on-exec, `mode`), written, flushed to the disk, renamed
// over the target, and the folder flushed so that the rename lasts too. On failure the temporary
// file is removed and the target is as it was.
namespace AtomicFile {

// What failed: the file the user knows (the target, or its folder when nothing could be created
// there; never the random temporary name) and errno.
struct Failure {
    std::filesystem::path file;
    int error;
};

// Throws Failure.
void write(const std::filesystem::path& target, std::string_view bytes, mode_t mode);

} // namespace AtomicFile
