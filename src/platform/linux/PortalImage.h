#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>

// The file a desktop portal names as its screenshot, copied into our own directory. The URI is
// the portal's word only: the file may be one of the user's own (GNOME's portal saves to the
// pictures folder), a path with ".." or one reached through a linked folder.
namespace PortalImage {

// The folder where a portal's backend leaves a screenshot made for the request (the wlroots and
// KDE backends write it there); only a file directly inside it can be the portal's.
inline constexpr const char* kPortalFolder = "/tmp";

// Copies `source` to `destination` (created anew, mode 0600). Refuses, without reading it,
// anything at `source` that is not a regular file owned by this user, a link included, and a
// file of more than `limit` bytes. `source` is removed only when it is the portal's own picture
// of this request: directly in kPortalFolder, changed no earlier than `requested`, and a PNG.
// std::system_error on every failure; a partial destination is removed.
void take(const std::filesystem::path& source, const std::filesystem::path& destination,
          size_t limit, std::chrono::system_clock::time_point requested);

} // namespace PortalImage
