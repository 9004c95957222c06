/*
 * Checks that readRegularFile returns a file's bytes up to a limit, refuses other kinds of file,
 * and calls a checkpoint while reading. Each test makes its files in the fixture's workspace and
 * compares failures by their system message.
 */
#include "common/FileBytes.h"

#include "job/OCRWorkspace.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The error's code, or "read" when the file was read.
template <class F> std::string outcome(F&& f) {
    try {
        f();
        return "read";
    } catch (const std::system_error& e) {
        return e.code().message();
    }
}

class RegularFile : public testing::Test {
protected:
    fs::path file(const std::string& name, const std::string& text) {
        const fs::path path = directory.directory() / name;
        // The temporary stream closes at the end of this statement, so the bytes are written
        // before the path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    OCRWorkspace directory;
};

TEST_F(RegularFile, ReadsUpToTheLimitAndRefusesMore) {
    const fs::path four = file("four", "abcd");
    // The limit is inclusive: four bytes pass at 4 and fail at 3.
    EXPECT_EQ(readRegularFile(four, 4), "abcd");
    EXPECT_EQ(outcome([&] { readRegularFile(four, 3); }), std::strerror(EFBIG));
    EXPECT_EQ(readRegularFile(file("empty", ""), 0), "");
}

TEST_F(RegularFile, RefusesWhatIsNotARegularFileWithoutBlocking) {
    // Opening a FIFO for reading normally waits for a writer, and none comes here, so a blocking
    // open would hang the test.
    const fs::path fifo = directory.directory() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path zero = directory.directory() / "zero";
    // The link leads to a device that never ends. Expecting EINVAL, not EFBIG, shows that the type
    // is refused, not the size.
    fs::create_symlink("/dev/zero", zero);
    const std::string notRegular = std::strerror(EINVAL);
    EXPECT_EQ(outcome([&] { readRegularFile(fifo, 1 << 20); }), notRegular);
    EXPECT_EQ(outcome([&] { readRegularFile(zero, 1 << 20); }), notRegular);
    EXPECT_EQ(outcome([&] { readRegularFile(directory.directory(), 1 << 20); }), notRegular);
    EXPECT_EQ(outcome([&] { readRegularFile(directory.directory() / "missing", 1); }),
              std::strerror(ENOENT));
}

TEST_F(RegularFile, CheckpointRunsBeforeEachChunkAndCanEndTheRead) {
    const fs::path large = file("large", std::string(200 * 1024, 'x'));
    int calls = 0;
    EXPECT_EQ(readRegularFile(large, 1 << 20, [&] { ++calls; }).size(), 200u * 1024);
    // A lower bound leaves the chunk size free to change.
    EXPECT_GE(calls, 2);

    // Not a std::exception, so it must pass through the read unconverted.
    struct Stop {};
    EXPECT_THROW(readRegularFile(large, 1 << 20, [] { throw Stop{}; }), Stop);
}

} // namespace
