#include "platform/linux/DefaultKeyboardLayout.h"

#include "platform/linux/EvdevKeyCodes.h"
#include "platform/linux/ShortcutNames.h"

#include <xkbcommon/xkbcommon.h>

std::optional<std::string> DefaultKeyboardLayout::characters(uint16_t keyCode) const {
    const auto symbol = ShortcutNames::baseKeysym(keyCode);
    if (!symbol)
        return std::nullopt;
    char buffer[16];
    const int length = xkb_keysym_to_utf8(*symbol, buffer, sizeof buffer);
    if (length <= 1) // 0: no character; 1: only the terminating NUL
        return std::nullopt;
    return std::string(buffer, static_cast<size_t>(length - 1));
}

std::optional<uint16_t> DefaultKeyboardLayout::virtualKeyCode(uint32_t nativeScanCode) const {
    if (nativeScanCode < EvdevKeyCodes::xkbOffset)
        return std::nullopt;
    return EvdevKeyCodes::macFromEvdev(nativeScanCode - EvdevKeyCodes::xkbOffset);
}
