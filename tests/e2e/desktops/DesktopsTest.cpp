// The resident program on headless GNOME and KDE Plasma desktops under Qt's Wayland platform,
// driven as a user drives it: the desktop's own area selection, input injected through the
// compositor, the clipboard read back with wl-paste.
#include "e2e/desktops/DesktopSession.h"
#include "support/QtTestMain.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/wait.h>

using namespace e2e;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const std::string kLine = "Pack my box with five dozen liquor jugs";

enum class Kind { gnome, kde };

std::unique_ptr<DesktopSession> openDesktop(Kind kind, const DesktopSession::Options& options) {
#ifdef E2E_GNOME
    if (kind == Kind::gnome)
        return std::make_unique<GnomeSession>(options);
#endif
#ifdef E2E_KDE
    if (kind == Kind::kde)
        return std::make_unique<KdeSession>(options);
#endif
    throw std::logic_error("desktop not built");
}

// Some room around the text, as a user leaves it.
DesktopSession::Rect around(const DesktopSession::Rect& text) {
    return {text.x - 12, text.y - 12, text.width + 24, text.height + 24};
}

std::optional<std::pair<int, int>> pngSize(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    unsigned char header[24] = {};
    if (!in.read(reinterpret_cast<char*>(header), sizeof header) || header[1] != 'P' ||
        header[2] != 'N' || header[3] != 'G')
        return std::nullopt;
    const auto word = [&](int at) {
        return header[at] << 24 | header[at + 1] << 16 | header[at + 2] << 8 | header[at + 3];
    };
    return std::pair{word(16), word(20)};
}

bool exitedWell(const std::optional<int>& status) {
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

double seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

class DesktopsTest : public ::testing::TestWithParam<Kind> {
protected:
    void TearDown() override {
        const auto left = DesktopSession::processesOf(runtimeDir_);
        EXPECT_TRUE(runtimeDir_.empty() || left.empty())
            << left.size() << " processes of the desktop outlived it, e.g. pid " << left.front();
        // Its folder too: a mount left inside would keep it.
        EXPECT_TRUE(runtimeDir_.empty() || !fs::exists(runtimeDir_.parent_path()))
            << runtimeDir_.parent_path() << " is left behind";
        std::printf("[ timing   ] whole test %.1f s\n", seconds(Clock::now() - started_));
    }

    std::unique_ptr<DesktopSession> open(const DesktopSession::Options& options = {}) {
        auto session = openDesktop(GetParam(), options);
        runtimeDir_ = session->runtimeDir();
        std::printf("[ timing   ] desktop up in %.1f s\n", seconds(session->startTime()));
        RecordProperty("desktop_start_ms", static_cast<int>(session->startTime().count()));
        return session;
    }

    // The tool the program runs, once it does; /proc names carry 15 characters.
    static bool toolRunsBelow(DesktopSession& session, pid_t program) {
        return !childrenNamed(program, session.toolName().substr(0, 15)).empty();
    }

    Clock::time_point started_ = Clock::now();
    fs::path runtimeDir_;
};

} // namespace

// What the capture routes rely on: the tool saves the dragged area, and Escape ends it without
// a file and with the same exit status. The test runs the tool itself, as the program does.
TEST_P(DesktopsTest, ToolSavesTheDraggedAreaAndNoFileOnEscape) {
    auto session = open();
    const auto text = session->showText(kLine);
    ASSERT_TRUE(session->pointAtText(10s)) << "the pointer never reached the text window";
    const fs::path file = session->root() / "selection.png";
    Process::Options quiet;
    quiet.discardErrors = true;

    Process tool(session->toolCommand(file), quiet);
    ASSERT_TRUE(session->waitUntilCovered(20s)) << "no area selection covered the screen";
    const auto area = around(text);
    session->select(area);
    const auto saved = tool.waitExit(15s);
    EXPECT_TRUE(exitedWell(saved)) << "status " << saved.value_or(-1);
    const auto size = pngSize(file);
    ASSERT_TRUE(size) << "no picture in " << file;
    // The drag's end points are both inside the area.
    EXPECT_NEAR(size->first, area.width, 2);
    EXPECT_NEAR(size->second, area.height, 2);

    fs::remove(file);
    ASSERT_TRUE(session->pointAtText(10s));
    Process dismissed(session->toolCommand(file), quiet);
    ASSERT_TRUE(session->waitUntilCovered(20s)) << "no area selection covered the screen";
    ASSERT_TRUE(session->dismissSelection(10s)) << "Escape did not end the selection";
    const auto cancelled = dismissed.waitExit(10s);
    EXPECT_TRUE(exitedWell(cancelled)) << "status " << cancelled.value_or(-1);
    EXPECT_FALSE(fs::exists(file));
}

// --capture asks the resident instance for a capture; the drag's text is what wl-paste returns,
// and Escape in the next selection leaves the clipboard alone. With a tray host (KDE) the item
// registers; without one (GNOME shows none) the program runs and captures all the same.
TEST_P(DesktopsTest, CaptureCopiesTheTextAndEscapeKeepsTheClipboard) {
    auto session = open({.tray = GetParam() == Kind::kde});
    const auto text = session->showText(kLine);
    session->setClipboard("before");
    auto program = session->startProgram({"--login-item"});
    // A second start that comes before the first holds the lease would become the first itself.
    ASSERT_TRUE(
        waitFor([&] { return fs::exists(session->root() / "data/Korvane/instance.lock"); }, 15s));
    if (GetParam() == Kind::kde) {
        EXPECT_TRUE(session->waitForTrayItem(program->pid(), 15s))
            << "the tray item did not register with the StatusNotifierWatcher";
    }
    ASSERT_TRUE(session->pointAtText(10s)) << "the pointer never reached the text window";

    auto second = session->startProgram({"--capture"});
    EXPECT_TRUE(second->waitExit(5s)) << "the second start did not end";
    ASSERT_TRUE(waitFor([&] { return toolRunsBelow(*session, program->pid()); }, 15s))
        << session->toolName() << " did not start";
    ASSERT_TRUE(session->waitUntilCovered(20s)) << "no area selection covered the screen";
    session->select(around(text));
    const auto dragged = Clock::now();
    EXPECT_EQ(session->waitForClipboard(kLine, 30s), kLine) << session->pasteError();
    std::printf("[ timing   ] drag end to clipboard %.1f s\n", seconds(Clock::now() - dragged));
    RecordProperty(
        "drag_to_clipboard_ms",
        static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - dragged).count()));
    EXPECT_TRUE(waitFor([&] { return !toolRunsBelow(*session, program->pid()); }, 5s));
    EXPECT_TRUE(waitFor([&] { return session->workspaces().empty(); }, 5s));

    session->setClipboard("kept");
    ASSERT_TRUE(session->pointAtText(10s));
    auto third = session->startProgram({"--capture"});
    EXPECT_TRUE(third->waitExit(5s)) << "the third start did not end";
    ASSERT_TRUE(session->waitUntilCovered(20s)) << "no area selection covered the screen";
    ASSERT_TRUE(session->dismissSelection(10s)) << "Escape did not end the selection";
    EXPECT_TRUE(waitFor([&] { return !toolRunsBelow(*session, program->pid()); }, 10s))
        << session->toolName() << " did not end on Escape";
    EXPECT_TRUE(waitFor([&] { return session->workspaces().empty(); }, 5s));
    EXPECT_EQ(session->clipboard(), "kept") << session->pasteError();
    EXPECT_TRUE(program->running());
}

// The default shortcut starts a selection with no step by the user: on GNOME 43, which offers no
// GlobalShortcuts portal, through an entry of ours in GNOME's own keybindings; on KDE, whose
// portal binds nothing for a program it cannot tell by its application id, through KDE's own
// shortcut service.
TEST_P(DesktopsTest, TheDefaultShortcutCapturesWithNoStepByTheUser) {
    auto session = open();
    const auto text = session->showText(kLine);
    auto program = session->startProgram({"--login-item"});
    ASSERT_TRUE(
        waitFor([&] { return fs::exists(session->root() / "data/Korvane/instance.lock"); }, 15s));
    if (GetParam() == Kind::gnome) {
        const std::string entry =
            "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:"
            "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/korvane-tobbin/";
        ASSERT_TRUE(waitFor(
            [&] {
                return run({"/usr/bin/gsettings", "get", entry, "binding"}, 10s, true).output ==
                       "'<Shift><Alt><Super>t'\n";
            },
            15s))
            << "the program did not put its shortcut into GNOME's keybindings";
    }
    session->startKeyBindings();
    ASSERT_TRUE(session->pointAtText(10s)) << "the pointer never reached the text window";
    bool covered = false;
    for (int attempt = 0; attempt < 3 && !covered; ++attempt) {
        session->pressDefaultShortcut();
        covered = session->waitUntilCovered(10s);
    }
    ASSERT_TRUE(covered) << "the shortcut started no selection";
    session->select(around(text));
    EXPECT_EQ(session->waitForClipboard(kLine, 30s), kLine) << session->pasteError();
    EXPECT_TRUE(program->running());
}

namespace {

std::vector<Kind> builtDesktops() {
    std::vector<Kind> kinds;
#ifdef E2E_GNOME
    kinds.push_back(Kind::gnome);
#endif
#ifdef E2E_KDE
    kinds.push_back(Kind::kde);
#endif
    return kinds;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Desktops, DesktopsTest, ::testing::ValuesIn(builtDesktops()),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             return info.param == Kind::gnome ? "Gnome" : "Kde";
                         });

int main(int argc, char** argv) {
    // A helper that died must fail the test that writes to it, not end the whole run.
    std::signal(SIGPIPE, SIG_IGN);
    return runQtTests(argc, argv, QtApplicationKind::core);
}
