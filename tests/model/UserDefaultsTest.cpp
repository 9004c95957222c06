/*
 * Exercises the file store behind the settings on a real file system, with one file per key. A
 * read gives the value, nothing, or a failure with its reason; data() reduces the last two to
 * nullopt. A failed write throws and also leaves a message for the user in lastWriteError(), which
 * a later successful write clears. Many tests put something awkward at the key's path first, such
 * as a folder, a FIFO or a link, and then check the wording and what remains on disk.
 */
#include "model/UserDefaults.h"

#include "support/TempDir.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

TEST(UserDefaults, WritesPrivateFilesAtomically) {
    TempDir dir;
    // Neither folder exists yet. Reading must cope with that, and the first write must succeed
    // without the caller creating them.
    UserDefaults store(dir.path() / "nested" / "korvane");
    EXPECT_EQ(store.data("OCRSettings.v1"), std::nullopt);
    store.setData("OCRSettings.v1", "first");
    // The explicit length matters because the literal holds a NUL: 6 + 1 + 6 = 13 bytes. Without
    // it the string would end at "second".
    store.setData("OCRSettings.v1", std::string("second\0binary", 13));
    EXPECT_EQ(store.data("OCRSettings.v1"), std::string("second\0binary", 13));

    struct stat st {};
    ASSERT_EQ(::stat((store.directory() / "OCRSettings.v1").c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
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
    // The comparison looks at the value held; an optional holding false would itself test as true.
    EXPECT_EQ(store.boolean("UpdateRelaunch.pending"), false);
    // A text that setBoolean does not write reads as no value, so a caller can tell a garbled flag
    // from a false one.
    store.setData("UpdateRelaunch.pending", "yes");
    EXPECT_EQ(store.boolean("UpdateRelaunch.pending"), std::nullopt);
    store.remove("UpdateRelaunch.pending");
    // The second call finds nothing to remove and must not throw.
    store.remove("UpdateRelaunch.pending");
    EXPECT_EQ(store.data("UpdateRelaunch.pending"), std::nullopt);
}

TEST(UserDefaults, KeysCannotLeaveTheStore) {
    TempDir dir;
    UserDefaults store(dir.path() / "store");
    // A key is used as a file name, so empty names, names with a slash and names that start with a
    // dot are refused, for reading as well as writing.
    for (const char* key : {"", ".", "..", "../escape", "a/b", ".hidden"}) {
        EXPECT_THROW(store.setData(key, "x"), std::invalid_argument) << key;
        EXPECT_THROW(store.data(key), std::invalid_argument) << key;
    }
    // From the store folder, "../escape" would land here, one level up.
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
    // The single entry is the folder made above; a temporary file left behind would make it two.
    EXPECT_EQ(entries, 1);
    EXPECT_EQ(store.data("key"), std::nullopt);
}

// A disk that fills up under the write: the message names the setting's file, not the
// temporary one that is gone again.
TEST(UserDefaults, AFailedWriteNamesTheSettingsFile) {
    TempDir dir;
    UserDefaults store(dir.path());
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with an error that setData can report.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. An unprivileged process cannot raise its hard limit again,
    // so lowering that one would stop the test from restoring it.
    struct rlimit small = before;
    small.rlim_cur = 16; // what a full disk does to the write, with EFBIG in place of ENOSPC
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string message;
    // The error is only noted here and checked after the limit is back, since the limit covers the
    // whole process and could also cut off test output that goes to a file.
    try {
        store.setData("key", std::string(4096, 'x'));
    } catch (const std::system_error& error) {
        message = error.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous);
    EXPECT_NE(message.find((dir.path() / "key").string()), std::string::npos) << message;
    EXPECT_EQ(message.find(".key."), std::string::npos) << message;
    const auto said = store.lastWriteError().value_or("");
    // The closing bracket straight after the path shows that the quoted name ends with the key and
    // has no temporary suffix.
    EXPECT_NE(said.find((dir.path() / "key").string() + "」"), std::string::npos) << said;
}

namespace {

namespace fs = std::filesystem;

// What read() gives, run where a regression that blocks on a FIFO cannot hang the test: after a
// generous wait the FIFO gets a writer, which releases a blocked open, and the test fails.
UserDefaults::Stored readWithoutHanging(const UserDefaults& store, const char* key) {
    // Capturing by reference is fine because get() below waits for the thread before this function
    // returns.
    auto reading = std::async(std::launch::async, [&] { return store.read(key); });
    if (reading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "reading blocked";
        // A write-only, non-blocking open of a FIFO fails at once when no reader is there, so this
        // rescue cannot hang itself. If it succeeds, closing it gives the reader end of file.
        const int writer = ::open((store.directory() / key).c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    return reading.get();
}

// Gives a fixed text when there is no failure, so a wrong result shows up as a plain string
// mismatch.
std::string failureReason(const UserDefaults::Stored& stored) {
    auto* failure = std::get_if<UserDefaults::ReadFailure>(&stored);
    return failure ? failure->reason : "(no failure)";
}

} // namespace

TEST(UserDefaults, ThingsThatAreNoRegularFileAreRefusedWithTheirReason) {
    TempDir dir;
    UserDefaults store(dir.path());
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
    fs::create_directory(dir.path() / "folder");
    // Reading /dev/zero never reaches an end, so the type check must follow the link before any
    // content is read. The reason then speaks of the link's target.
    fs::create_symlink("/dev/zero", dir.path() / "device");
    fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");

    EXPECT_EQ(readWithoutHanging(store, "fifo"),
              UserDefaults::Stored(
                  UserDefaults::ReadFailure{dir.path() / "fifo", "通常のファイルではありません"}));
    EXPECT_EQ(failureReason(store.read("folder")), "フォルダです");
    EXPECT_EQ(failureReason(store.read("device")), "リンク先が通常のファイルではありません");
    EXPECT_EQ(failureReason(store.read("dangling")), "リンク先のファイルがありません");
    // data() cannot tell a refused file from a missing one; read() can, with a ReadFailure for the
    // first and monostate for the second.
    EXPECT_EQ(store.data("fifo"), std::nullopt);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(store.read("absent")));
}

// Dotfile managers keep the real file elsewhere and link to it.
TEST(UserDefaults, ALinkToTheUsersFileIsReadAndWrittenThrough) {
    TempDir dir;
    const fs::path dotfiles = dir.path() / "dotfiles", target = dotfiles / "settings.json";
    fs::create_directories(dotfiles);
    // The unnamed stream closes at the end of the statement, so the text is in the file before the
    // store reads it.
    std::ofstream(target) << "old";
    UserDefaults store(dir.path() / "store");
    fs::create_directories(store.directory());
    fs::create_symlink(target, store.directory() / "OCRSettings.v1");

    EXPECT_EQ(store.data("OCRSettings.v1"), "old");
    store.setData("OCRSettings.v1", "new");
    // Renaming a new file over the link would replace the link and leave the target with its old
    // text. The write therefore has to go to the target's own path.
    EXPECT_TRUE(fs::is_symlink(store.directory() / "OCRSettings.v1"));
    EXPECT_EQ(store.data("OCRSettings.v1"), "new");
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");
    // The temporary file went beside the target and is gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(dotfiles), fs::directory_iterator()), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(store.directory()), fs::directory_iterator()),
              1);
    EXPECT_EQ(store.lastWriteError(), std::nullopt);
}

TEST(UserDefaults, ALinkToSomeoneElsesFileIsRefusedVisibly) {
    TempDir dir;
    fs::path target = "/etc/passwd"; // another user's when we are not root
    // The target must belong to a user other than the one running the test, so root makes a file
    // and gives it to uid 65534.
    if (::getuid() == 0) {
        target = dir.path() / "theirs";
        std::ofstream(target) << "theirs";
        ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
    }
    UserDefaults store(dir.path() / "store");
    fs::create_directories(store.directory());
    const fs::path link = store.directory() / "OCRSettings.v1";
    fs::create_symlink(target, link);

    EXPECT_EQ(failureReason(store.read("OCRSettings.v1")), "リンク先が他のユーザーのファイルです");
    EXPECT_THROW(store.setData("OCRSettings.v1", "mine"), std::system_error);
    // The reason is the one read() gave, but the path quoted is the link in the store, not its
    // target.
    EXPECT_EQ(store.lastWriteError(),
              "設定を保存できませんでした。「" + link.string() +
                  "」に書き込めません（リンク先が他のユーザーのファイルです）。");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_NE(store.data("OCRSettings.v1"), "mine");
}

TEST(UserDefaults, TheStoreFolderIsPrivate) {
    TempDir dir;
    UserDefaults store(dir.path() / "config" / "korvane");
    store.setData("key", "value");
    // The parent is checked too, because it was also missing and gets created along with the
    // store's folder.
    for (const fs::path& folder : {dir.path() / "config", store.directory()}) {
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
    }
}

TEST(UserDefaults, TheLastFailedWriteIsKeptUntilAWriteSucceeds) {
    TempDir dir;
    std::ofstream(dir.path() / "file") << "x";
    // A regular file stands where a parent folder is needed, so the store's folder cannot be made.
    // The message then names that folder, whereas the second store below gets as far as the key
    // and names the key's path.
    UserDefaults blocked(dir.path() / "file" / "korvane");
    EXPECT_THROW(blocked.setData("key", "value"), std::system_error);
    EXPECT_EQ(blocked.lastWriteError(),
              "設定を保存できませんでした。「" + (dir.path() / "file" / "korvane").string() +
                  "」に書き込めません（途中のパスがフォルダではありません）。");

    UserDefaults store(dir.path() / "store");
    fs::create_directories(store.directory() / "key" / "inside");
    EXPECT_THROW(store.setData("key", "new"), std::system_error);
    EXPECT_EQ(store.lastWriteError(), "設定を保存できませんでした。「" +
                                          (store.directory() / "key").string() +
                                          "」に書き込めません（フォルダです）。");
    fs::remove_all(store.directory() / "key");
    // With the obstacle gone the same write goes through, and its success clears the message.
    store.setData("key", "new");
    EXPECT_EQ(store.lastWriteError(), std::nullopt);
}
