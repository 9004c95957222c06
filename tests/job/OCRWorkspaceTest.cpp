/*
 * Checks the private directory that each OCR job works in: its name and mode, its removal by hand
 * or at the end of its scope, and the clean-up of those that dead processes left behind. Each test
 * has its own temporary root, so the clean-up sees only what that test put there.
 */
#include "job/OCRWorkspace.h"

#include "support/TempDir.h"

#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>

TEST(OCRWorkspace, PrivateUniqueDirectories) {
    TempDir root;
    OCRWorkspace a(root.path()), b(root.path());
    // The form of a random UUID in capitals: the third group starts with the version, 4, and the
    // fourth with 8, 9, A or B.
    const std::regex name(
        "Korvane-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    for (const OCRWorkspace* w : {&a, &b}) {
        EXPECT_EQ(w->directory().parent_path(), root.path());
        EXPECT_TRUE(std::regex_match(w->directory().filename().string(), name)) << w->directory();
        struct stat st {};
        ASSERT_EQ(::stat(w->directory().c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(w->image(), w->directory() / "selection.png");
    }
    EXPECT_NE(a.directory(), b.directory());
}

TEST(OCRWorkspace, RemovedWithItsContents) {
    TempDir root;
    std::filesystem::path dir;
    {
        OCRWorkspace w(root.path());
        dir = w.directory();
        std::ofstream(w.image()) << "png";
        std::filesystem::create_directories(dir / "cli-schema" / "v2");
        w.remove();
        EXPECT_FALSE(std::filesystem::exists(dir));
        // A second removal does nothing, and the destructor that follows has to cope with it too.
        w.remove();
    }
    // A neighbour under the same root must outlive the removal of the other.
    OCRWorkspace other(root.path());
    const auto otherDir = other.directory();
    {
        OCRWorkspace scoped(root.path());
        dir = scoped.directory();
    }
    EXPECT_FALSE(std::filesystem::exists(dir));
    EXPECT_TRUE(std::filesystem::exists(otherDir));
}

TEST(OCRWorkspace, UncreatableRootThrows) {
    TempDir root;
    // A regular file in the path makes creating the directory fail.
    std::ofstream(root.path() / "file") << "x";
    EXPECT_THROW(OCRWorkspace(root.path() / "file" / "below"), std::system_error);
}

// What a killed job left is removed by the next start; what a live one holds, what someone else
// put there under our name and what was made a moment ago stay.
TEST(OCRWorkspace, OnlyAbandonedWorkspacesAreRemoved) {
    namespace fs = std::filesystem;
    TempDir root;
    const auto age = [](const fs::path& path) {
        // Sets both times one hour back, on a link itself and not on its target. It must run after
        // the contents are written, since adding an entry renews a directory's modification time.
        const timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, AT_SYMLINK_NOFOLLOW), 0) << path;
    };
    // A killed process: its directory and picture stay, its lock went with it.
    const auto abandoned = root.path() / "Korvane-0E4F3B2A-1C5D-4E6F-8A7B-9C0D1E2F3A4B";
    ASSERT_EQ(::mkdir(abandoned.c_str(), 0700), 0);
    std::ofstream(abandoned / "selection.png") << "screen";
    age(abandoned);
    const auto young = root.path() / "Korvane-1E4F3B2A-1C5D-4E6F-8A7B-9C0D1E2F3A4B";
    ASSERT_EQ(::mkdir(young.c_str(), 0700), 0);
    const auto open = root.path() / "Korvane-2E4F3B2A-1C5D-4E6F-8A7B-9C0D1E2F3A4B";
    ASSERT_EQ(::mkdir(open.c_str(), 0755), 0); // not one of ours: a workspace is 0700
    age(open);
    const auto link = root.path() / "Korvane-3E4F3B2A-1C5D-4E6F-8A7B-9C0D1E2F3A4B";
    fs::create_symlink(abandoned, link);
    age(link);
    OCRWorkspace live(root.path());
    std::ofstream(live.image()) << "screen";
    age(live.directory());

    OCRWorkspace::removeAbandoned(root.path());
    EXPECT_FALSE(fs::exists(abandoned));
    for (const auto& kept : {young, open, live.directory()})
        EXPECT_TRUE(fs::is_directory(kept)) << kept;
    // is_symlink() looks at the link itself; its target was just removed, so exists() would say
    // false.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::exists(live.image()));
}
