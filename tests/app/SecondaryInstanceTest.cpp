/*
 * Checks how a second start of the program behaves: which arguments make it a login-item start,
 * how often and when it posts its request, and that a stuck process still ends. The timing tests
 * need a running Qt event loop, which the signal spy turns while it waits. For the watchdog test
 * this binary starts itself again with a flag that sends main into an endless pause.
 */
#include "app/SecondaryInstance.h"

#include "app/CommandLine.h"
#include "app/ExitWatchdog.h"
#include "app/LaunchContext.h"
#include "support/QtTestMain.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Path of this binary, filled in by main before the tests run.
std::string selfPath;

// If parse yields anything but a command line, std::get throws and the test fails.
LaunchContext contextOf(std::vector<std::string> arguments) {
    return LaunchContext::from(std::get<CommandLine>(CommandLine::parse(arguments)));
}

TEST(LaunchContextTest, OnlyTheAutostartFlagMakesALoginItemStart) {
    EXPECT_EQ(contextOf({}), LaunchContext::manual);
    EXPECT_TRUE(contextOf({}).forwardsReopen());
    EXPECT_EQ(contextOf({"--login-item"}), LaunchContext::loginItem);
    EXPECT_FALSE(contextOf({"--login-item"}).forwardsReopen());
    EXPECT_EQ(contextOf({"--capture"}), LaunchContext::manual);
}

TEST(SecondaryInstanceTest, ManualStartPostsThreeTimesThenFinishes) {
    QElapsedTimer clock;
    std::vector<qint64> posts;
    SecondaryInstance secondary(LaunchContext::manual, [&] { posts.push_back(clock.elapsed()); });
    QSignalSpy finished(&secondary, &SecondaryInstance::finished);
    // Started right before the posts can begin, so their times count from the start.
    clock.start();
    secondary.start();
    ASSERT_TRUE(finished.wait(5000));
    const qint64 end = clock.elapsed();
    ASSERT_EQ(posts.size(), 3u);
    // The first post comes at once; the later ones and the end have lower limits alone, because a
    // busy machine may delay a timer but must not shorten it.
    EXPECT_LT(posts[0], 200);
    EXPECT_GE(posts[1], 250);
    EXPECT_GE(posts[2], 500);
    EXPECT_GE(end, 800);
    EXPECT_GT(end, posts[2]);
}

TEST(SecondaryInstanceTest, LoginItemStartForwardsNothing) {
    int posts = 0;
    SecondaryInstance secondary(LaunchContext::loginItem, [&] { ++posts; });
    QSignalSpy finished(&secondary, &SecondaryInstance::finished);
    secondary.start();
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(posts, 0);
}

// A secondary whose event loop hangs still ends, with status 0, when its watchdog fires.
TEST(ExitWatchdogTest, EndsAStuckProcessWithStatusZero) {
    std::string self = selfPath, flag = "--watchdog-child";
    char* args[] = {self.data(), flag.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, self.c_str(), nullptr, nullptr, args, environ), 0);
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 200 && done == 0; ++i) { // ten seconds at most
        // Returns 0 while the child still runs. A blocking wait would hang the tests if the
        // watchdog did not fire.
        done = ::waitpid(pid, &status, WNOHANG);
        if (done == 0)
            ::poll(nullptr, 0, 50);
    }
    if (done == 0)
        ::kill(pid, SIGKILL), ::waitpid(pid, nullptr, 0);
    // After a time-out done is still 0, so the test fails here, with the child already killed and
    // collected.
    ASSERT_EQ(done, pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace

int main(int argc, char** argv) {
    selfPath = std::filesystem::read_symlink("/proc/self/exe").string();
    // Comes before the test runner, or the child would run the tests again instead of hanging.
    if (argc > 1 && std::strcmp(argv[1], "--watchdog-child") == 0) {
        ExitWatchdog::arm(std::chrono::milliseconds(100));
        for (;;)
            ::pause(); // stuck until the watchdog ends us
    }
    return runQtTests(argc, argv, QtApplicationKind::core);
}
