#pragma once

#include <cstddef>
#include <filesystem>

// The file a desktop portal left for us, moved into our own directory. The portal's wlroots
// backend writes every screenshot to the same shared path, so whatever is found there is
// treated as someone else's until proven ours.
namespace PortalImage {

// Copies `source` to `destination` (created anew, mode 0600) and then removes `source`. Refuses,
// without reading it, anything at `source` that is not a regular file owned by this user, a link
// included, and a file of more than `limit` bytes. std::system_error on every failure; a
// partial destination is removed.
void take(const std::filesystem::path& source, const std::filesystem::path& destination,
          size_t limit);

} // namespace PortalImage
