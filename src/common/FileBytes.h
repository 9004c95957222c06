#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

// The largest file anyone reads whole without a limit of their own: a screenshot PNG of the
// largest size the recogniser takes fits.
inline constexpr size_t maxFileBytes = 512 * 1024 * 1024;

// readRegularFile() with maxFileBytes as the limit.
std::string readFileBytes(const std::filesystem::path& path);

// At most `limit` bytes of the regular file at `path`. Anything else in its place (a FIFO, a
// device, a link to one) is refused without being read, so that neither its kind nor its size is
// up to whoever wrote it. `checkpoint` runs before each chunk, so that a caller's deadline or
// cancellation ends a slow read by throwing. std::system_error when the file cannot be opened or
// read, EINVAL when it is not a regular file, EFBIG when it holds more than `limit` bytes.
std::string readRegularFile(const std::filesystem::path& path, size_t limit,
                            const std::function<void()>& checkpoint = {});
