/*
 * Turns a stored Mac key code and Carbon modifier bits into the names Linux desktops use for
 * shortcuts. The code is mapped to an evdev code, looked up in an xkb keymap for its unshifted
 * keysym, and that name is joined with the modifiers in GNOME's or sway's syntax. A key that fails
 * at any step yields nothing, never a partial binding.
 */
#include "platform/linux/ShortcutNames.h"

#include "platform/linux/EvdevKeyCodes.h"

#include <memory>
#include <xkbcommon/xkbcommon.h>

namespace ShortcutNames {

namespace {

// Carbon's modifier bits, the stored format.
constexpr uint32_t kCommand = 0x0100, kShift = 0x0200, kOption = 0x0800, kControl = 0x1000;

} // namespace

std::optional<uint32_t> baseKeysym(uint16_t keyCode) {
    const auto evdev = EvdevKeyCodes::evdevFromMac(keyCode);
    if (!evdev)
        return std::nullopt;
    // Compiled once: the rules' defaults (XKB_DEFAULT_* or us) do not change while we run.
    static const std::shared_ptr<xkb_keymap> keymap = [] {
        std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context(
            xkb_context_new(XKB_CONTEXT_NO_FLAGS), &xkb_context_unref);
        // Null names select the defaults. The keymap holds its own reference to the context, which
        // may therefore be released when this lambda returns. A failed compilation is remembered
        // as well: later calls return nothing without trying again.
        xkb_keymap* compiled =
            context ? xkb_keymap_new_from_names(context.get(), nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS)
                    : nullptr;
        // A shared_ptr with a custom deleter calls it even for a null pointer, hence the check.
        return std::shared_ptr<xkb_keymap>(compiled, [](xkb_keymap* k) {
            if (k)
                xkb_keymap_unref(k);
        });
    }();
    if (!keymap)
        return std::nullopt;
    const xkb_keysym_t* symbols = nullptr;
    // Layout 0, level 0 is the symbol without Shift, so the A key gives "a" and Shift stays a
    // separate modifier.
    const int count = xkb_keymap_key_get_syms_by_level(
        keymap.get(), *evdev + EvdevKeyCodes::xkbOffset, 0, 0, &symbols);
    // A key may carry several symbols on one level; only the first is used.
    if (count < 1 || symbols[0] == XKB_KEY_NoSymbol)
        return std::nullopt;
    return symbols[0];
}

std::optional<std::string> keysymText(uint32_t keysym) {
    char buffer[16];
    const int length = xkb_keysym_to_utf8(keysym, buffer, sizeof buffer);
    // The length counts the NUL: "a" returns 2 and becomes a one-character string. A negative
    // value, for a buffer too small, ends here too.
    if (length <= 1) // 0: no character; 1: only the terminating NUL
        return std::nullopt;
    return std::string(buffer, static_cast<size_t>(length - 1));
}

std::optional<std::string> keysymName(uint16_t keyCode) {
    const auto symbol = baseKeysym(keyCode);
    if (!symbol)
        return std::nullopt;
    char name[64];
    const int length = xkb_keysym_get_name(*symbol, name, sizeof name);
    // Unlike the UTF-8 call, this length leaves out the NUL, and it may exceed the buffer: 64 or
    // more means a truncated name, which is rejected.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof name)
        return std::nullopt;
    return std::string(name, static_cast<size_t>(length));
}

std::optional<std::string> gnomeAccelerator(uint16_t keyCode, uint32_t modifiers) {
    const auto key = keysymName(keyCode);
    if (!key)
        return std::nullopt;
    std::string accelerator;
    if (modifiers & kControl)
        accelerator += "<Control>";
    if (modifiers & kShift)
        accelerator += "<Shift>";
    if (modifiers & kOption)
        accelerator += "<Alt>";
    if (modifiers & kCommand)
        accelerator += "<Super>";
    // For the key "a", modifiers 0x1200 (control and shift) give "<Control><Shift>a"; with none,
    // the bare key name remains.
    return accelerator + *key;
}

std::optional<std::string> swayBinding(uint16_t keyCode, uint32_t modifiers,
                                       const std::string& command) {
    const auto key = keysymName(keyCode);
    if (!key)
        return std::nullopt;
    std::string combination;
    const auto add = [&](const char* name) { combination += std::string(name) + "+"; };
    // With 0x0900 (command and option) and the key "a", the line starts "bindsym Mod4+Mod1+a exec
    // ", followed by the command as given.
    if (modifiers & kCommand)
        add("Mod4");
    if (modifiers & kControl)
        add("Ctrl");
    if (modifiers & kShift)
        add("Shift");
    if (modifiers & kOption)
        add("Mod1");
    return "bindsym " + combination + *key + " exec " + command;
}

} // namespace ShortcutNames
