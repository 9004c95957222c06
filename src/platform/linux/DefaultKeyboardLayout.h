#pragma once

#include "platform/KeyboardLayout.h"

// Wayland: the keys as the default layout of xkb's rules names them (XKB_DEFAULT_LAYOUT and the
// like, else us), since a Wayland client cannot ask the compositor for its keymap outside Qt.
// Qt's native scan code of a key event is the xkb keycode there too, so the recorder reads keys
// exactly as on X11.
class DefaultKeyboardLayout : public KeyboardLayout {
public:
    std::optional<std::string> characters(uint16_t keyCode) const override;
    std::optional<uint16_t> virtualKeyCode(uint32_t nativeScanCode) const override;
};
