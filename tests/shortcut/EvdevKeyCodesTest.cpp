#include "platform/linux/EvdevKeyCodes.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <set>

// Every key converts both ways, and no code stands for two keys on either side.
TEST(EvdevKeyCodes, EveryKeyRoundTrips) {
    std::set<uint16_t> macs, evdevs;
    for (const auto& e : EvdevKeyCodes::entries()) {
        EXPECT_TRUE(macs.insert(e.mac).second) << "mac code twice: " << e.mac;
        EXPECT_TRUE(evdevs.insert(e.evdev).second) << "evdev code twice: " << e.evdev;
        EXPECT_EQ(EvdevKeyCodes::evdevFromMac(e.mac), e.evdev) << e.mac;
        EXPECT_EQ(EvdevKeyCodes::macFromEvdev(e.evdev), e.mac) << e.evdev;
    }
    // The letters, digits, the punctuation of the main block, the editing and function keys.
    EXPECT_GE(EvdevKeyCodes::entries().size(), 120u);
}

// Keys checked against the published constants one by one: a shifted row or a swapped pair in
// the table shows here.
TEST(EvdevKeyCodes, KnownKeys) {
    struct Case {
        uint16_t mac;
        uint16_t evdev;
    };
    const Case cases[] = {
        {0x11, KEY_T},          {0x00, KEY_A},         {0x06, KEY_Z},
        {0x10, KEY_Y},          {0x0C, KEY_Q},         {0x0D, KEY_W},
        {0x2E, KEY_M},          {0x2D, KEY_N},         {0x12, KEY_1},
        {0x16, KEY_6},          {0x17, KEY_5},         {0x1D, KEY_0},
        {0x18, KEY_EQUAL},      {0x1B, KEY_MINUS},     {0x21, KEY_LEFTBRACE},
        {0x1E, KEY_RIGHTBRACE}, {0x29, KEY_SEMICOLON}, {0x27, KEY_APOSTROPHE},
        {0x2A, KEY_BACKSLASH},  {0x32, KEY_GRAVE},     {0x0A, KEY_102ND},
        {0x2B, KEY_COMMA},      {0x2F, KEY_DOT},       {0x2C, KEY_SLASH},
        {0x24, KEY_ENTER},      {0x30, KEY_TAB},       {0x31, KEY_SPACE},
        {0x33, KEY_BACKSPACE},  {0x35, KEY_ESC},       {0x75, KEY_DELETE},
        {0x7A, KEY_F1},         {0x78, KEY_F2},        {0x63, KEY_F3},
        {0x76, KEY_F4},         {0x60, KEY_F5},        {0x6F, KEY_F12},
        {0x69, KEY_F13},        {0x5A, KEY_F20},       {0x7B, KEY_LEFT},
        {0x7E, KEY_UP},         {0x73, KEY_HOME},      {0x79, KEY_PAGEDOWN},
        {0x52, KEY_KP0},        {0x5C, KEY_KP9},       {0x4C, KEY_KPENTER},
        {0x5D, KEY_YEN},        {0x5E, KEY_RO},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EvdevKeyCodes::evdevFromMac(c.mac), c.evdev) << "mac " << c.mac;
        EXPECT_EQ(EvdevKeyCodes::macFromEvdev(c.evdev), c.mac) << "evdev " << c.evdev;
    }
    EXPECT_EQ(EvdevKeyCodes::evdevFromMac(0x34), std::nullopt);    // no key has this code
    EXPECT_EQ(EvdevKeyCodes::evdevFromMac(0x10011), std::nullopt); // beyond 16 bits
    EXPECT_EQ(EvdevKeyCodes::macFromEvdev(KEY_POWER), std::nullopt);
}
