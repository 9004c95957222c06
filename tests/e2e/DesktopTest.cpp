// The resident program on a private X display, driven as a user drives it: starts, the tray
// menu, a drag over real text with the real screenshot tool, the real clipboard.
#include "e2e/Desktop.h"

#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/wait.h>

using namespace e2e;
using namespace std::chrono_literals;

namespace {

// The text to capture, where nothing else is: the tray host sits at the top right.
constexpr int kLeft = 80, kTop = 200, kWidth = 1000, kHeight = 140;
const std::string kLine = "Pack my box with five dozen liquor jugs";

std::string describe(int status) {
    if (WIFEXITED(status))
        return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return std::string("killed by ") + strsignal(WTERMSIG(status));
    return "wait status " + std::to_string(status);
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

class DesktopTest : public ::testing::Test {
protected:
    DesktopTest() : DesktopTest(Desktop::Options{}) {}
    explicit DesktopTest(Desktop::Options options) : desktop(std::move(options)) {}

    void SetUp() override {
        desktop.showText(kLeft, kTop, kWidth, kHeight, 44, {kLine});
        // The pointer rests where the drag will begin, so the tool's grab is seen on the text.
        desktop.moveTo(kLeft + 10, kTop + 10);
    }

    // The resident program, once its tray icon is in the tray.
    std::unique_ptr<Process> startResident(std::vector<std::string> args = {}) {
        auto program = desktop.startProgram(std::move(args));
        trayIcon = desktop.waitForTrayIcon(program->pid(), 15s);
        EXPECT_TRUE(trayIcon) << "no tray icon was embedded";
        return program;
    }

    // A second start hands over to the resident program and ends by itself within a second.
    void startSecond(std::vector<std::string> args = {}) {
        auto second = desktop.startProgram(std::move(args));
        auto status = second->waitExit(3s);
        ASSERT_TRUE(status) << "the second start is still running after 3 s";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << describe(*status);
    }

    // Waits until the program's screenshot tool holds the pointer; returns the tool's pid.
    std::optional<pid_t> waitUntilSelecting(const Process& program) {
        auto tool = desktop.waitForSelectionTool(program.pid(), 10s);
        if (!tool) {
            ADD_FAILURE() << "no screenshot tool was started";
            return std::nullopt;
        }
        if (!desktop.waitUntilSelecting(10s)) {
            ADD_FAILURE() << "the screenshot tool never took the pointer";
            return std::nullopt;
        }
        return tool;
    }

    void selectTheText() {
        desktop.drag(kLeft + 10, kTop + 10, kLeft + kWidth - 10, kTop + kHeight - 10);
    }

    void openTrayMenu(const Process& program) {
        ASSERT_TRUE(trayIcon);
        ASSERT_TRUE(desktop.openTrayMenu(program.pid(), *trayIcon)) << "the tray menu did not open";
    }

    Desktop desktop;
    std::optional<xcb_window_t> trayIcon;
};

Desktop::Options withoutTrayHost() {
    Desktop::Options options;
    options.tray = false;
    return options;
}

Desktop::Options withDamagedSettings() {
    Desktop::Options options;
    options.settings = R"({"backend": "vision", "languages": )";
    return options;
}

// No tray host on the display.
class WithoutTrayHost : public DesktopTest {
protected:
    WithoutTrayHost() : DesktopTest(withoutTrayHost()) {}
};

// A settings file cut off in the middle.
class WithDamagedSettings : public DesktopTest {
protected:
    WithDamagedSettings() : DesktopTest(withDamagedSettings()) {}
};

enum class Trigger { secondStart, captureFlag, trayMenu };

std::string name(Trigger trigger) {
    switch (trigger) {
    case Trigger::secondStart:
        return "SecondStart";
    case Trigger::captureFlag:
        return "CaptureFlag";
    case Trigger::trayMenu:
        return "TrayMenu";
    }
    return "Unknown";
}

void PrintTo(Trigger trigger, std::ostream* out) {
    *out << name(trigger);
}

class CaptureTrigger : public DesktopTest, public ::testing::WithParamInterface<Trigger> {};

} // namespace

// Each way of asking the resident program for a capture leads to the dragged text on the
// clipboard, and the job leaves neither the tool nor its workspace behind.
TEST_P(CaptureTrigger, CopiesTheDraggedText) {
    auto program = startResident({"--login-item"});
    ASSERT_TRUE(trayIcon);
    desktop.setClipboard("before the capture");

    switch (GetParam()) {
    case Trigger::secondStart:
        ASSERT_NO_FATAL_FAILURE(startSecond());
        break;
    case Trigger::captureFlag:
        ASSERT_NO_FATAL_FAILURE(startSecond({"--capture"}));
        break;
    case Trigger::trayMenu:
        ASSERT_NO_FATAL_FAILURE(openTrayMenu(*program));
        // The menu keeps the keyboard; the pointer goes back to where the drag begins.
        desktop.moveTo(kLeft + 10, kTop + 10);
        ASSERT_TRUE(run({"xdotool", "key", "Down", "Return"}).ok());
        break;
    }
    auto tool = waitUntilSelecting(*program);
    ASSERT_TRUE(tool);
    selectTheText();

    EXPECT_EQ(desktop.waitForClipboard(kLine, 30s), kLine);
    EXPECT_TRUE(waitFor([&] { return !alive(*tool); }, 5s)) << "the screenshot tool still runs";
    EXPECT_TRUE(waitFor([&] { return desktop.workspaces().empty(); }, 5s))
        << "workspaces left: " << joined(desktop.workspaces());
    EXPECT_TRUE(program->running());
}

INSTANTIATE_TEST_SUITE_P(Desktop, CaptureTrigger,
                         ::testing::Values(Trigger::secondStart, Trigger::captureFlag,
                                           Trigger::trayMenu),
                         [](const auto& info) { return name(info.param); });

// A login start, and a second login start, select nothing; a manual second start does.
TEST_F(DesktopTest, LoginItemStartWaitsForTheUser) {
    auto program = startResident({"--login-item"});
    ASSERT_TRUE(trayIcon);
    ASSERT_NO_FATAL_FAILURE(startSecond({"--login-item"}));
    EXPECT_FALSE(desktop.waitForSelectionTool(program->pid(), 1500ms))
        << "a login start began a selection";

    ASSERT_NO_FATAL_FAILURE(startSecond());
    auto tool = waitUntilSelecting(*program);
    ASSERT_TRUE(tool);
    desktop.pressKey("Escape");
    EXPECT_TRUE(waitFor([&] { return !alive(*tool); }, 5s));
}

// Escape ends the selection: the clipboard keeps what it held, the program stays and the next
// start selects again.
TEST_F(DesktopTest, EscapeLeavesTheClipboardAsItWas) {
    auto program = startResident({"--login-item"});
    ASSERT_TRUE(trayIcon);
    desktop.setClipboard("kept through Escape");

    ASSERT_NO_FATAL_FAILURE(startSecond());
    auto tool = waitUntilSelecting(*program);
    ASSERT_TRUE(tool);
    desktop.pressKey("Escape");
    ASSERT_TRUE(waitFor([&] { return !alive(*tool); }, 5s)) << "Escape did not end the tool";
    // The job is over once its workspace is gone; only then is the clipboard's fate settled.
    EXPECT_TRUE(waitFor([&] { return desktop.workspaces().empty(); }, 5s));
    EXPECT_EQ(desktop.clipboard(), "kept through Escape");
    ASSERT_TRUE(program->running());

    ASSERT_NO_FATAL_FAILURE(startSecond());
    auto next = waitUntilSelecting(*program);
    ASSERT_TRUE(next) << "no selection after the cancelled one";
    EXPECT_NE(*next, *tool);
    desktop.pressKey("Escape");
    EXPECT_TRUE(waitFor([&] { return !alive(*next); }, 5s));
}

// A second start repeats its request in case one is lost; a selection ended at once with Escape
// is not brought back by the repeats.
TEST_F(DesktopTest, EscapeRightAfterACaptureRequestEndsTheOnlySelection) {
    auto program = startResident({"--login-item"});
    ASSERT_TRUE(trayIcon);
    auto second = desktop.startProgram({"--capture"});
    auto tool = waitUntilSelecting(*program);
    ASSERT_TRUE(tool);
    desktop.pressKey("Escape");
    ASSERT_TRUE(waitFor([&] { return !alive(*tool); }, 5s)) << "Escape did not end the tool";
    // Watch over the second start's whole life and a little after.
    bool another = false;
    auto look = [&] {
        for (pid_t other : childrenNamed(program->pid(), "maim"))
            another = another || other != *tool;
        return !second->running();
    };
    waitFor(look, 3s);
    waitFor([&] { return look() && another; }, 700ms);
    EXPECT_FALSE(another) << "a repeat of the request started another selection";
}

// The manual start selects at once; a second start during that selection starts no second
// job, and the first one still completes.
TEST_F(DesktopTest, SecondStartDuringASelectionStartsNoSecondJob) {
    auto program = startResident();
    ASSERT_TRUE(trayIcon);
    auto tool = waitUntilSelecting(*program);
    ASSERT_TRUE(tool);

    auto second = desktop.startProgram();
    // Watch over the second start's whole life (it repeats its request for half a second) and a
    // little after.
    bool extra = false;
    auto look = [&] { return extra = extra || childrenNamed(program->pid(), "maim").size() > 1; };
    waitFor(
        [&] {
            look();
            return !second->running();
        },
        3s);
    EXPECT_FALSE(second->running());
    waitFor(look, 700ms);
    EXPECT_FALSE(extra) << "a second screenshot tool was started";
    EXPECT_EQ(childrenNamed(program->pid(), "maim"), std::vector<pid_t>{*tool});

    selectTheText();
    EXPECT_EQ(desktop.waitForClipboard(kLine, 30s), kLine);
}

// Quitting with SIGTERM during a selection ends the program cleanly: the job is cancelled, its
// tool ended and its workspace removed.
TEST_F(DesktopTest, TerminationDuringASelectionLeavesNothingBehind) {
    auto program = startResident();
    ASSERT_TRUE(trayIcon);
    auto tool = waitUntilSelecting(*program);
    ASSERT_TRUE(tool);
    ASSERT_FALSE(desktop.workspaces().empty());

    program->signal(SIGTERM);
    auto status = program->waitExit(5s);
    ASSERT_TRUE(status) << "the program is still running 5 s after SIGTERM";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << describe(*status);
    EXPECT_TRUE(waitFor([&] { return !alive(*tool); }, 3s))
        << "the screenshot tool (pid " << *tool << ") outlived the program";
    EXPECT_TRUE(desktop.workspaces().empty())
        << "workspaces left: " << joined(desktop.workspaces());
}

// Without a clipboard manager the copied text would leave with the program; it must not.
TEST_F(DesktopTest, TheCopiedTextOutlivesTheProgram) {
    auto program = startResident({"--login-item"});
    ASSERT_TRUE(trayIcon);
    ASSERT_NO_FATAL_FAILURE(startSecond({"--capture"}));
    ASSERT_TRUE(waitUntilSelecting(*program));
    selectTheText();
    ASSERT_EQ(desktop.waitForClipboard(kLine, 30s), kLine);

    program->signal(SIGTERM);
    auto status = program->waitExit(10s);
    ASSERT_TRUE(status) << "the program did not quit";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << describe(*status);
    EXPECT_EQ(desktop.waitForClipboard(kLine, 5s), kLine);
}

// The same user's instance in another desktop session cannot take the request: the second start
// says so instead of ending in silence.
TEST_F(DesktopTest, ASecondStartFromAnotherSessionSaysWhereTheProgramRuns) {
    auto program = startResident({"--login-item"});
    ASSERT_TRUE(trayIcon);
    Process::Options readable;
    readable.readOutput = true;
    Process otherBus(
        {"/usr/bin/dbus-daemon", "--session", "--print-address", "--nofork", "--nopidfile"},
        readable);
    const auto address = otherBus.readLine(10s);
    ASSERT_TRUE(address) << "the other session's bus did not start";
    const auto second = run({"/usr/bin/env", "DBUS_SESSION_BUS_ADDRESS=" + *address, "/bin/sh",
                             "-c", "exec \"$0\" --capture 2>&1", programUnderTest()},
                            5s);
    EXPECT_TRUE(WIFEXITED(second.status) && WEXITSTATUS(second.status) == 1)
        << describe(second.status);
    EXPECT_EQ(second.output, "korvane-tobbin: Korvane Tobbinは別のデスクトップセッションで実行中で"
                             "す。このセッションで使うには、そちらのKorvane Tobbinを終了してくださ"
                             "い。\n");
    EXPECT_TRUE(program->running());
}

// "終了" in the tray menu ends an idle program.
TEST_F(DesktopTest, TrayMenuQuitEndsTheProgram) {
    auto program = startResident({"--login-item"});
    ASSERT_TRUE(trayIcon);
    ASSERT_NO_FATAL_FAILURE(openTrayMenu(*program));
    // Up from no selection wraps to the last item, "終了".
    ASSERT_TRUE(run({"xdotool", "key", "Up", "Return"}).ok());
    auto status = program->waitExit(5s);
    ASSERT_TRUE(status) << "the program did not quit";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << describe(*status);
}

// Without a tray, --quit is the way out: it ends the resident program during a selection, and
// does nothing where none runs.
TEST_F(WithoutTrayHost, QuitOptionEndsTheProgram) {
    auto program = desktop.startProgram();
    ASSERT_TRUE(waitUntilSelecting(*program));
    ASSERT_NO_FATAL_FAILURE(startSecond({"--quit"}));
    auto status = program->waitExit(10s);
    ASSERT_TRUE(status) << "the program did not quit";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << describe(*status);
    ASSERT_NO_FATAL_FAILURE(startSecond({"--quit"}));
}

// Without a tray host the program still runs: the manual start selects at once, and after an
// Escape a second start selects again and copies.
TEST_F(WithoutTrayHost, SecondStartStillCaptures) {
    auto program = desktop.startProgram();
    auto first = waitUntilSelecting(*program);
    ASSERT_TRUE(first);
    desktop.pressKey("Escape");
    ASSERT_TRUE(waitFor([&] { return !alive(*first); }, 5s));

    ASSERT_NO_FATAL_FAILURE(startSecond());
    auto tool = waitUntilSelecting(*program);
    ASSERT_TRUE(tool);
    selectTheText();
    EXPECT_EQ(desktop.waitForClipboard(kLine, 30s), kLine);
}

// Without a tray the settings window is still in reach: --settings opens it in the resident
// program, or starts one with it open; neither selects.
TEST_F(WithoutTrayHost, SettingsOptionOpensTheWindow) {
    const auto windowsOf = [&](const Process& program) {
        return desktop.x().viewableTopLevelsOf(program.pid());
    };
    auto program = desktop.startProgram({"--login-item"});
    // A second start that comes before the first holds the lease would become the first itself.
    const std::filesystem::path lock =
        std::string(std::getenv("XDG_DATA_HOME")) + "/Korvane/instance.lock";
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(lock); }, 15s));
    EXPECT_TRUE(windowsOf(*program).empty());
    ASSERT_NO_FATAL_FAILURE(startSecond({"--settings"}));
    EXPECT_TRUE(waitFor([&] { return !windowsOf(*program).empty(); }, 10s))
        << "--settings did not open the window of the resident program";
    EXPECT_FALSE(desktop.waitForSelectionTool(program->pid(), 500ms)) << "--settings selected";
    program->stop();

    auto fresh = desktop.startProgram({"--settings"});
    EXPECT_TRUE(waitFor([&] { return !windowsOf(*fresh).empty(); }, 15s))
        << "a first start with --settings did not open the window";
    EXPECT_FALSE(desktop.waitForSelectionTool(fresh->pid(), 500ms)) << "--settings selected";
}

// A damaged settings file gives the defaults (Japanese and English): the program starts and
// copies all the same.
TEST_F(WithDamagedSettings, CaptureUsesTheDefaults) {
    auto program = startResident();
    ASSERT_TRUE(trayIcon);
    auto tool = waitUntilSelecting(*program);
    ASSERT_TRUE(tool);
    selectTheText();
    EXPECT_EQ(desktop.waitForClipboard(kLine, 30s), kLine);
    EXPECT_TRUE(program->running());
}
