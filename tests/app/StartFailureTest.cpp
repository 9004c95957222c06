/*
 * Starts the built program where it cannot run and checks that it names the cause and ends by
 * itself with status 1. In the first test a display is there but the data folder cannot be
 * created, and xdotool dismisses the alert with the Return key. In the second the display is
 * missing or not served, and the cause has to appear on standard error.
 */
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
    // Also false when the program could not be started, so a missing tool shows up here by name.
    EXPECT_TRUE(process.waitForFinished(10000)) << program.toStdString();
    return process.readAllStandardOutput().toStdString();
}

} // namespace

// A lease that cannot be taken: the alert names the cause, dismissing it ends the program with a
// failure status, and nothing else starts.
TEST(StartFailure, NamesTheCauseAndEndsWithAFailureStatus) {
    // Declared first and so destroyed last: the program and the helpers finish before the session
    // goes.
    TestSession session(TestSession::Options{.display = true, .bus = true});
    TempDir dir;
    std::ofstream(dir.path() / "file") << "x";
    // Leads through a regular file, so the folder for the lease cannot be created.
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
    // The search waits until a visible window of this process appears, and the process id keeps
    // other windows out. If none comes, the helper's ten seconds run out and the result is empty.
    const std::string window = helper(
        "xdotool", {"search", "--sync", "--onlyvisible", "--pid", QString::fromStdString(pid)});
    ASSERT_FALSE(window.empty()) << "no alert";
    // The output ends in a line break, which trimmed removes from the window id. Return is sent
    // after the focus has arrived, as it could otherwise reach another window.
    helper("xdotool",
           {"windowfocus", "--sync", QString::fromStdString(window).trimmed(), "key", "Return"});
    ASSERT_TRUE(program.waitForFinished(10000));
    // A crash would also end the program, but its exit code would mean nothing.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_EQ(program.readAllStandardError().toStdString(),
              "korvane-tobbin: フォルダ「" + blocked +
                  "」を作成できません（途中のパスがフォルダではありません）。\n");
}

// Outside a desktop, or with a display that nobody serves, the program says what it looked at
// and ends with a failure status instead of Qt's abort.
TEST(StartFailure, NoDisplaySaysWhatItLookedAt) {
    TempDir dir;
    struct Case {
        QStringList args;
        QString wayland, x11, expected;
    };
    // Nothing set, with and without --capture, then both variables naming displays, then X11
    // alone. The message has to show a value as it was given and mark an unset one as 未設定.
    for (const Case& c : {
             Case{{}, {}, {}, "WAYLAND_DISPLAY=未設定、DISPLAY=未設定"},
             Case{{"--capture"}, {}, {}, "WAYLAND_DISPLAY=未設定、DISPLAY=未設定"},
             Case{{}, "wayland-gone", ":0", "WAYLAND_DISPLAY=wayland-gone、DISPLAY=:0"},
             Case{{"--capture"}, {}, ":97", "WAYLAND_DISPLAY=未設定、DISPLAY=:97"},
         }) {
        SCOPED_TRACE(c.args.join(' ').toStdString() + " " + c.expected.toStdString());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Cleared before the values of the case go in. A leftover display would let the program
        // start, and a leftover QT_QPA_PLATFORM could choose a platform that needs no display.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE",
                                 "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"})
            env.remove(name);
        // An empty value in the table means that the variable stays unset, not that it is set to
        // nothing.
        if (!c.wayland.isEmpty())
            env.insert("WAYLAND_DISPLAY", c.wayland);
        if (!c.x11.isEmpty())
            env.insert("DISPLAY", c.x11);
        // A Wayland display name is looked up as a socket in this folder, and there is none called
        // wayland-gone.
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(dir.path().string()));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString(dir.path().string()));
        env.insert("XDG_DATA_HOME", QString::fromStdString(dir.path().string()));
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(KORVANE_BINARY, c.args);
        ASSERT_TRUE(program.waitForFinished(10000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 1);
        EXPECT_EQ(QString::fromUtf8(program.readAllStandardError()),
                  "korvane-tobbin: デスクトップの画面に接続できません（" + c.expected +
                      "）。デスクトップのセッションの中で起動してください。\n");
    }
}
