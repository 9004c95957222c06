#include "job/OCRWorkspace.h"

#include "support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>

TEST(OCRWorkspace, PrivateUniqueDirectories) {
    TempDir root;
    OCRWorkspace a(root.path()), b(root.path());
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
        w.remove();
    }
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
    std::ofstream(root.path() / "file") << "x";
    EXPECT_THROW(OCRWorkspace(root.path() / "file" / "below"), std::system_error);
}
