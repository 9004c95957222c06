#include "app/AppDelegate.h"

#include "job/OCRWorkspace.h"
#include "model/AppModel.h"
#include "model/OCRError.h"
#include "model/UserDefaults.h"
#include "platform/Pasteboard.h"
#include "platform/linux/X11HotkeyService.h"
#include "support/QtTestMain.h"
#include "support/TempDir.h"
#include "system/LoginItemController.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTest>
#include <atomic>
#include <gtest/gtest.h>

namespace {

class RecordingPasteboard : public Pasteboard {
public:
    std::optional<std::string> contents = "before";
    void clearContents() override { contents.reset(); }
    bool setString(const std::string& text) override {
        contents = text;
        return true;
    }
};

class MemoryLoginItems : public LoginItemService {
public:
    LoginItemState state() const override { return LoginItemState::notRegistered; }
    void registerItem() override {}
    void unregisterItem() override {}
    void openSettings() override {}
};

// Waits for `condition` while the event loop runs, at most a few seconds.
bool eventually(const std::function<bool()>& condition) {
    QDeadlineTimer deadline(5000);
    while (!condition() && !deadline.hasExpired())
        QTest::qWait(10);
    return condition();
}

struct Harness {
    TempDir config;
    UserDefaults defaults{config.path()};
    std::shared_ptr<RecordingPasteboard> pasteboard = std::make_shared<RecordingPasteboard>();
    std::atomic<int> selections{0};
    std::function<void(std::shared_ptr<Cancellation>)> selectBehaviour = [](auto) {};
    std::function<std::string()> recognised = [] { return std::string("  Hello world!  \n"); };
    std::unique_ptr<AppDelegate> app;

    explicit Harness(OCRSettings settings = {}) {
        settings.copyFeedback = CopyFeedback::none;
        AppDelegate::Parts parts;
        auto checker = std::make_shared<AvailabilityChecker>(
            30, 0,
            [](const OCRSettings&, std::shared_ptr<Cancellation>, const ModelDiscovery::Progress&) {
                return BackendDiscovery{"ok", {}, false, ""};
            });
        parts.model = std::make_shared<AppModel>(
            settings, std::make_shared<LoginItemController>(std::make_shared<MemoryLoginItems>()),
            true, 0, checker);
        parts.pasteboard = pasteboard;
        parts.select = [this](const OCRWorkspace&, std::shared_ptr<Cancellation> token) {
            ++selections;
            selectBehaviour(token);
        };
        parts.recognize = [this](const OCRSettings&, const OCRWorkspace&,
                                 std::shared_ptr<Cancellation>) { return recognised(); };
        parts.screenPermission = [] { return true; };
        parts.hotkeys = X11HotkeyService::forApplication();
        parts.defaults = &defaults;
        app = std::make_unique<AppDelegate>(std::move(parts));
        app->launch(false);
    }
    AppModel& model() { return app->model(); }
    QString status() { return model().status(); }
};

// Types `keys` on the test's display as a user would.
bool press(const QString& keys) {
    QProcess xdotool;
    xdotool.start("xdotool", {"key", keys});
    return xdotool.waitForFinished(10000) && xdotool.exitCode() == 0;
}

// Another X client that holds a key combination for as long as it lives.
class KeyHolder {
public:
    KeyHolder(xcb_keycode_t key, uint16_t modifiers)
        : connection_(xcb_connect(nullptr, nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        xcb_generic_error_t* error = xcb_request_check(
            connection_, xcb_grab_key_checked(connection_, 1, root_, modifiers, key,
                                              XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        held_ = !error;
        std::free(error);
    }
    ~KeyHolder() { xcb_disconnect(connection_); }
    bool held() const { return held_; }

private:
    xcb_connection_t* connection_;
    xcb_window_t root_;
    bool held_ = false;
};

void waitUntilCancelled(const std::shared_ptr<Cancellation>& token) {
    while (!token->isCancelled())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    token->check();
}

} // namespace

TEST(AppDelegate, CaptureCopiesTheTrimmedText) {
    Harness h;
    h.app->capture();
    EXPECT_TRUE(h.model().isBusy());
    EXPECT_EQ(h.status(), "範囲をドラッグして選択してください。Escで中止できます。");
    ASSERT_TRUE(eventually([&] { return !h.model().isBusy(); }));
    EXPECT_EQ(h.status(), "コピーしました（12文字）。");
    EXPECT_EQ(h.pasteboard->contents, "Hello world!");
}

TEST(AppDelegate, OneJobAtATime) {
    Harness h;
    std::atomic<bool> release{false};
    h.selectBehaviour = [&](auto) {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    h.app->capture();
    h.app->capture();
    QTest::qWait(400);
    h.app->capture();
    release = true;
    ASSERT_TRUE(eventually([&] { return !h.model().isBusy(); }));
    EXPECT_EQ(h.selections, 1);
}

TEST(AppDelegate, CancelDuringTheSelectionLeavesTheClipboard) {
    Harness h;
    h.selectBehaviour = waitUntilCancelled;
    h.app->capture();
    QTest::qWait(300);
    h.app->cancel();
    EXPECT_EQ(h.status(), "キャンセルしています…");
    ASSERT_TRUE(eventually([&] { return !h.model().isBusy(); }));
    EXPECT_EQ(h.status(), "範囲選択をキャンセルしました。");
    EXPECT_EQ(h.pasteboard->contents, "before");
    h.selectBehaviour = [](auto) {};
    h.app->capture(); // the gate is free again
    EXPECT_TRUE(h.model().isBusy());
    ASSERT_TRUE(eventually([&] { return !h.model().isBusy(); }));
}

TEST(AppDelegate, TextRecognisedAfterACancelIsDropped) {
    Harness h;
    h.recognised = [&] {
        h.app->cancel(); // arrives before the completion runs
        return std::string("late text");
    };
    h.app->capture();
    ASSERT_TRUE(eventually([&] { return !h.model().isBusy(); }));
    EXPECT_EQ(h.status(), "範囲選択をキャンセルしました。");
    EXPECT_EQ(h.pasteboard->contents, "before");
}

TEST(AppDelegate, FailuresGoToTheStatusLine) {
    Harness h;
    h.recognised = []() -> std::string { throw OCRError::emptyResult(); };
    h.app->capture();
    ASSERT_TRUE(eventually([&] { return !h.model().isBusy(); }));
    EXPECT_EQ(h.status(), "文字が見つかりませんでした。クリップボードは変更していません。");
    EXPECT_EQ(h.pasteboard->contents, "before");
}

TEST(AppDelegate, CLIBackendNeedsConsent) {
    OCRSettings settings;
    settings.backend = OCRBackend::codex;
    Harness h(settings);
    h.app->capture();
    EXPECT_FALSE(h.model().isBusy());
    EXPECT_EQ(h.status(), "設定で画像の外部送信を有効にしてから実行してください。");
    ASSERT_NE(h.app->settingsWindow(), nullptr);
    EXPECT_TRUE(h.app->settingsWindow()->isVisible());
    QTest::qWait(300);
    EXPECT_EQ(h.selections, 0);
}

TEST(AppDelegate, QuitDuringAJobWaitsForItsEnd) {
    Harness h;
    h.selectBehaviour = waitUntilCancelled;
    h.app->capture();
    QTest::qWait(300);
    h.app->requestQuit();
    EXPECT_EQ(h.status(), "キャンセルしています…");
    ASSERT_TRUE(eventually([&] { return !h.model().isBusy(); }));
    EXPECT_EQ(h.status(), "範囲選択をキャンセルしました。");
}

// The first launch registers the stored (default) shortcut and so writes the settings record;
// the shortcut then starts a capture.
TEST(AppDelegate, LaunchRegistersTheShortcutAndSavesTheSettings) {
    Harness h;
    EXPECT_EQ(h.app->hotkey().registered(), Shortcut::defaultShortcut);
    EXPECT_EQ(h.model().shortcutError(), std::nullopt);
    EXPECT_EQ(OCRSettings::load(h.defaults), h.model().settings());
    ASSERT_TRUE(h.defaults.data(OCRSettings::key));
    ASSERT_TRUE(press("super+alt+shift+t"));
    ASSERT_TRUE(eventually([&] { return h.selections == 1; }));
    ASSERT_TRUE(eventually([&] { return !h.model().isBusy(); }));
}

// A combination another client holds is refused with the server's status; the settings keep,
// and the desktop keeps grabbing, the previous shortcut.
TEST(AppDelegate, ARefusedShortcutLeavesThePreviousOneWorking) {
    Harness h;
    KeyHolder other(45, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_4); // Control-Super-K
    ASSERT_TRUE(other.held());
    const auto saved = h.defaults.data(OCRSettings::key);
    h.model().shortcutAction(Shortcut{40, 0x1100, "⌃⌘K"});
    EXPECT_EQ(h.model().shortcutError(),
              "ショートカットを登録できません（10）。他のアプリで使用中か、デスクトップが予約して"
              "います。別のキーを選んでください。");
    EXPECT_EQ(h.model().settings().shortcut, Shortcut::defaultShortcut);
    EXPECT_EQ(h.defaults.data(OCRSettings::key), saved);

    ASSERT_TRUE(press("super+alt+shift+t"));
    ASSERT_TRUE(eventually([&] { return h.selections == 1; }));
    ASSERT_TRUE(eventually([&] { return !h.model().isBusy(); }));

    // Clearing the shortcut succeeds, saves it as absent and clears the error.
    h.model().shortcutAction(std::nullopt);
    EXPECT_EQ(h.model().shortcutError(), std::nullopt);
    EXPECT_EQ(OCRSettings::load(h.defaults).shortcut, std::nullopt);
}

// While the recorder records, the shortcut starts nothing; afterwards it works again.
TEST(AppDelegate, RecordingSuspendsTheShortcut) {
    Harness h;
    h.model().recordingAction(true);
    ASSERT_TRUE(press("super+alt+shift+t"));
    QTest::qWait(400);
    EXPECT_EQ(h.selections, 0);
    EXPECT_FALSE(h.model().isBusy());
    h.model().recordingAction(false);
    ASSERT_TRUE(press("super+alt+shift+t"));
    ASSERT_TRUE(eventually([&] { return h.selections == 1; }));
    ASSERT_TRUE(eventually([&] { return !h.model().isBusy(); }));
}

int main(int argc, char** argv) {
    return runQtTests(argc, argv, QtApplicationKind::widgets, TestSession::Options{true, true});
}
