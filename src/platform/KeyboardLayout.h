#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// Translates a key of the active keyboard layout into the characters it types without modifiers.
// Key codes are macOS virtual key codes, the stored format of shortcuts on every platform.
class KeyboardLayout {
public:
    virtual ~KeyboardLayout() = default;
    // The raw characters (UTF-8), or nothing when the layout cannot translate the key.
    virtual std::optional<std::string> characters(uint16_t keyCode) const = 0;
    // The virtual key code of a key event's native scan code, or nothing for a key the stored
    // format has no code for.
    virtual std::optional<uint16_t> virtualKeyCode(uint32_t /*nativeScanCode*/) const {
        return std::nullopt;
    }
    // Calls `changed` on the GUI thread whenever the keymap or the active layout changes, so that
    // labels shown to the user can be drawn again. Replaces a previous observer.
    virtual void observeChanges(std::function<void()> changed) { (void)changed; }

    // The layout of the running session; nothing until a platform layer has installed one.
    static const KeyboardLayout* current();
    static void setCurrent(const KeyboardLayout* layout);
};
