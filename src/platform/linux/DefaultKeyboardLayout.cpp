/*
 * Finds a key's text through its base keysym, and turns a scan code back into a macOS key code.
 */
#include "platform/linux/DefaultKeyboardLayout.h"

#include "platform/linux/EvdevKeyCodes.h"
#include "platform/linux/ShortcutNames.h"

std::optional<std::string> DefaultKeyboardLayout::characters(uint16_t keyCode) const {
    const auto symbol = ShortcutNames::baseKeysym(keyCode);
    return symbol ? ShortcutNames::keysymText(*symbol) : std::nullopt;
}

std::optional<uint16_t> DefaultKeyboardLayout::virtualKeyCode(uint32_t nativeScanCode) const {
    // Below the offset the unsigned subtraction would wrap round to a huge code.
    if (nativeScanCode < EvdevKeyCodes::xkbOffset)
        return std::nullopt;
    return EvdevKeyCodes::macFromEvdev(nativeScanCode - EvdevKeyCodes::xkbOffset);
}
