// The stored shortcut on Wayland: as KDE's global shortcut service stores keys, as the recorder
// reads and labels them without an X server, and as a sway user adds it by hand.
#include "platform/linux/DefaultKeyboardLayout.h"
#include "platform/linux/KdeGlobalAccel.h"
#include "platform/linux/ManualBinding.h"

#include <gtest/gtest.h>

TEST(KdeGlobalAccel, KeysAsKdeStoresThem) {
    constexpr uint32_t kCommand = 0x0100, kShift = 0x0200, kOption = 0x0800, kControl = 0x1000;
    EXPECT_EQ(KdeGlobalAccel::qtKey(17, kShift | kOption | kCommand),
              (Qt::SHIFT | Qt::ALT | Qt::META | Qt::Key_T).toCombined());
    EXPECT_EQ(KdeGlobalAccel::qtKey(96, kControl), (Qt::CTRL | Qt::Key_F5).toCombined());
    EXPECT_EQ(KdeGlobalAccel::qtKey(49, kControl), (Qt::CTRL | Qt::Key_Space).toCombined());
    EXPECT_EQ(KdeGlobalAccel::qtKey(0xFFF, kControl), std::nullopt);
}

TEST(DefaultKeyboardLayout, TheRecorderReadsAndNamesKeysWithoutAnXServer) {
    const DefaultKeyboardLayout layout;
    EXPECT_EQ(layout.virtualKeyCode(20 + 8), 17); // evdev KEY_T
    EXPECT_EQ(layout.virtualKeyCode(3), std::nullopt);
    EXPECT_EQ(layout.characters(17), "t");
    EXPECT_EQ(layout.characters(96), std::nullopt); // F5 types nothing
}

TEST(ManualBinding, TheNoteGivesTheExactLineAndTheShortcutIsKept) {
    const ManualBinding sway(ManualBinding::Desktop::sway, "korvane-tobbin --capture");
    const auto note = sway.note(17, 0x0B00);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->line, "bindsym Mod4+Shift+Mod1+t exec korvane-tobbin --capture");
    EXPECT_NE(note->text.find("~/.config/sway/config"), std::string::npos);
    ManualBinding copy = sway;
    EXPECT_TRUE(
        std::holds_alternative<std::unique_ptr<HotkeyService::Grab>>(copy.grab(17, 0x0B00, {})));
    EXPECT_TRUE(std::get<HotkeyService::Refusal>(copy.grab(0xFFF, 0x1000, {})).unknownKey);

    const ManualBinding other(ManualBinding::Desktop::other, "korvane-tobbin --capture");
    EXPECT_EQ(other.note(17, 0x0B00)->line, "korvane-tobbin --capture");
}
