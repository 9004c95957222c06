/*
 * Checks the disk image test against mount tables written in the tests, so that the answers do not
 * depend on the machine. A helper turns a device number, a mountinfo text and a list of backed
 * loop devices into the three sources a probe reads, and the check is then asked about a path
 * through that probe. Further tests hand single lines to the parser, and the last one asks the
 * default probe about a real file.
 */
#include "app/DiskImageLaunch.h"

#include "platform/linux/MountInfoDiskImageProbe.h"

#include <gtest/gtest.h>

namespace {

using Device = MountInfoDiskImageProbe::Device;

// A probe over lines of our own: the file's device, mountinfo, and which loop devices have a
// backing file.
MountInfoDiskImageProbe probeFor(Device device, std::string mountInfo,
                                 std::vector<unsigned> backedLoops = {}) {
    MountInfoDiskImageProbe::Sources sources;
    // The path is ignored: whatever file is asked about sits on the given device. Two paths can
    // therefore differ in their answer through the mount table alone.
    sources.device = [device](const std::filesystem::path&) { return device; };
    sources.mountInfo = [mountInfo] { return std::optional(mountInfo); };
    sources.hasBackingFile = [backedLoops](Device d) {
        // Major number 7 is the Linux loop driver. A device such as 8:3 has no backing file here,
        // even when 3 is in the list.
        return d.major == 7 &&
               std::find(backedLoops.begin(), backedLoops.end(), d.minor) != backedLoops.end();
    };
    return MountInfoDiskImageProbe(sources);
}

// Ordinary mounts that stand before the line of a case, so the probe has to choose among several.
// The tmpfs case reuses device 0:22 from here.
const std::string kSystem = "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
                            "25 22 0:22 / /tmp rw,nosuid shared:5 - tmpfs tmpfs rw,size=4096k\n";

} // namespace

TEST(DiskImageLaunch, RecognisesOnlyAReadOnlyLoopWithABackingFile) {
    struct Case {
        const char* name;
        Device device;
        std::string mount;
        std::vector<unsigned> backed;
        bool image;
    };
    // Options before the lone dash belong to the mount, those at the end of the line to the
    // superblock. The second case has rw in front and ro behind and still counts as an image.
    const Case cases[] = {
        {"read-only loop with a backing file",
         {7, 3},
         "40 22 7:3 / /media/Korvane\\040Tobbin ro,nosuid shared:9 - iso9660 /dev/loop3 ro\n",
         {3},
         true},
        {"read-only only in the superblock options",
         {7, 3},
         "40 22 7:3 / /media/img rw,nosuid shared:9 - squashfs /dev/loop3 ro\n",
         {3},
         true},
        {"read-only loop without a backing file (detached)",
         {7, 3},
         "40 22 7:3 / /media/img ro shared:9 - squashfs /dev/loop3 ro\n",
         {},
         false},
        {"read-write loop",
         {7, 4},
         "41 22 7:4 / /media/rw rw shared:9 - ext4 /dev/loop4 rw\n",
         {4},
         false},
        {"FUSE mount of an AppImage",
         {0, 51},
         "42 22 0:51 / /tmp/.mount_KorvaXY ro,nosuid,nodev shared:10 - fuse.KorvaneTobbin "
         "KorvaneTobbin ro,user_id=1000\n",
         {},
         false},
        {"tmpfs", {0, 22}, "", {}, false},
        {"a read-only disk that is not a loop",
         {8, 17},
         "43 22 8:17 / /media/cdrom ro shared:11 - iso9660 /dev/sdb1 ro\n",
         {},
         false},
        {"no mount for the device", {7, 9}, "", {9}, false},
        {"a damaged line",
         {7, 3},
         "40 22 7:x / /media/img ro - iso9660 /dev/loop3 ro\n",
         {3},
         false},
    };
    for (const auto& c : cases) {
        auto probe = probeFor(c.device, kSystem + c.mount, c.backed);
        // The path is the same for the whole table. In the first case it does not even lie below
        // the mount point, so that answer rests on the device number.
        EXPECT_EQ(DiskImageLaunch::isInsideReadOnlyImage("/media/img/korvane-tobbin", probe),
                  c.image)
            << c.name;
    }
}

// The same image bind-mounted read-write elsewhere: the mount that holds the path decides.
TEST(DiskImageLaunch, TheMountThatHoldsThePathDecides) {
    // Both lines carry device 7:3 and an rw superblock and differ in mount point and in ro against
    // rw, so the device number cannot settle the answer.
    const std::string mounts = kSystem + "40 22 7:3 / /media/img ro shared:9 - ext4 /dev/loop3 rw\n"
                                         "41 22 7:3 / /srv/copy rw shared:9 - ext4 /dev/loop3 rw\n";
    auto probe = probeFor({7, 3}, mounts, {3});
    EXPECT_TRUE(DiskImageLaunch::isInsideReadOnlyImage("/media/img/bin/app", probe));
    EXPECT_FALSE(DiskImageLaunch::isInsideReadOnlyImage("/srv/copy/bin/app", probe));
    EXPECT_FALSE(DiskImageLaunch::isInsideReadOnlyImage("", probe));
}

TEST(DiskImageLaunch, MountInfoLines) {
    // The escape takes three octal digits: \040 is a space and the 2 behind it is plain text. The
    // fields master:1 and shared:2 are optional and have to be skipped up to the dash.
    auto mount = MountInfoDiskImageProbe::parseLine(
        "36 35 98:0 /mnt1 /mnt\\0402 rw,noatime master:1 shared:2 - ext3 /dev/root "
        "rw,errors=continue");
    ASSERT_TRUE(mount);
    EXPECT_EQ(mount->device.major, 98u);
    EXPECT_EQ(mount->device.minor, 0u);
    EXPECT_EQ(mount->mountPoint, "/mnt 2");
    EXPECT_EQ(mount->fileSystem, "ext3");
    EXPECT_EQ(mount->superOptions, (std::vector<std::string>{"rw", "errors=continue"}));
    // In turn: an empty line, one that stops after the mount point, one without source and
    // superblock options, a device without a minor number, and optional fields that no dash ends.
    for (const char* bad : {"", "36 35 98:0 / /", "36 35 98:0 / / rw - ext3",
                            "36 35 98 / / rw - a b c", "1 2 3:4 / / rw x y z w v"})
        EXPECT_FALSE(MountInfoDiskImageProbe::parseLine(bad)) << bad;
}

// This machine's own files: the test binary is on no disk image.
TEST(DiskImageLaunch, TheSystemProbeAnswersForRealFiles) {
    EXPECT_FALSE(
        DiskImageLaunch::isInsideReadOnlyImage("/proc/self/exe", MountInfoDiskImageProbe()));
}
