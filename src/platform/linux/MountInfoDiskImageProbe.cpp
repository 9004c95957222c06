/*
 * Decides whether a path lies on a read-only mount of a loop device that has a backing file. The
 * path's device number is checked first, so the mount table is read only for loop devices. The
 * lines with that device number are then narrowed to one mount, whose flags and file system type
 * are tested before the backing file is looked up. A missing device number, mount table or backing
 * file gives false.
 */
#include "platform/linux/MountInfoDiskImageProbe.h"

#include "common/FileBytes.h"

#include <algorithm>
#include <charconv>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace fs = std::filesystem;

namespace {

constexpr unsigned kLoopMajor = 7;
constexpr size_t kMountInfoLimit = 4 * 1024 * 1024; // thousands of mounts fit
constexpr size_t kBackingFileLimit = 8192;

// Empty parts are kept, so positions hold: "a,,b" gives three parts and an empty text gives one.
// The parts are views into `text`, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    while (true) {
        const auto end = text.find(separator);
        parts.push_back(text.substr(0, end));
        if (end == std::string_view::npos)
            return parts;
        text.remove_prefix(end + 1);
    }
}

// Paths in mountinfo escape space, tab, newline and backslash as three octal digits.
std::string unescape(std::string_view field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // A backslash without three octal digits after it is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size() &&
            std::all_of(field.begin() + static_cast<long>(i) + 1,
                        field.begin() + static_cast<long>(i) + 4,
                        [](char c) { return c >= '0' && c <= '7'; })) {
            // For \040 this is 0 * 64 + 4 * 8 + 0 = 32, a space.
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                     (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

std::vector<std::string> options(std::string_view field) {
    std::vector<std::string> list;
    for (auto option : split(field, ','))
        list.emplace_back(option);
    return list;
}

bool contains(const std::vector<std::string>& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// The character after the prefix must be a slash, or /mnt/ab would count as under /mnt/a. The root
// is handled apart because it ends in the slash itself: in /usr the character after it is 'u'.
bool isUnder(const std::string& path, const std::string& mountPoint) {
    if (mountPoint == "/")
        return true;
    return path.starts_with(mountPoint) &&
           (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

} // namespace

std::optional<MountInfoDiskImageProbe::Mount>
MountInfoDiskImageProbe::parseLine(std::string_view line) {
    // id parent major:minor root mountpoint options [optional fields...] - fstype source super
    const auto fields = split(line, ' ');
    // Ten is the least a line can have: six fixed fields, the "-" and three after it.
    if (fields.size() < 10)
        return std::nullopt;
    // The number of optional fields varies, so the later fields are found from the dash. The
    // search starts past the fixed fields, where a "-" would be a value.
    const auto separator = std::find(fields.begin() + 6, fields.end(), "-");
    if (separator == fields.end() || fields.end() - separator < 4)
        return std::nullopt;
    const auto numbers = split(fields[2], ':');
    Mount mount{};
    if (numbers.size() != 2)
        return std::nullopt;
    for (auto [text, value] :
         {std::pair{numbers[0], &mount.device.major}, std::pair{numbers[1], &mount.device.minor}}) {
        // The whole text must be a number: "7x" stops before the end and rejects the line.
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
        if (error != std::errc() || end != text.data() + text.size())
            return std::nullopt;
    }
    mount.mountPoint = unescape(fields[4]);
    mount.mountOptions = options(fields[5]);
    mount.fileSystem = std::string(separator[1]);
    mount.superOptions = options(separator[3]);
    return mount;
}

MountInfoDiskImageProbe::Sources MountInfoDiskImageProbe::systemSources() {
    Sources sources;
    sources.device = [](const fs::path& path) -> std::optional<Device> {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0)
            return std::nullopt;
        // st_dev is the device of the file system that holds the file, the number mountinfo lists
        // too.
        return Device{::major(info.st_dev), ::minor(info.st_dev)};
    };
    sources.mountInfo = []() -> std::optional<std::string> {
        try {
            return readRegularFile("/proc/self/mountinfo", kMountInfoLimit);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    sources.hasBackingFile = [](Device device) {
        const fs::path file = "/sys/dev/block/" + std::to_string(device.major) + ":" +
                              std::to_string(device.minor) + "/loop/backing_file";
        try {
            const std::string text = readRegularFile(file, kBackingFileLimit);
            // A file with nothing but blanks counts as no backing file.
            return text.find_first_not_of(" \n") != std::string::npos;
        } catch (const std::exception&) {
            return false;
        }
    };
    return sources;
}

MountInfoDiskImageProbe::MountInfoDiskImageProbe(Sources sources) : sources_(std::move(sources)) {}

bool MountInfoDiskImageProbe::isInsideReadOnlyImage(const fs::path& path) const {
    const auto device = sources_.device(path);
    if (!device || device->major != kLoopMajor)
        return false;
    const auto text = sources_.mountInfo();
    if (!text)
        return false;
    std::error_code ec;
    // Mountinfo names resolved paths, so links are followed before comparing. If that fails, the
    // path is compared as it was given.
    const fs::path absolute = fs::weakly_canonical(path, ec);
    const std::string where = ec ? path.string() : absolute.string();

    // The same device may be mounted several times (bind mounts, each with its own read-only
    // flag); the mount that holds the path is the deepest one above it.
    std::optional<Mount> holder;
    // The first mount of the device is kept even when it is not above the path, as a fallback; one
    // above the path replaces it, and then only one at least as deep. For /mnt/a/f, /mnt/a wins
    // over /mnt in either order. At equal length the later line wins.
    for (auto line : split(*text, '\n')) {
        auto mount = parseLine(line);
        if (!mount || mount->device.major != device->major || mount->device.minor != device->minor)
            continue;
        const bool under = isUnder(where, mount->mountPoint);
        const bool holderUnder = holder && isUnder(where, holder->mountPoint);
        if (!holder ||
            (under && (!holderUnder || mount->mountPoint.size() >= holder->mountPoint.size())))
            holder = std::move(mount);
    }
    if (!holder)
        return false;
    // Either flag is enough: a bind mount can be read-only while its file system is writable.
    const bool readOnly =
        contains(holder->mountOptions, "ro") || contains(holder->superOptions, "ro");
    return readOnly && !holder->fileSystem.starts_with("fuse") && sources_.hasBackingFile(*device);
}
