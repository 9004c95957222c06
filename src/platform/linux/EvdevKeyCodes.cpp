#include "platform/linux/EvdevKeyCodes.h"

#include <algorithm>
#include <array>
#include <linux/input-event-codes.h>

namespace EvdevKeyCodes {

namespace {

// Left: the macOS virtual key code (its kVK_* constant in the comment); right: the key at the
// same place on a PC keyboard. ISO's extra key beside the left Shift and the key left of 1 follow
// the USB usage, as both systems report them.
constexpr Entry kTable[] = {
    {0x00, KEY_A},          // ANSI_A
    {0x01, KEY_S},          // ANSI_S
    {0x02, KEY_D},          // ANSI_D
    {0x03, KEY_F},          // ANSI_F
    {0x04, KEY_H},          // ANSI_H
    {0x05, KEY_G},          // ANSI_G
    {0x06, KEY_Z},          // ANSI_Z
    {0x07, KEY_X},          // ANSI_X
    {0x08, KEY_C},          // ANSI_C
    {0x09, KEY_V},          // ANSI_V
    {0x0A, KEY_102ND},      // ISO_Section
    {0x0B, KEY_B},          // ANSI_B
    {0x0C, KEY_Q},          // ANSI_Q
    {0x0D, KEY_W},          // ANSI_W
    {0x0E, KEY_E},          // ANSI_E
    {0x0F, KEY_R},          // ANSI_R
    {0x10, KEY_Y},          // ANSI_Y
    {0x11, KEY_T},          // ANSI_T
    {0x12, KEY_1},          // ANSI_1
    {0x13, KEY_2},          // ANSI_2
    {0x14, KEY_3},          // ANSI_3
    {0x15, KEY_4},          // ANSI_4
    {0x16, KEY_6},          // ANSI_6
    {0x17, KEY_5},          // ANSI_5
    {0x18, KEY_EQUAL},      // ANSI_Equal
    {0x19, KEY_9},          // ANSI_9
    {0x1A, KEY_7},          // ANSI_7
    {0x1B, KEY_MINUS},      // ANSI_Minus
    {0x1C, KEY_8},          // ANSI_8
    {0x1D, KEY_0},          // ANSI_0
    {0x1E, KEY_RIGHTBRACE}, // ANSI_RightBracket
    {0x1F, KEY_O},          // ANSI_O
    {0x20, KEY_U},          // ANSI_U
    {0x21, KEY_LEFTBRACE},  // ANSI_LeftBracket
    {0x22, KEY_I},          // ANSI_I
    {0x23, KEY_P},          // ANSI_P
    {0x24, KEY_ENTER},      // Return
    {0x25, KEY_L},          // ANSI_L
    {0x26, KEY_J},          // ANSI_J
    {0x27, KEY_APOSTROPHE}, // ANSI_Quote
    {0x28, KEY_K},          // ANSI_K
    {0x29, KEY_SEMICOLON},  // ANSI_Semicolon
    {0x2A, KEY_BACKSLASH},  // ANSI_Backslash
    {0x2B, KEY_COMMA},      // ANSI_Comma
    {0x2C, KEY_SLASH},      // ANSI_Slash
    {0x2D, KEY_N},          // ANSI_N
    {0x2E, KEY_M},          // ANSI_M
    {0x2F, KEY_DOT},        // ANSI_Period
    {0x30, KEY_TAB},        // Tab
    {0x31, KEY_SPACE},      // Space
    {0x32, KEY_GRAVE},      // ANSI_Grave
    {0x33, KEY_BACKSPACE},  // Delete
    {0x35, KEY_ESC},        // Escape
    {0x36, KEY_RIGHTMETA},  // RightCommand
    {0x37, KEY_LEFTMETA},   // Command
    {0x38, KEY_LEFTSHIFT},  // Shift
    {0x39, KEY_CAPSLOCK},   // CapsLock
    {0x3A, KEY_LEFTALT},    // Option
    {0x3B, KEY_LEFTCTRL},   // Control
    {0x3C, KEY_RIGHTSHIFT}, // RightShift
    {0x3D, KEY_RIGHTALT},   // RightOption
    {0x3E, KEY_RIGHTCTRL},  // RightControl
    {0x3F, KEY_FN},         // Function
    {0x40, KEY_F17},        // F17
    {0x41, KEY_KPDOT},      // ANSI_KeypadDecimal
    {0x43, KEY_KPASTERISK}, // ANSI_KeypadMultiply
    {0x45, KEY_KPPLUS},     // ANSI_KeypadPlus
    {0x47, KEY_NUMLOCK},    // ANSI_KeypadClear
    {0x48, KEY_VOLUMEUP},   // VolumeUp
    {0x49, KEY_VOLUMEDOWN}, // VolumeDown
    {0x4A, KEY_MUTE},       // Mute
    {0x4B, KEY_KPSLASH},    // ANSI_KeypadDivide
    {0x4C, KEY_KPENTER},    // ANSI_KeypadEnter
    {0x4E, KEY_KPMINUS},    // ANSI_KeypadMinus
    {0x4F, KEY_F18},        // F18
    {0x50, KEY_F19},        // F19
    {0x51, KEY_KPEQUAL},    // ANSI_KeypadEquals
    {0x52, KEY_KP0},        // ANSI_Keypad0
    {0x53, KEY_KP1},        // ANSI_Keypad1
    {0x54, KEY_KP2},        // ANSI_Keypad2
    {0x55, KEY_KP3},        // ANSI_Keypad3
    {0x56, KEY_KP4},        // ANSI_Keypad4
    {0x57, KEY_KP5},        // ANSI_Keypad5
    {0x58, KEY_KP6},        // ANSI_Keypad6
    {0x59, KEY_KP7},        // ANSI_Keypad7
    {0x5A, KEY_F20},        // F20
    {0x5B, KEY_KP8},        // ANSI_Keypad8
    {0x5C, KEY_KP9},        // ANSI_Keypad9
    {0x5D, KEY_YEN},        // JIS_Yen
    {0x5E, KEY_RO},         // JIS_Underscore
    {0x5F, KEY_KPJPCOMMA},  // JIS_KeypadComma
    {0x60, KEY_F5},         // F5
    {0x61, KEY_F6},         // F6
    {0x62, KEY_F7},         // F7
    {0x63, KEY_F3},         // F3
    {0x64, KEY_F8},         // F8
    {0x65, KEY_F9},         // F9
    {0x66, KEY_HANJA},      // JIS_Eisu
    {0x67, KEY_F11},        // F11
    {0x68, KEY_HANGEUL},    // JIS_Kana
    {0x69, KEY_F13},        // F13
    {0x6A, KEY_F16},        // F16
    {0x6B, KEY_F14},        // F14
    {0x6D, KEY_F10},        // F10
    {0x6E, KEY_COMPOSE},    // ContextualMenu
    {0x6F, KEY_F12},        // F12
    {0x71, KEY_F15},        // F15
    {0x72, KEY_INSERT},     // Help
    {0x73, KEY_HOME},       // Home
    {0x74, KEY_PAGEUP},     // PageUp
    {0x75, KEY_DELETE},     // ForwardDelete
    {0x76, KEY_F4},         // F4
    {0x77, KEY_END},        // End
    {0x78, KEY_F2},         // F2
    {0x79, KEY_PAGEDOWN},   // PageDown
    {0x7A, KEY_F1},         // F1
    {0x7B, KEY_LEFT},       // LeftArrow
    {0x7C, KEY_RIGHT},      // RightArrow
    {0x7D, KEY_DOWN},       // DownArrow
    {0x7E, KEY_UP},         // UpArrow
};

} // namespace

std::span<const Entry> entries() {
    return kTable;
}

std::optional<uint16_t> evdevFromMac(uint32_t mac) {
    const auto* it = std::find_if(std::begin(kTable), std::end(kTable),
                                  [mac](const Entry& e) { return e.mac == mac; });
    return it == std::end(kTable) ? std::nullopt : std::optional(it->evdev);
}

std::optional<uint16_t> macFromEvdev(uint32_t evdev) {
    const auto* it = std::find_if(std::begin(kTable), std::end(kTable),
                                  [evdev](const Entry& e) { return e.evdev == evdev; });
    return it == std::end(kTable) ? std::nullopt : std::optional(it->mac);
}

} // namespace EvdevKeyCodes
