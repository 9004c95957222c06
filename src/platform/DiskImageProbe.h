#pragma once

#include <filesystem>

// Whether a file lies on a read-only disk image: the program was started from inside the image it
// was downloaded in instead of from a copy.
class DiskImageProbe {
public:
    virtual ~DiskImageProbe() = default;
    // False whenever the answer cannot be found.
    virtual bool isInsideReadOnlyImage(const std::filesystem::path& path) const = 0;
};
