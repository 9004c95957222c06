#include "model/UserDefaults.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

TEST(UserDefaults, WritesPrivateFilesAtomically) {
    TempDir dir;
    UserDefaults store(dir.path() / "nested" / "korvane");
    EXPECT_EQ(store.data("OCRSettings.v1"), std::nullopt);
    store.setData("OCRSettings.v1", "first");
    store.setData("OCRSettings.v1", std::string("second\0binary", 13));
    EXPECT_EQ(store.data("OCRSettings.v1"), std::string("second\0binary", 13));

    struct stat st {};
    ASSERT_EQ(::stat((store.directory() / "OCRSettings.v1").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Nothing but the value itself is left behind.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(store.directory())) {
        EXPECT_EQ(entry.path().filename(), "OCRSettings.v1");
        ++files;
    }
    EXPECT_EQ(files, 1);
}

TEST(UserDefaults, Booleans) {
    TempDir dir;
    UserDefaults store(dir.path());
    store.setBoolean("UpdateRelaunch.pending", true);
    EXPECT_EQ(store.boolean("UpdateRelaunch.pending"), true);
    store.setBoolean("UpdateRelaunch.pending", false);
    EXPECT_EQ(store.boolean("UpdateRelaunch.pending"), false);
    store.setData("UpdateRelaunch.pending", "yes");
    EXPECT_EQ(store.boolean("UpdateRelaunch.pending"), std::nullopt);
    store.remove("UpdateRelaunch.pending");
    store.remove("UpdateRelaunch.pending");
    EXPECT_EQ(store.data("UpdateRelaunch.pending"), std::nullopt);
}

TEST(UserDefaults, KeysCannotLeaveTheStore) {
    TempDir dir;
    UserDefaults store(dir.path() / "store");
    for (const char* key : {"", ".", "..", "../escape", "a/b", ".hidden"}) {
        EXPECT_THROW(store.setData(key, "x"), std::invalid_argument) << key;
        EXPECT_THROW(store.data(key), std::invalid_argument) << key;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "escape"));
}

TEST(UserDefaults, FailedWriteLeavesNoTemporaryFile) {
    TempDir dir;
    UserDefaults store(dir.path());
    // A directory where the value should go makes the final rename fail.
    std::filesystem::create_directories(dir.path() / "key" / "inside");
    EXPECT_THROW(store.setData("key", "new"), std::system_error);
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 1);
    EXPECT_EQ(store.data("key"), std::nullopt);
}
