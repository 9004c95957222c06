// The global shortcut of the resident program on a private X display: the stored shortcut is
// grabbed at launch and starts a selection whatever the lock keys say; a combination another
// client holds is refused and nothing is saved.
#include "e2e/Desktop.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace e2e;
using namespace std::chrono_literals;

namespace {

constexpr xcb_keycode_t kKeyT = 28; // evdev KEY_T + 8
constexpr uint16_t kDefaultModifiers =
    XCB_MOD_MASK_1 | XCB_MOD_MASK_4 | XCB_MOD_MASK_SHIFT; // Option, Command, Shift
const std::string kDefaultKeys = "super+alt+shift+t";

// A client of the test's own that can take key combinations.
class KeyClient {
public:
    KeyClient() : connection_(xcb_connect(nullptr, nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
    ~KeyClient() { xcb_disconnect(connection_); }
    KeyClient(const KeyClient&) = delete;
    KeyClient& operator=(const KeyClient&) = delete;

    // The server's error code; 0 when the combination is now ours.
    int grab(xcb_keycode_t key, uint16_t modifiers) {
        xcb_generic_error_t* error = xcb_request_check(
            connection_, xcb_grab_key_checked(connection_, 1, root_, modifiers, key,
                                              XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        const int code = error ? error->error_code : 0;
        std::free(error);
        return code;
    }
    void ungrab(xcb_keycode_t key, uint16_t modifiers) {
        xcb_ungrab_key(connection_, key, root_, modifiers);
        std::free(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }
    // Whether another client holds the combination (asked by trying to take it).
    bool heldElsewhere(xcb_keycode_t key, uint16_t modifiers) {
        if (grab(key, modifiers) == 0) {
            ungrab(key, modifiers);
            return false;
        }
        return true;
    }

private:
    xcb_connection_t* connection_;
    xcb_window_t root_;
};

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ShortcutTest : public ::testing::Test {
protected:
    void SetUp() override {
        desktop.showText(80, 200, 600, 120, 40, {"Shortcut"});
        desktop.moveTo(100, 220);
    }

    // The resident program, once it holds the default shortcut.
    std::unique_ptr<Process> startResident() {
        auto program = desktop.startProgram({"--login-item"});
        EXPECT_TRUE(waitFor([&] { return keys.heldElsewhere(kKeyT, kDefaultModifiers); }, 15s))
            << "the program never grabbed the default shortcut";
        return program;
    }

    // Presses the shortcut and waits until the program's selection tool holds the pointer, then
    // ends the selection with Escape.
    bool shortcutSelects(const Process& program) {
        if (!run({"xdotool", "key", kDefaultKeys}).ok())
            return false;
        auto tool = desktop.waitForSelectionTool(program.pid(), 10s);
        if (!tool || !desktop.waitUntilSelecting(10s))
            return false;
        desktop.pressKey("Escape");
        return waitFor([&] { return !alive(*tool); }, 5s) &&
               waitFor([&] { return desktop.workspaces().empty(); }, 5s);
    }

    std::filesystem::path settingsFile() const {
        return std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "korvane/OCRSettings.v1";
    }

    Desktop desktop;
    KeyClient keys;
};

} // namespace

// The stored default shortcut works the moment the program runs, and the first launch writes the
// whole settings record.
TEST_F(ShortcutTest, DefaultShortcutStartsASelection) {
    auto program = startResident();
    EXPECT_TRUE(shortcutSelects(*program)) << "the shortcut started no selection";
    EXPECT_NE(readFile(settingsFile()).find(R"("shortcut":{"keyCode":17,"modifiers":2816)"),
              std::string::npos)
        << readFile(settingsFile());
    EXPECT_TRUE(program->running());
}

// NumLock and CapsLock on, alone or together, change nothing.
TEST_F(ShortcutTest, LockKeysDoNotMatter) {
    auto program = startResident();
    ASSERT_TRUE(run({"xdotool", "key", "Num_Lock"}).ok());
    EXPECT_TRUE(shortcutSelects(*program)) << "with NumLock on";
    ASSERT_TRUE(run({"xdotool", "key", "Caps_Lock"}).ok());
    EXPECT_TRUE(shortcutSelects(*program)) << "with NumLock and CapsLock on";
    ASSERT_TRUE(run({"xdotool", "key", "Num_Lock"}).ok());
    EXPECT_TRUE(shortcutSelects(*program)) << "with CapsLock on";
    ASSERT_TRUE(run({"xdotool", "key", "Caps_Lock"}).ok());
}

// Another client already holds the combination: the program starts all the same, the press
// stays with that client, and the refused shortcut is not saved.
TEST_F(ShortcutTest, ACombinationHeldElsewhereIsRefused) {
    ASSERT_EQ(keys.grab(kKeyT, kDefaultModifiers), 0);
    const std::string before = readFile(settingsFile());
    auto program = desktop.startProgram({"--login-item"});
    // The icon comes after the registration in the launch: the program is up and has asked.
    ASSERT_TRUE(desktop.waitForTrayIcon(program->pid(), 15s));

    ASSERT_TRUE(run({"xdotool", "key", kDefaultKeys}).ok());
    EXPECT_FALSE(desktop.waitForSelectionTool(program->pid(), 1500ms))
        << "a refused shortcut started a selection";
    EXPECT_EQ(readFile(settingsFile()), before);
    EXPECT_TRUE(program->running());
}
