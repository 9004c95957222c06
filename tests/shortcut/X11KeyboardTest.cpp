// The global shortcut's X11 pieces on a real X server: key grabs against another client, presses
// from xdotool with the lock keys in every state, and shortcut labels across a layout change.
#include "platform/linux/X11HotkeyService.h"
#include "platform/linux/XkbKeyboardLayout.h"
#include "shortcut/ShortcutEvent.h"
#include "support/QtTestMain.h"

#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

bool run(const QStringList& command) {
    QProcess process;
    process.start(command.front(), command.mid(1));
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

bool eventually(const std::function<bool()>& condition, int ms = 3000) {
    QDeadlineTimer deadline(ms);
    while (!condition() && !deadline.hasExpired())
        QTest::qWait(10);
    return condition();
}

// Another client on the same display, which grabs keys of its own.
class OtherClient {
public:
    OtherClient() : connection_(xcb_connect(nullptr, nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
    ~OtherClient() { xcb_disconnect(connection_); }
    // The server's error code, 0 when the grab is ours.
    int grab(xcb_keycode_t key, uint16_t modifiers) {
        auto cookie = xcb_grab_key_checked(connection_, 1, root_, modifiers, key,
                                           XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        xcb_generic_error_t* error = xcb_request_check(connection_, cookie);
        const int code = error ? error->error_code : 0;
        std::free(error);
        return code;
    }
    void ungrab(xcb_keycode_t key, uint16_t modifiers) {
        xcb_ungrab_key(connection_, key, root_, modifiers);
        sync();
    }

private:
    void sync() {
        // A round trip: the grab is in place once the server has answered.
        std::free(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

private:
    xcb_connection_t* connection_;
    xcb_window_t root_;
};

constexpr xcb_keycode_t kKeyK = 45; // evdev KEY_K + 8
constexpr uint16_t kControlSuper = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_4;

struct X11Keyboard : ::testing::Test {
    std::shared_ptr<X11HotkeyService> hotkeys = X11HotkeyService::forApplication();
    void SetUp() override { ASSERT_TRUE(hotkeys) << "Qt does not run on X11"; }
};

} // namespace

// A combination another client holds is refused with the server's BadAccess, and none of its
// lock variants stays grabbed: once the other client lets go, it can be taken.
TEST_F(X11Keyboard, ACombinationHeldElsewhereIsRefused) {
    int presses = 0;
    OtherClient other;
    ASSERT_EQ(other.grab(kKeyK, kControlSuper | XCB_MOD_MASK_2), 0); // only the NumLock variant
    {
        auto result = hotkeys->grab(40, 0x1100, [&] { ++presses; });
        auto* refusal = std::get_if<HotkeyService::Refusal>(&result);
        ASSERT_NE(refusal, nullptr);
        EXPECT_EQ(refusal->status, 10);
    }
    EXPECT_EQ(other.grab(kKeyK, kControlSuper), 0) << "the refused grab left a variant held";
    other.ungrab(kKeyK, kControlSuper);
    other.ungrab(kKeyK, kControlSuper | XCB_MOD_MASK_2);
    auto result = hotkeys->grab(40, 0x1100, [&] { ++presses; });
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<HotkeyService::Grab>>(result));
    ASSERT_TRUE(run({"xdotool", "key", "ctrl+super+k"}));
    EXPECT_TRUE(eventually([&] { return presses == 1; }));
}

// The grab holds whatever the lock keys say; other modifiers are not the combination; a released
// grab runs nothing.
TEST_F(X11Keyboard, PressesReachTheCallbackInEveryLockState) {
    int presses = 0;
    auto result = hotkeys->grab(17, 0x0B00, [&] { ++presses; });
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<HotkeyService::Grab>>(result));
    auto grab = std::move(std::get<std::unique_ptr<HotkeyService::Grab>>(result));

    int expected = 0;
    for (const QString locks : {"", "Num_Lock", "Caps_Lock", "Num_Lock"}) {
        if (!locks.isEmpty()) {
            ASSERT_TRUE(run({"xdotool", "key", locks})); // NumLock, both, CapsLock only
        }
        ASSERT_TRUE(run({"xdotool", "key", "super+alt+shift+t"}));
        ++expected;
        EXPECT_TRUE(eventually([&] { return presses == expected; })) << locks.toStdString();
    }
    ASSERT_TRUE(run({"xdotool", "key", "Caps_Lock"}));
    ASSERT_TRUE(run({"xdotool", "key", "super+shift+t", "ctrl+super+alt+shift+t"}));
    grab.reset();
    ASSERT_TRUE(run({"xdotool", "key", "super+alt+shift+t"}));
    QTest::qWait(300);
    EXPECT_EQ(presses, expected);
}

// Labels show what the keyboard prints: the Z key reads Y once the layout is German, and back.
TEST(X11KeyboardLayout, LabelsFollowTheActiveLayout) {
    auto layout = XkbKeyboardLayout::forApplication();
    ASSERT_TRUE(layout);
    KeyboardLayout::setCurrent(layout.get());
    const Shortcut z{6, 0x0100, "⌘Z"};
    EXPECT_EQ(z.displayLabel(), "Super+Z");
    EXPECT_EQ(Shortcut::defaultShortcut.displayLabel(), "Shift+Alt+Super+T");

    QSignalSpy changed(layout.get(), &XkbKeyboardLayout::changed);
    ASSERT_TRUE(run({"setxkbmap", "de"}));
    EXPECT_TRUE(eventually([&] { return z.displayLabel() == "Super+Y"; }));
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ((Shortcut{0x29, 0x0100, "⌘;"}).displayLabel(), "Super+Ö");

    ASSERT_TRUE(run({"setxkbmap", "us"}));
    EXPECT_TRUE(eventually([&] { return z.displayLabel() == "Super+Z"; }));
    KeyboardLayout::setCurrent(nullptr);
}

namespace {

// Keeps the key-down events that reach it.
class KeyWindow : public QWidget {
public:
    std::vector<std::optional<Shortcut>> recorded;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        recorded.push_back(ShortcutEvent::from(*event));
    }
};

} // namespace

// A real key event becomes the shortcut the recorder stores: the key's code, the modifier bits,
// and the characters typed without modifiers, whatever Shift and CapsLock do to them.
TEST(X11KeyboardLayout, KeyEventsBecomeShortcuts) {
    auto layout = XkbKeyboardLayout::forApplication();
    ASSERT_TRUE(layout);
    KeyboardLayout::setCurrent(layout.get());
    KeyWindow window;
    window.resize(200, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    ASSERT_TRUE(eventually([&] { return window.isActiveWindow(); }));

    struct Case {
        const char* keys;
        std::optional<Shortcut> expected;
    };
    const Case cases[] = {
        {"ctrl+super+k", Shortcut{40, 0x1100, "⌃⌘K"}},
        {"ctrl+shift+4", Shortcut{0x15, 0x1200, "⌃⇧4"}},
        {"super+alt+F5", Shortcut{0x60, 0x0900, "⌥⌘F5"}},
        {"alt+shift+k", std::nullopt}, // neither Command nor Control
        {"ctrl+Escape", std::nullopt},
    };
    for (const auto& c : cases) {
        window.recorded.clear();
        ASSERT_TRUE(run({"xdotool", "key", "--clearmodifiers", c.keys}));
        ASSERT_TRUE(eventually([&] { return !window.recorded.empty(); })) << c.keys;
        EXPECT_EQ(window.recorded.back(), c.expected) << c.keys;
    }
    ASSERT_TRUE(run({"xdotool", "key", "Caps_Lock"}));
    window.recorded.clear();
    ASSERT_TRUE(run({"xdotool", "key", "ctrl+super+k"}));
    ASSERT_TRUE(eventually([&] { return !window.recorded.empty(); }));
    EXPECT_EQ(window.recorded.back(), (Shortcut{40, 0x1100, "⌃⌘K"}));
    ASSERT_TRUE(run({"xdotool", "key", "Caps_Lock"}));
    KeyboardLayout::setCurrent(nullptr);
}

int main(int argc, char** argv) {
    return runQtTests(argc, argv, QtApplicationKind::widgets, TestSession::Options{true, false});
}
