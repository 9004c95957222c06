#include "support/TempDir.h"
#include "support/TestSession.h"

#include <QProcess>
#include <fstream>
#include <gtest/gtest.h>

namespace {

// Runs a short helper to its end, at most ten seconds; its standard output.
std::string helper(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    EXPECT_TRUE(process.waitForFinished(10000)) << program.toStdString();
    return process.readAllStandardOutput().toStdString();
}

} // namespace

// A lease that cannot be taken: the alert names the cause, dismissing it ends the program with a
// failure status, and nothing else starts.
TEST(StartFailure, NamesTheCauseAndEndsWithAFailureStatus) {
    TestSession session(TestSession::Options{.display = true, .bus = true});
    TempDir dir;
    std::ofstream(dir.path() / "file") << "x";
    const std::string blocked = (dir.path() / "file" / "share").string();

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", QString::fromStdString(blocked));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(dir.path().string()));
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(dir.path().string())); // private: 0700
    program.setProcessEnvironment(env);
    program.start(KORVANE_BINARY, {});
    ASSERT_TRUE(program.waitForStarted(10000));

    const std::string pid = std::to_string(program.processId());
    const std::string window = helper(
        "xdotool", {"search", "--sync", "--onlyvisible", "--pid", QString::fromStdString(pid)});
    ASSERT_FALSE(window.empty()) << "no alert";
    helper("xdotool",
           {"windowfocus", "--sync", QString::fromStdString(window).trimmed(), "key", "Return"});
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_EQ(program.readAllStandardError().toStdString(),
              "korvane-tobbin: フォルダ「" + blocked +
                  "」を作成できません（途中のパスがフォルダではありません）。\n");
}
