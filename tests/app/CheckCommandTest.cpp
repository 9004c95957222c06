/*
 * Runs the built program with --check as a real child process and compares its exit status and
 * output lines with what is expected. A test first prepares the settings file and a scripted fake
 * CLI, because the child is started with both already in place. Apart from the signal test, the
 * tests go through check(), which blocks until the child has ended. Expected statuses are 0 for a
 * passed check, 1 for a failed one, 2 for options that do not fit, and 128 plus the signal number
 * after a signal.
 */
#include "FakeScenario.h"
#include "cli/ClaudeFake.h"
#include "cli/CodexFake.h"
#include "job/OCRWorkspace.h"
#include "model/OCRError.h"
#include "process/CLIProcess.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Output {
    int status;
    std::vector<std::string> lines;
};

// `korvane-tobbin --check` as a child with only the fixed CLI environment plus the settings
// folder: no display, no session bus.
class CheckCommand : public testing::Test {
protected:
    // Options follow --check in the order given. Progress lines and the final message come back in
    // one list, so tests can compare either the whole run or just its last line.
    Output check(const std::vector<std::string>& options) {
        std::vector<std::string> arguments{"--check"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        auto child = CLIProcess::start(KORVANE_BINARY, arguments, workspace.directory(), 60,
                                       nullptr, CLIProcess::defaultOutputLimit,
                                       {{"XDG_CONFIG_HOME", config.directory().string()}});
        Output run{};
        // The loop ends when nextLine() has nothing more to give, so the status is asked for only
        // after all output has been collected.
        while (auto line = child->nextLine())
            run.lines.push_back(*line);
        run.status = child->finish();
        child->stop();
        return run;
    }

    // Creates the folder if needed and replaces earlier settings. The stream is a temporary, so
    // the file is flushed and closed when the statement ends, before a child can be started.
    void store(const nlohmann::json& settings) {
        fs::create_directories(config.directory() / "korvane");
        std::ofstream(config.directory() / "korvane" / "OCRSettings.v1") << settings.dump();
    }

    // Separate folders keep the settings and the fake CLIs out of workspace, which the signal test
    // searches for leftovers.
    OCRWorkspace config, bin, workspace;
};

// Without options, backend and path both come from the stored settings. No languages are stored,
// so the first line shows the defaults ja-JP and en-US.
TEST_F(CheckCommand, ChecksTheStoredBackendAndPrintsItsProgressAndStatus) {
    const auto claude = ClaudeFake{}.write(bin.directory() / "claude", bin.directory());
    store({{"backend", "claude"}, {"claudePath", claude}});
    const Output run = check({});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.lines,
              (std::vector<std::string>{
                  "確認する認識方法: Claude Code CLI、言語: ja-JP, en-US、CLI: " + claude.string(),
                  "CLIのパス・バージョンを確認しています…", "Claudeのログイン状態を確認しています…",
                  "モデル候補を取得しています…",
                  "2.1.348 (Claude Code)：Claudeログイン確認済み・モデル候補3件。"}));
}

TEST_F(CheckCommand, TheGivenBackendAndPathReplaceTheStoredOnes) {
    // Both stored values would lead elsewhere: a different backend, and a codex path that does not
    // exist. The first output line shows that the options won.
    store({{"backend", "claude"}, {"codexPath", "/nonexistent/codex"}});
    CodexFake fake;
    // An API key account does not count as a ChatGPT login, so the run gets through the path and
    // image input steps and ends with loginRequired and status 1.
    fake.account = "apiKey";
    const auto codex = fake.write(bin.directory() / "codex-cli").string();
    const Output run = check({"--backend", "codex", "--cli-path", codex});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"確認する認識方法: ChatGPT（Codex CLI）、言語: "
                                                   "ja-JP, en-US、CLI: " +
                                                       codex,
                                                   "CLIのパス・バージョンを確認しています…",
                                                   "CLIの画像入力対応を確認しています…",
                                                   "ChatGPTのログイン状態を確認しています…",
                                                   OCRError::loginRequired("Codex CLI").what()}));
}

TEST_F(CheckCommand, FailuresAreWordedAsInTheSettings) {
    store({{"backend", "vision"}, {"languages", {"en-US", "xx-YY"}}});
    Output run = check({});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.lines,
              (std::vector<std::string>{
                  "確認する認識方法: Tesseract（ローカル）、言語: en-US, xx-YY",
                  "認識言語を確認しています…", "Tesseractでは言語 xx-YY を利用できません。"}));

    // The settings stored above stay in place, xx-YY included; only the options move this run to
    // the other backend.
    ClaudeFake silent;
    silent.run = ClaudeFake::result("no control response");
    run = check({"--backend", "claude", "--cli-path",
                 silent.write(bin.directory() / "claude", bin.directory()).string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.lines.back(),
              "CLIから認証・モデル情報を取得できませんでした。再確認してください。");

    // A bare name is accepted as an option value but leads to no CLI, so this is a failed check
    // with status 1, not a usage error with status 2.
    run = check({"--backend", "codex", "--cli-path", "codex"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.lines.back(), OCRError::missingCLI("codex").what());
}

// Whether a process other than a zombie has `needle` in its command line.
bool anyProcessRuns(const std::string& needle) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Only the all-digit entries of /proc are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // Arguments in cmdline are separated by NUL bytes, so the needle has to lie within a
        // single argument. A process that ends during the scan leaves an empty text and does not
        // match.
        std::ifstream cmdline(entry.path() / "cmdline");
        std::string text((std::istreambuf_iterator<char>(cmdline)),
                         std::istreambuf_iterator<char>());
        std::ifstream stat(entry.path() / "stat");
        std::string state((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // The process name stands in parentheses and may itself contain some, so the last one is
        // what ends it. In "42 (a) b) S 1" that is index 8, and the state letter S follows at
        // index 10.
        auto close = state.rfind(')');
        if (text.find(needle) != std::string::npos && close != std::string::npos &&
            state.substr(close + 2, 1) != "Z")
            return true;
    }
    return false;
}

TEST_F(CheckCommand, ASignalStopsTheCLIAndRemovesTheWorkspaceBeforeExiting) {
    store({{"backend", "codex"}});
    const fs::path started = bin.directory() / "started";
    // The marker is written first, so its existence proves that the CLI is running. The script
    // then hangs, which keeps the check from finishing before the signal arrives.
    const auto cli = writeFakeCLI(bin.directory() / "codex",
                                  "write " + started.string() + " yes\ngrandchild 60000\nhang");
    // Started directly because check() returns only after the child has ended, while the signal
    // needs the process identifier of a running one.
    auto child = CLIProcess::start(
        KORVANE_BINARY, {"--check", "--cli-path", cli.string()}, workspace.directory(), 60, nullptr,
        CLIProcess::defaultOutputLimit, {{"XDG_CONFIG_HOME", config.directory().string()}});
    // Polls every 10 ms for at most 20 seconds, so a CLI that never starts fails the assertion
    // below instead of blocking the test.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(started) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(started));
    ::kill(child->processIdentifier(), SIGTERM);

    std::vector<std::string> lines;
    while (auto line = child->nextLine())
        lines.push_back(*line);
    // The usual shell convention for death by signal: SIGTERM is 15 on Linux, which gives 143.
    EXPECT_EQ(child->finish(), 128 + SIGTERM);
    child->stop();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "確認を中止しました。");
    EXPECT_FALSE(anyProcessRuns(cli.string())); // neither the CLI nor what it started
    // With start position 0, rfind can match only at the beginning, so this refuses names that
    // start with "Korvane-" and lets others pass.
    for (const auto& entry : fs::directory_iterator(workspace.directory()))
        EXPECT_NE(entry.path().filename().string().rfind("Korvane-", 0), 0u) << entry.path();
}

// A CLI that answers and exits while something it started keeps its output open is heard at
// once, and what it started does not outlive the check.
TEST_F(CheckCommand, ACLIThatLeavesAChildBehindAnswersAtOnce) {
    store({{"backend", "codex"}});
    const auto cli = writeFakeCLI(bin.directory() / "codex",
                                  "[--version]\nout codex-cli 0.177.3\ngrandchild 60000\nexit 0");
    const auto begin = std::chrono::steady_clock::now();
    const Output run = check({"--cli-path", cli.string()});
    // The grandchild is still there when the CLI exits. Waiting for the output to close would
    // exceed this limit, or end in the timeout message that the loop below rules out.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
    EXPECT_EQ(run.status, 1);
    for (const auto& line : run.lines)
        EXPECT_EQ(line.find("タイムアウト"), std::string::npos) << line;
    // The leftover process may take a moment to disappear from /proc, so its absence is awaited
    // for up to a second.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (anyProcessRuns(cli.string()) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(anyProcessRuns(cli.string()));
}

// Stored settings that cannot be used give way to the defaults: the check says so first, and a
// FIFO in their place does not hold it up.
TEST_F(CheckCommand, SaysWhenTheStoredSettingsCannotBeUsed) {
    const fs::path file = config.directory() / "korvane" / "OCRSettings.v1";
    // The lines of an ordinary successful run with the default languages. Each case below puts its
    // own notice in front of them.
    const std::vector<std::string> checked{
        "確認する認識方法: Tesseract（ローカル）、言語: ja-JP, en-US", "認識言語を確認しています…",
        "利用できます。選択した認識言語に対応しています。"};
    fs::create_directories(file.parent_path());
    // Nobody opens this FIFO for writing, so a plain blocking open for reading would never return.
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    Output run = check({"--backend", "vision"});
    EXPECT_EQ(run.status, 0);
    std::vector<std::string> expected{"保存された設定「" + file.string() +
                                      "」を読み取れないため、既定の設定を使っています（通常のファイ"
                                      "ルではありません）。"};
    expected.insert(expected.end(), checked.begin(), checked.end());
    EXPECT_EQ(run.lines, expected);

    // The FIFO has to go first: opening it for writing would block this test for lack of a reader.
    // The lone brace is then a regular file with incomplete JSON, which gets a different notice.
    fs::remove(file);
    std::ofstream(file) << "{";
    run = check({"--backend", "vision"});
    expected = {"保存された設定「" + file.string() +
                "」が壊れているため、既定の設定を使っています。"};
    expected.insert(expected.end(), checked.begin(), checked.end());
    EXPECT_EQ(run.lines, expected);
}

TEST_F(CheckCommand, OptionsThatDoNotFitAreUsageErrors) {
    store({{"backend", "vision"}});
    // Only the stored settings tell that this path has no backend to go to.
    EXPECT_EQ(check({"--cli-path", "/usr/bin/claude"}).status, 2);
    // Backend names are case-sensitive: "tesseract" is accepted as another name for vision,
    // "Tesseract" is not.
    EXPECT_EQ(check({"--backend", "Tesseract"}).status, 2);
    EXPECT_EQ(check({"--backend", "tesseract", "--cli-path", "/usr/bin/claude"}).status, 2);
    EXPECT_EQ(check({"--backend", "vision", "--cli-path", "/usr/bin/claude"}).status, 2);
}

} // namespace
