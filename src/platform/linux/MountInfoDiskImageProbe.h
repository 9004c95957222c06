#pragma once

#include "platform/DiskImageProbe.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A disk image on Linux is a loop device (major 7) backed by a file and mounted read-only. The
// file's device number leads to its mount in /proc/self/mountinfo, whichever directory it is
// bind-mounted into. FUSE mounts (an AppImage) and tmpfs have major 0 and are never images.
class MountInfoDiskImageProbe : public DiskImageProbe {
public:
    struct Device {
        unsigned major;
        unsigned minor;
    };
    // Where the probe's facts come from; the system's by default, lines of one's own in tests.
    struct Sources {
        std::function<std::optional<Device>(const std::filesystem::path&)> device;
        std::function<std::optional<std::string>()> mountInfo;
        std::function<bool(Device)> hasBackingFile;
    };
    // One line of mountinfo, the fields the probe uses.
    struct Mount {
        Device device;
        std::string mountPoint;
        std::vector<std::string> mountOptions;
        std::string fileSystem;
        std::vector<std::string> superOptions;
    };

    static Sources systemSources();
    static std::optional<Mount> parseLine(std::string_view line);

    explicit MountInfoDiskImageProbe(Sources sources = systemSources());
    bool isInsideReadOnlyImage(const std::filesystem::path& path) const override;

private:
    Sources sources_;
};
