#include "process/CLIProcess.h"

#include "FakeScenario.h"
#include "job/Cancellation.h"
#include "support/ErrorOf.h"
#include "support/TempDir.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <pwd.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// True once `pid` is gone and reaped (a zombie still answers kill(pid, 0)).
bool goneWithin(pid_t pid, std::chrono::milliseconds bound) {
    auto end = Clock::now() + bound;
    while (Clock::now() < end) {
        if (::kill(pid, 0) != 0 && errno == ESRCH)
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// True once `pid` runs no more: gone, or a zombie that only its new parent can reap (an orphaned
// grandchild belongs to whatever reaps orphans here, not to us).
bool stoppedWithin(pid_t pid, std::chrono::milliseconds bound) {
    auto end = Clock::now() + bound;
    while (Clock::now() < end) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        auto close = text.rfind(')');
        if (!stat || close == std::string::npos || text.substr(close + 2, 1) == "Z")
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

size_t entriesIn(const char* directory) {
    size_t count = 0;
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(directory))
        ++count;
    return count;
}

class CLIProcessTest : public ::testing::Test {
protected:
    // A fake CLI in the workspace, named `name`, running `steps`.
    std::string fake(const std::string& steps, const std::string& name = "fake") {
        return writeFakeCLI(workspace.path() / name, steps).string();
    }
    std::shared_ptr<CLIProcess> start(const std::string& steps, double timeout = 10,
                                      std::shared_ptr<Cancellation> cancellation = nullptr,
                                      int64_t limit = CLIProcess::defaultOutputLimit) {
        return CLIProcess::start(fake(steps), {}, workspace.path(), timeout, cancellation, limit);
    }
    std::vector<std::string> allLines(CLIProcess& process) {
        std::vector<std::string> lines;
        while (auto line = process.nextLine())
            lines.push_back(*line);
        return lines;
    }

    TempDir workspace;
};

TEST_F(CLIProcessTest, RefusesPathsThatAreNotExecutableFiles) {
    auto plain = workspace.path() / "plain";
    std::ofstream(plain) << "data";
    struct Case {
        std::string path;
        std::string name;
    };
    const Case cases[] = {
        {"codex", "codex"},
        {"bin/codex", "codex"},
        {"/nonexistent/bin/codex", "codex"},
        {plain.string(), "plain"},
        {workspace.path().string() + "/", workspace.path().filename().string()},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorOf([&] { CLIProcess::start(c.path, {}, workspace.path(), 5); }),
                  OCRError::missingCLI(c.name))
            << c.path;
}

TEST_F(CLIProcessTest, ExecFailureIsToldApartFromExit127) {
    auto garbage = workspace.path() / "garbage";
    std::ofstream(garbage) << "\x7f"
                              "ELF but not really\n";
    std::filesystem::permissions(garbage, std::filesystem::perms::owner_all);
    try {
        CLIProcess::start(garbage.string(), {}, workspace.path(), 5);
        FAIL() << "a file the system cannot execute was started";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), ENOEXEC);
    }

    auto process = start("exit 127");
    EXPECT_EQ(process->finish(), 127);
    process->stop();
}

TEST_F(CLIProcessTest, LinesSplitAtLineFeedOnly) {
    auto process = start("raw a\\n\\nb\\r\\nc");
    EXPECT_EQ(allLines(*process), (std::vector<std::string>{"a", "", "b\r", "c"}));
    EXPECT_EQ(process->nextLine(), std::nullopt); // stays at the end
    process->stop();
}

TEST_F(CLIProcessTest, LongLinesAndLinesAcrossReadsArriveWhole) {
    auto process = start("flood 300000 100000\nflood 1000000 80");
    auto lines = allLines(*process);
    process->stop();
    ASSERT_EQ(lines.size(), 3u + 12500u);
    for (size_t i = 0; i < lines.size(); ++i)
        ASSERT_EQ(lines[i], std::string(i < 3 ? 99999 : 79, 'x')) << "line " << i;
}

TEST_F(CLIProcessTest, BinaryAndMalformedUTF8PassThroughNextLineUnchanged) {
    auto process = start("raw \\xff\\xfe\\x00\\x01\\xc3(\\n");
    auto line = process->nextLine();
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, std::string("\xff\xfe\x00\x01\xc3(", 6));
    process->stop();
}

TEST_F(CLIProcessTest, NextJSONSkipsEmptyLinesAndRejectsNonObjects) {
    auto process = start("out {\"a\":1}\nout\nout {\"b\":2}\nout [1,2]\nout 42\nout {oops");
    EXPECT_EQ(process->nextJSON(), nlohmann::json({{"a", 1}}));
    EXPECT_EQ(process->nextJSON(), nlohmann::json({{"b", 2}}));
    EXPECT_EQ(errorOf([&] { process->nextJSON(); }), OCRError::invalidResponse());
    EXPECT_THROW(process->nextJSON(), nlohmann::json::parse_error); // a bare scalar
    EXPECT_THROW(process->nextJSON(), nlohmann::json::parse_error);
    EXPECT_EQ(process->nextJSON(), std::nullopt);
    process->stop();
}

TEST_F(CLIProcessTest, OutputLimitIsInclusive) {
    auto exact = start("flood 1000 10", 10, nullptr, 1000);
    EXPECT_EQ(allLines(*exact).size(), 100u);
    exact->stop();

    // One byte more (in one write, so one read) and none of its complete lines comes through.
    auto over = start("flood 1001 10", 10, nullptr, 1000);
    EXPECT_EQ(errorOf([&] { over->nextLine(); }), OCRError::outputTooLarge());
    EXPECT_EQ(errorOf([&] { over->nextLine(); }), OCRError::outputTooLarge());
    over->stop();
}

TEST_F(CLIProcessTest, FloodPastTheDefaultLimitIsStoppedAndReaped) {
    auto process = start("flood 20000000 100\nhang");
    auto error = errorOf([&] {
        while (process->nextLine()) {
        }
    });
    EXPECT_EQ(error, OCRError::outputTooLarge());
    pid_t pid = process->processIdentifier();
    process->stop(); // blocked writing into a pipe nobody reads: SIGTERM ends it
    EXPECT_TRUE(goneWithin(pid, 3s));
}

TEST_F(CLIProcessTest, QueuedLinesDoNotOutrunCancellationOrDeadline) {
    // One write, so once "one" has been taken, "two" is queued.
    auto cancellation = std::make_shared<Cancellation>();
    auto cancelled = start("raw one\\ntwo\\n\nhang", 10, cancellation);
    EXPECT_EQ(cancelled->nextLine(), "one");
    cancellation->cancel();
    EXPECT_EQ(errorOf([&] { cancelled->nextLine(); }), OCRError::cancelled());

    auto late = start("raw one\\ntwo\\n\nhang", 0.5);
    EXPECT_EQ(late->nextLine(), "one");
    EXPECT_EQ(errorOf([&] { late->finish(); }), OCRError::timeout());
    EXPECT_EQ(errorOf([&] { late->nextLine(); }), OCRError::timeout());
    cancelled->stop();
    late->stop();
}

TEST_F(CLIProcessTest, AnExceededLimitWinsOverAPassedDeadline) {
    auto process = start("flood 2000 10\nhang", 0.3, nullptr, 1000);
    // finish() returns only once the deadline has passed; the flood was read long before.
    EXPECT_EQ(errorOf([&] { process->finish(); }), OCRError::timeout());
    EXPECT_EQ(errorOf([&] { process->nextLine(); }), OCRError::outputTooLarge());
    process->stop();
}

TEST_F(CLIProcessTest, SilentChildTimesOutAndIsReaped) {
    struct Case {
        const char* steps;
        const char* what;
    };
    const Case cases[] = {
        {"hang", "never writes"},
        {"raw partial line\nhang", "partial line then hang"},
    };
    for (const auto& c : cases) {
        auto process = start(c.steps, 0.5);
        auto begin = Clock::now();
        EXPECT_EQ(errorOf([&] { process->nextLine(); }), OCRError::timeout()) << c.what;
        EXPECT_GE(secondsSince(begin), 0.45) << c.what;
        EXPECT_LT(secondsSince(begin), 2.0) << c.what;
        pid_t pid = process->processIdentifier();
        process->stop();
        EXPECT_TRUE(goneWithin(pid, 3s)) << c.what;
    }
}

TEST_F(CLIProcessTest, ChildThatClosesStdoutAndKeepsRunning) {
    auto process = start("out last\nclose-stdout\nhang", 0.5);
    EXPECT_EQ(allLines(*process), std::vector<std::string>{"last"});
    EXPECT_EQ(errorOf([&] { process->finish(); }), OCRError::timeout());
    pid_t pid = process->processIdentifier();
    process->stop();
    EXPECT_TRUE(goneWithin(pid, 3s));
}

TEST_F(CLIProcessTest, CancellationFromAnotherThreadIsNoticedPromptly) {
    using Wait = std::function<void(CLIProcess&)>;
    for (const Wait& wait :
         {Wait([](CLIProcess& p) { p.nextLine(); }), Wait([](CLIProcess& p) { p.finish(); })}) {
        auto cancellation = std::make_shared<Cancellation>();
        auto process = start("hang", 30, cancellation);
        auto canceller = std::thread([&] {
            std::this_thread::sleep_for(100ms);
            cancellation->cancel();
        });
        auto begin = Clock::now();
        EXPECT_EQ(errorOf([&] { wait(*process); }), OCRError::cancelled());
        canceller.join();
        EXPECT_LT(secondsSince(begin), 1.0);
        pid_t pid = process->processIdentifier();
        process->stop();
        EXPECT_TRUE(goneWithin(pid, 3s));
    }
}

TEST_F(CLIProcessTest, StopKillsAChildThatIgnoresSigtermAboutASecondLater) {
    auto process = start("ignore-term\nout ready\nhang");
    ASSERT_EQ(process->nextLine(), "ready");
    pid_t pid = process->processIdentifier();
    auto begin = Clock::now();
    process->stop();
    EXPECT_LT(secondsSince(begin), 0.2); // never blocks
    EXPECT_EQ(process->finish(), 128 + SIGKILL);
    EXPECT_GE(secondsSince(begin), 0.9);
    EXPECT_LT(secondsSince(begin), 3.0);
    EXPECT_TRUE(goneWithin(pid, 1s));
}

TEST_F(CLIProcessTest, WaitForExitBoundsTheWaitAfterStop) {
    auto running = start("out ready\nhang");
    ASSERT_EQ(running->nextLine(), "ready");
    EXPECT_FALSE(running->waitForExit(0.2)); // nobody stopped it
    running->stop();
    EXPECT_TRUE(running->waitForExit(CLIProcess::exitGrace));

    auto stubborn = start("ignore-term\nout ready\nhang");
    ASSERT_EQ(stubborn->nextLine(), "ready");
    const pid_t pid = stubborn->processIdentifier();
    auto begin = Clock::now();
    stubborn->stop();
    EXPECT_TRUE(stubborn->waitForExit(CLIProcess::exitGrace)); // killed after its grace second
    EXPECT_GE(secondsSince(begin), 0.9);
    EXPECT_TRUE(goneWithin(pid, 100ms)); // already reaped
}

TEST_F(CLIProcessTest, FinishReportsExitStatusOrSignal) {
    struct Case {
        const char* steps;
        int status;
    };
    const Case cases[] = {{"", 0}, {"exit 3", 3}, {"signal 15", 128 + SIGTERM}};
    for (const auto& c : cases) {
        auto process = start(c.steps);
        EXPECT_EQ(process->finish(), c.status) << c.steps;
        process->stop(); // on an exited child: nothing to end
        process->stop();
        EXPECT_TRUE(goneWithin(process->processIdentifier(), 1s));
    }
}

TEST_F(CLIProcessTest, DestroyingWithoutStopStillEndsAndReapsTheChild) {
    pid_t pid;
    {
        auto process = start("hang");
        pid = process->processIdentifier();
    }
    EXPECT_TRUE(goneWithin(pid, 3s));
}

// A tool that exits while a helper of its own holds its output: the output ends with the child,
// and the helper goes with it, whether it stayed in the child's group or left it.
TEST_F(CLIProcessTest, OutputEndsWhenTheChildExitsAndItsHelperGoesWithIt) {
    auto process = start("out image written\ngrandchild 60000\nexit 0", 10);
    const auto begin = Clock::now();
    EXPECT_EQ(process->nextLine(), "image written");
    auto line = process->nextLine();
    ASSERT_TRUE(line);
    const pid_t helper = std::stoi(*line);
    EXPECT_EQ(process->nextLine(), std::nullopt);
    EXPECT_EQ(process->finish(), 0);
    EXPECT_LT(secondsSince(begin), 2.0);
    EXPECT_TRUE(stoppedWithin(helper, 1s));
    ::kill(helper, SIGKILL);

    // Out of reach in a session of its own, the helper still cannot hold the job.
    const auto pidFile = workspace.path() / "escaped";
    const auto script = workspace.path() / "escapes";
    std::ofstream(script) << "#!/bin/sh\necho done\nsetsid sh -c 'echo $$ > " << pidFile.string()
                          << "; exec sleep 60' &\nsleep 0.2\nprintf tail\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const auto escaping = CLIProcess::start(script.string(), {}, workspace.path(), 10);
    const auto started = Clock::now();
    EXPECT_EQ(allLines(*escaping), (std::vector<std::string>{"done", "tail"}));
    EXPECT_EQ(escaping->finish(), 0);
    EXPECT_LT(secondsSince(started), 2.0);
    escaping->stop();
    std::ifstream in(pidFile);
    pid_t escaped = 0;
    if (in >> escaped && escaped > 0)
        ::kill(escaped, SIGKILL);
}

// wl-copy forks a server that keeps the text on offer and holds our pipes: the copy is done when
// wl-copy exits, and neither its exit nor stopping it afterwards may end the server.
TEST_F(CLIProcessTest, AGroupMeantToOutliveTheChildSurvivesItsExitAndStop) {
    auto process =
        CLIProcess::start(fake("grandchild 30000\nexit 0"), {}, workspace.path(), 10, nullptr,
                          CLIProcess::defaultOutputLimit, {}, CLIProcess::Group::outlivesChild);
    auto line = process->nextLine();
    ASSERT_TRUE(line);
    const pid_t server = std::stoi(*line);
    EXPECT_EQ(process->finish(), 0);
    process->stop();
    process.reset();
    EXPECT_FALSE(stoppedWithin(server, 1500ms));
    ::kill(server, SIGKILL);
}

TEST_F(CLIProcessTest, StopEndsWhatTheChildStartedToo) {
    const char* scenarios[] = {
        "grandchild 60000\nhang",
        // The child heeds SIGTERM, its grandchild ignores it: it is killed as the child ends.
        "ignore-term\ngrandchild 60000\nheed-term\nhang",
        "ignore-term\ngrandchild 60000\nhang",
    };
    for (const char* steps : scenarios) {
        auto process = start(steps);
        auto line = process->nextLine();
        ASSERT_TRUE(line) << steps;
        const pid_t grandchild = std::stoi(*line);
        process->stop();
        EXPECT_TRUE(process->waitForExit(CLIProcess::exitGrace)) << steps;
        EXPECT_TRUE(stoppedWithin(grandchild, 1s)) << steps;
        ::kill(grandchild, SIGKILL);
    }
}

TEST_F(CLIProcessTest, RunReturnsOnlyOnceAStoppedChildIsGone) {
    // Cancelled once it ignores SIGTERM, the child goes on for 0.4 s and writes on its way out; a
    // caller that deletes the workspace after run() must find nothing written after that.
    const auto witness = workspace.path() / "late";
    const auto ready = workspace.path() / "ready";
    auto cancellation = std::make_shared<Cancellation>();
    std::thread canceller([&] {
        const auto end = Clock::now() + 20s;
        while (!std::filesystem::exists(ready) && Clock::now() < end)
            std::this_thread::sleep_for(10ms);
        cancellation->cancel();
    });
    const auto error = errorOf([&] {
        CLIProcess::run(
            fake("ignore-term\nwrite " + ready.string() + " yes\nsleep 400\nwrite {{arg:1}} late"),
            {witness.string()}, workspace.path(), 30, cancellation);
    });
    canceller.join();
    EXPECT_EQ(error, OCRError::cancelled());
    EXPECT_TRUE(std::filesystem::exists(witness));
}

TEST_F(CLIProcessTest, TheCLIsOwnFoldersLeadItsSearchPath) {
    // A CLI whose first line is "#!/usr/bin/env node" finds the node that was installed beside
    // it, whether it is run through a link elsewhere or from its own folder.
    const auto install = workspace.path() / "install" / "bin";
    const auto links = workspace.path() / "links";
    std::filesystem::create_directories(install);
    std::filesystem::create_directories(links);
    std::filesystem::create_symlink(KORVANE_FAKE_CLI, install / "fake-node");
    {
        std::ofstream script(install / "cli");
        script << "#!/usr/bin/env fake-node\nout interpreted\n";
    }
    std::filesystem::permissions(install / "cli", std::filesystem::perms::owner_all);
    std::filesystem::create_symlink(install / "cli", links / "cli");
    for (const auto& path : {install / "cli", links / "cli"})
        EXPECT_EQ(CLIProcess::run(path.string(), {}, workspace.path()), "interpreted\n") << path;
}

TEST_F(CLIProcessTest, ChildGetsTheFixedEnvironmentArgumentsAndDirectory) {
    ::setenv("KORVANE_OWN_VARIABLE", "must not leak", 1);
    auto path = fake("env\nout --\nargs\nout --\ncwd");
    auto process = CLIProcess::start(path, {"--flag", "two words", "", "日本語"}, workspace.path(),
                                     10, nullptr, CLIProcess::defaultOutputLimit,
                                     {{"DISPLAY", ":9"}, {"PATH", "/evil"}});
    ::unsetenv("KORVANE_OWN_VARIABLE");
    auto lines = allLines(*process);
    process->stop();

    auto* user = ::getpwuid(::getuid());
    // The CLI's folder leads the fixed list (and its real location, where a link leads there).
    std::string folders = workspace.path().string();
    if (const auto real = std::filesystem::canonical(workspace.path()); real != workspace.path())
        folders += ":" + real.string();
    std::vector<std::string> expected{
        "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1",
        "DISABLE_AUTOUPDATER=1",
        "DISPLAY=:9",
        std::string("HOME=") + user->pw_dir,
        "LANG=en_US.UTF-8",
        "PATH=" + folders + ":/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin",
        "TMPDIR=" + workspace.path().string(),
        std::string("USER=") + user->pw_name,
        "--",
        "--flag",
        "two words",
        "",
        "日本語",
        "--",
        std::filesystem::canonical(workspace.path()).string(),
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(CLIProcessTest, ChildInheritsOnlyItsStandardStreamsAndDefaultSignals) {
    // A descriptor opened without close-on-exec, as a library might, still stays with us.
    int stray = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(stray, 0);
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigset_t previousMask;
    pthread_sigmask(SIG_BLOCK, &usr1, &previousMask);
    auto previousHandler = std::signal(SIGUSR2, SIG_IGN);

    auto process = start("fds\nsignals");
    auto lines = allLines(*process);
    process->stop();

    std::signal(SIGUSR2, previousHandler);
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    ::close(stray);

    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3),
              (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(lines[3], "SigBlk:\t0000000000000000");
    // glibc's posix_spawn leaves its two internal signals (32 and 33, reserved by the C library
    // and never seen by a program) ignored; every signal a program can use is at its default.
    ASSERT_EQ(lines[4].rfind("SigIgn:\t", 0), 0u);
    auto ignored = std::stoull(lines[4].substr(8), nullptr, 16);
    for (int signal = 1; signal <= SIGRTMAX; ++signal) {
        if (signal < 32 || signal >= SIGRTMIN) {
            EXPECT_FALSE(ignored & (1ull << (signal - 1))) << "signal " << signal;
        }
    }
}

TEST_F(CLIProcessTest, SendWritesCompactJSONLines) {
    auto process = start("echo");
    process->send({{"id", 1}, {"text", "a b"}});
    process->send(nlohmann::json::object());
    process->closeInput();
    EXPECT_EQ(allLines(*process), (std::vector<std::string>{R"({"id":1,"text":"a b"})", "{}"}));
    EXPECT_THROW(process->send({{"late", true}}), std::system_error);
    process->stop();
}

TEST_F(CLIProcessTest, SendRawWritesTheBytesAlone) {
    auto process = start("echo");
    process->sendRaw("{\"a\": 1} and ");
    process->sendRaw("more\nend");
    process->closeInput();
    EXPECT_EQ(allLines(*process), (std::vector<std::string>{R"({"a": 1} and more)", "end"}));
    process->stop();
}

TEST_F(CLIProcessTest, FakeAnswersRequestsWithTheirId) {
    auto saved = workspace.path() / "received";
    auto process = start("expect \"method\":\"initialize\"\n"
                         "save " +
                         saved.string() +
                         "\n"
                         "reply {\"id\":{{id}},\"result\":{\"ok\":true}}\n"
                         "expect turn\n"
                         "reply {\"id\":{{id}},\"result\":{}}");
    process->send({{"id", 0}, {"method", "notify"}});
    process->send({{"id", 7}, {"method", "initialize"}});
    EXPECT_EQ(process->nextJSON(), nlohmann::json::parse(R"({"id":7,"result":{"ok":true}})"));
    process->send({{"id", "abc"}, {"method", "turn"}});
    EXPECT_EQ(process->nextJSON(), nlohmann::json::parse(R"({"id":"abc","result":{}})"));
    EXPECT_EQ(process->finish(), 0);
    process->stop();
    std::ifstream in(saved);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, R"({"id":7,"method":"initialize"})");
}

TEST_F(CLIProcessTest, OneFakePathAnswersEachInvocationFromItsSection) {
    // As a real CLI behind one path: a version probe, a schema written where --out points, and
    // a session for anything else.
    auto path = fake("[--version]\n"
                     "raw codex-cli 9.9.9\n"
                     "[app-server generate-json-schema]\n"
                     "write {{after:--out}}/v2/Turn.json {\"type\":\"object\"}\n"
                     "[*]\n"
                     "args",
                     "codex");
    EXPECT_EQ(CLIProcess::run(path, {"--version"}, workspace.path()), "codex-cli 9.9.9\n");
    auto out = workspace.path() / "schema";
    EXPECT_EQ(CLIProcess::run(path, {"app-server", "generate-json-schema", "--out", out.string()},
                              workspace.path()),
              "");
    std::ifstream schema(out / "v2/Turn.json");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(schema), {}), R"({"type":"object"})");
    EXPECT_EQ(CLIProcess::run(path, {"app-server", "--listen"}, workspace.path()),
              "app-server\n--listen\n");

    // Sections but none that matches: a scenario mistake, reported as a failing CLI.
    auto versionOnly = fake("[--version]\nout 1", "claude");
    EXPECT_EQ(errorOf([&] { CLIProcess::run(versionOnly, {"auth"}, workspace.path()); }),
              OCRError::cliFailed("claude"));
}

TEST_F(CLIProcessTest, SendToAnExitedChildFailsWithoutKillingUs) {
    auto process = start("exit 0");
    ASSERT_EQ(process->finish(), 0);
    // A pipe with no reader: EPIPE, and the SIGPIPE that comes with it must not end the test.
    try {
        process->send({{"after", "exit"}});
        FAIL() << "send into a closed pipe succeeded";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), EPIPE);
    }
    sigset_t pending;
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
    process->stop();
}

TEST_F(CLIProcessTest, SendToAChildThatNeverReadsIsBounded) {
    const nlohmann::json big = {{"data", std::string(1 << 20, 'A')}};
    auto slow = start("hang", 0.5);
    auto begin = Clock::now();
    EXPECT_EQ(errorOf([&] { slow->send(big); }), OCRError::timeout());
    EXPECT_LT(secondsSince(begin), 2.0);

    auto cancellation = std::make_shared<Cancellation>();
    auto stuck = start("hang", 30, cancellation);
    auto canceller = std::thread([&] {
        std::this_thread::sleep_for(100ms);
        cancellation->cancel();
    });
    begin = Clock::now();
    EXPECT_EQ(errorOf([&] { stuck->send(big); }), OCRError::cancelled());
    canceller.join();
    EXPECT_LT(secondsSince(begin), 1.0);
    slow->stop();
    stuck->stop();
}

TEST_F(CLIProcessTest, RunCollectsOutputAndChecksTheStatus) {
    EXPECT_EQ(CLIProcess::run(fake("raw 1.2.3"), {"--version"}, workspace.path()), "1.2.3\n");
    EXPECT_EQ(CLIProcess::run(fake("out a\nout b"), {}, workspace.path()), "a\nb\n");
    EXPECT_EQ(CLIProcess::run(fake(""), {}, workspace.path()), "");
    EXPECT_EQ(CLIProcess::run(fake("raw ok\\xff"), {}, workspace.path()), ""); // malformed
    EXPECT_EQ(CLIProcess::run(fake("out x\nexit 1"), {}, workspace.path(), 10, nullptr, {0, 1}),
              "x\n");
    // The child reads nothing: its standard input is at end of file at once.
    EXPECT_EQ(CLIProcess::run(fake("drain\nout drained"), {}, workspace.path(), 5), "drained\n");
}

TEST_F(CLIProcessTest, StandardErrorIsDrainedPastItsCap) {
    EXPECT_EQ(CLIProcess::run(fake("flood-err 2000000 80\nout done"), {}, workspace.path()),
              "done\n");
}

TEST_F(CLIProcessTest, RunLeavesNoDescriptorsThreadsOrChildrenBehind) {
    auto fds = entriesIn("/proc/self/fd");
    auto threads = entriesIn("/proc/self/task");
    auto path = fake("out x");
    for (int i = 0; i < 20; ++i)
        CLIProcess::run(path, {}, workspace.path());
    EXPECT_THROW(CLIProcess::run(fake("hang"), {}, workspace.path(), 0.2), OCRError);
    EXPECT_EQ(entriesIn("/proc/self/fd"), fds);
    // Reapers and delayed kills end on their own once their child is gone.
    auto end = Clock::now() + 5s;
    while (entriesIn("/proc/self/task") > threads && Clock::now() < end)
        std::this_thread::sleep_for(10ms);
    EXPECT_LE(entriesIn("/proc/self/task"), threads);
}

} // namespace
