// The stored shortcut on Wayland: as KDE's global shortcut service stores keys, and as the
// recorder reads and labels them without an X server.
#include "platform/linux/KdeGlobalAccel.h"

#include "platform/linux/DefaultKeyboardLayout.h"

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
