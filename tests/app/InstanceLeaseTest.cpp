/*
 * Checks who gets the single-instance lease, what it leaves on disk and how it fails. The fixture
 * points XDG_DATA_HOME at a fresh folder, so the default lock file lands there and a program
 * already running cannot interfere. The lease is contended within one process, with a spawned
 * child around, and by a forked process that reports through a pipe. The failure test compares
 * whole messages.
 */
#include "app/InstanceLease.h"

#include "app/InstanceLeaseError.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

// POSIX leaves this declaration to the program. Passing it on gives the spawned child our
// environment.
extern char** environ;
namespace fs = std::filesystem;

namespace {

class InstanceLeaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the real name over the six X characters, so this has to be a writable
        // array.
        char pattern[] = "/tmp/korvane-lease-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        const char* old = std::getenv("XDG_DATA_HOME");
        // Copied before setenv runs, since getenv points into the environment itself. Unset is
        // kept apart from empty, so that TearDown can restore either.
        savedDataHome = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    }
    void TearDown() override {
        if (savedDataHome)
            ::setenv("XDG_DATA_HOME", savedDataHome->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        fs::remove_all(root);
    }
    fs::path root;
    std::optional<std::string> savedDataHome;
};

pid_t spawn(std::vector<std::string> argv) {
    std::vector<char*> args;
    // The pointers lead into the strings of argv, which is our own copy and lives until the call
    // returns.
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ), 0);
    return pid;
}

// The kill spares us the child's full sleep, and waitpid collects it so that no zombie stays
// behind.
void reap(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

TEST_F(InstanceLeaseTest, DefaultLocationIsPrivateAndFirstLeaseIsPrimary) {
    InstanceLease lease;
    EXPECT_TRUE(lease.isPrimary());
    const fs::path file = root / "data" / "Korvane" / "instance.lock";
    EXPECT_EQ(InstanceLease::defaultURL(), file);
    struct stat st {};
    ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
    // The mask drops the file type bits from st_mode and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(InstanceLeaseTest, SecondLeaseIsSecondaryUntilTheFirstEnds) {
    // Held by pointer, so the test can end this lease while the second one is still open.
    auto first = std::make_unique<InstanceLease>();
    InstanceLease second;
    EXPECT_TRUE(first->isPrimary());
    EXPECT_FALSE(second.isPrimary());
    EXPECT_GE(second.descriptor(), 0); // kept open, without the lock
    first.reset();
    // The second lease is still alive here: a descriptor without the lock does not stand in the
    // way of a new primary.
    EXPECT_TRUE(InstanceLease().isPrimary());
}

// flock follows the open file description: a child that inherited the descriptor would keep the
// lock after we end, and every later start would be a secondary with nobody to answer it.
TEST_F(InstanceLeaseTest, ChildProcessesDoNotInheritTheLock) {
    auto lease = std::make_unique<InstanceLease>();
    ASSERT_TRUE(lease->isPrimary());
    const pid_t child = spawn({"/bin/sleep", "30"});
    lease.reset();
    EXPECT_TRUE(InstanceLease().isPrimary());
    reap(child);
}

// A start in another process: it takes the lease, reports whether it is primary, and holds on
// until told to end.
class OtherStart {
public:
    OtherStart() {
        // One pipe for each direction: report brings one byte with the answer, release carries no
        // data and is just closed. The child has to close its copy of release[1], or its read
        // would not see the end of the pipe when the parent closes the other copy, and both would
        // wait forever.
        int report[2], release[2];
        EXPECT_EQ(::pipe(report), 0);
        EXPECT_EQ(::pipe(release), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(report[0]);
            ::close(release[1]);
            char primary = 0;
            // If the lease throws, the child ends without writing. The parent's read then returns
            // 0 and the expectation fails instead of hanging.
            try {
                // Lives until the read below returns, so the lock is held for as long as the
                // parent keeps its end open.
                InstanceLease lease;
                primary = lease.isPrimary() ? 1 : 0;
                (void)::write(report[1], &primary, 1);
                (void)::read(release[0], &primary, 1);
            } catch (...) {
            }
            ::_exit(0);
        }
        ::close(report[1]);
        ::close(release[0]);
        release_ = release[1];
        char primary = 0;
        // Blocks until the child has tried for the lease, so the answer is settled when the
        // constructor returns.
        EXPECT_EQ(::read(report[0], &primary, 1), 1);
        ::close(report[0]);
        isPrimary = primary == 1;
    }
    // Closing the pipe lets the child go, and waitpid then makes sure that it has ended. In the
    // other order the two would wait for each other.
    ~OtherStart() {
        ::close(release_);
        ::waitpid(pid_, nullptr, 0);
    }
    bool isPrimary = false;

private:
    pid_t pid_ = -1;
    int release_ = -1;
};

TEST_F(InstanceLeaseTest, TwoProcessesShareOneLease) {
    {
        OtherStart other;
        EXPECT_TRUE(other.isPrimary);
        EXPECT_FALSE(InstanceLease().isPrimary());
    }
    // The other process has ended: its lock went with it.
    InstanceLease lease;
    EXPECT_TRUE(lease.isPrimary());
    // The roles are now swapped: this process holds the lease before the other one starts.
    OtherStart second;
    EXPECT_FALSE(second.isPrimary);
}

// Every failure names the file or folder and the reason, for the start-up alert.
TEST_F(InstanceLeaseTest, FailuresNameThePathAndTheReason) {
    // The target exists and is a regular file, so the refusal is due to the link itself.
    const fs::path target = root / "elsewhere";
    std::ofstream(target).put('x');
    const fs::path link = root / "link.lock", fifo = root / "fifo.lock";
    fs::create_symlink(target, link);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::ofstream(root / "file").put('x');
    // A path through a regular file, below which no folder can be created.
    const fs::path blocked = root / "file" / "data";

    struct Case {
        // Without a value the lease uses its default location, which then follows dataHome.
        std::optional<fs::path> url;
        const char* dataHome;
        std::string message;
    };
    const Case cases[] = {
        {link, nullptr,
         "ロックファイル「" + link.string() +
             "」を開けません（シンボリックリンクか、循環するリンクです）。"},
        {fifo, nullptr,
         "ロックファイル「" + fifo.string() + "」を開けません（通常のファイルではありません）。"},
        {std::nullopt, blocked.c_str(),
         "フォルダ「" + blocked.string() +
             "」を作成できません（途中のパスがフォルダではありません）。"},
    };
    for (const Case& c : cases) {
        if (c.dataHome)
            ::setenv("XDG_DATA_HOME", c.dataHome, 1);
        try {
            InstanceLease lease(c.url);
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const InstanceLeaseError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

TEST_F(InstanceLeaseTest, MissingFoldersArePrivate) {
    ::setenv("XDG_DATA_HOME", (root / "new" / "share").c_str(), 1);
    InstanceLease lease;
    // None of the three levels existed before, so the private mode has to hold for the parents as
    // well as for the last folder.
    for (const fs::path& folder :
         {root / "new", root / "new" / "share", root / "new" / "share" / "Korvane"}) {
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
    }
}

} // namespace
