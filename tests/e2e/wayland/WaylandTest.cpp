// The resident program on a headless sway desktop under Qt's Wayland platform, driven as a user
// drives it: slurp and grim for the selection, wl-copy for the clipboard, waybar's tray, and
// the desktop portal's interactive screenshot through its wlroots backend.
#include "e2e/wayland/WaylandSession.h"
#include "job/Cancellation.h"
#include "model/OCRError.h"
#include "platform/linux/PortalScreenshot.h"
#include "support/QtTestMain.h"

#include <QCoreApplication>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace e2e;
using namespace std::chrono_literals;

namespace {

const std::string kLine = "Pack my box with five dozen liquor jugs";

class WaylandTest : public ::testing::Test {
protected:
    // Drags over the text until the selection tool has taken the drag: slurp maps its layer a
    // moment after it starts, and a drag before that is lost.
    void selectText(WaylandSession& session, const WaylandSession::Rect& text) {
        ASSERT_TRUE(session.waitForSelectionLayer(10s)) << "no selection tool was started";
        for (int attempt = 0; attempt < 5 && session.waitForSelectionLayer(0ms); ++attempt) {
            session.drag(text.x, text.y, text.x + text.width, text.y + text.height);
            waitFor([&] { return !session.waitForSelectionLayer(0ms); }, 1500ms);
        }
        EXPECT_FALSE(session.waitForSelectionLayer(0ms)) << "the drag never reached slurp";
    }

    void pressEscape(WaylandSession& session) {
        ASSERT_TRUE(session.waitForSelectionLayer(10s)) << "no selection tool was started";
        for (int attempt = 0; attempt < 5 && session.waitForSelectionLayer(0ms); ++attempt) {
            session.pressKey("Escape");
            waitFor([&] { return !session.waitForSelectionLayer(0ms); }, 1500ms);
        }
        EXPECT_FALSE(session.waitForSelectionLayer(0ms)) << "Escape never reached slurp";
    }
};

} // namespace

TEST_F(WaylandTest, CaptureCopiesTheTextThatWlPasteReturns) {
    // No tray host: the program runs on without its icon.
    WaylandSession session({});
    const auto text = session.showText(kLine);
    session.setClipboard("before");
    auto program = session.startProgram({"--login-item"});
    // A second start that comes before the first holds the lease would become the first itself.
    ASSERT_TRUE(waitFor(
        [&] { return std::filesystem::exists(session.root() / "data/Korvane/instance.lock"); },
        15s));
    auto second = session.startProgram({"--capture"});
    EXPECT_TRUE(second->waitExit(5s)) << "the second start did not end";
    ASSERT_TRUE(session.waitForChild(program->pid(), "slurp", 15s)) << "slurp did not start";
    selectText(session, text);
    // The clipboard is read after wl-copy has exited: what it left behind still serves it.
    EXPECT_EQ(session.waitForClipboard(kLine, 30s), kLine);
    EXPECT_TRUE(waitFor([&] { return session.workspaces().empty(); }, 5s));
    EXPECT_TRUE(program->running());
}

TEST_F(WaylandTest, TrayMenuStartsASelectionAndEscapeCancelsIt) {
    WaylandSession session({.tray = true});
    session.showText(kLine);
    session.setClipboard("before");
    auto program = session.startProgram({"--login-item"});
    auto item = TrayItem::waitFor(session.bus(), program->pid(), 15s);
    ASSERT_TRUE(item) << "the tray item did not register with waybar's watcher";
    ASSERT_TRUE(item->click(QStringLiteral("範囲を選択してコピー")));
    ASSERT_TRUE(session.waitForChild(program->pid(), "slurp", 10s)) << "slurp did not start";
    pressEscape(session);
    QStringList labels;
    EXPECT_TRUE(waitFor(
        [&] {
            labels = item->labels();
            return !labels.isEmpty() &&
                   labels.first() == QStringLiteral("範囲選択をキャンセルしました。");
        },
        10s, 100ms))
        << labels.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(session.clipboard(), "before");
    EXPECT_TRUE(program->running());
}

// The route for desktops without the wlroots protocols, here through the portal's wlroots
// backend, whose chooser runs slurp itself.
TEST_F(WaylandTest, PortalScreenshotMovesTheImageInOrReportsNone) {
    WaylandSession session({.portal = true});
    const auto text = session.showText(kLine);
    const auto workspace = session.root() / "workspace";
    std::filesystem::create_directories(workspace);
    const ScreenshotTool::Request request{workspace / "selection.png", workspace,
                                          std::make_shared<Cancellation>(), 60};
    PortalScreenshot portal;

    auto chosen = std::async(std::launch::async, [&] { return portal.select(request); });
    selectText(session, text);
    ASSERT_EQ(chosen.wait_for(20s), std::future_status::ready);
    EXPECT_TRUE(chosen.get());
    struct stat st {};
    ASSERT_EQ(::lstat(request.image.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_GT(st.st_size, 0);
    // Moved, not copied: the backend's shared path holds no picture of the user's screen.
    EXPECT_FALSE(std::filesystem::exists("/tmp/out.png"));

    // Escape in the chooser: the backend answers 2, which is no picture.
    std::filesystem::remove(request.image);
    auto dismissed = std::async(std::launch::async, [&] { return portal.select(request); });
    pressEscape(session);
    ASSERT_EQ(dismissed.wait_for(20s), std::future_status::ready);
    EXPECT_FALSE(dismissed.get());
    EXPECT_FALSE(std::filesystem::exists(request.image));
}

int main(int argc, char** argv) {
    return runQtTests(argc, argv, QtApplicationKind::core);
}
