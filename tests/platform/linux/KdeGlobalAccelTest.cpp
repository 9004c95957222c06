// The stored shortcut as KDE's global shortcut service stores keys.
#include "platform/linux/KdeGlobalAccel.h"

#include <gtest/gtest.h>

TEST(KdeGlobalAccel, KeysAsKdeStoresThem) {
    constexpr uint32_t kCommand = 0x0100, kShift = 0x0200, kOption = 0x0800, kControl = 0x1000;
    EXPECT_EQ(KdeGlobalAccel::qtKey(17, kShift | kOption | kCommand),
              (Qt::SHIFT | Qt::ALT | Qt::META | Qt::Key_T).toCombined());
    EXPECT_EQ(KdeGlobalAccel::qtKey(96, kControl), (Qt::CTRL | Qt::Key_F5).toCombined());
    EXPECT_EQ(KdeGlobalAccel::qtKey(49, kControl), (Qt::CTRL | Qt::Key_Space).toCombined());
    EXPECT_EQ(KdeGlobalAccel::qtKey(0xFFF, kControl), std::nullopt);
}
