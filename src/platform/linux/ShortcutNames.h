#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The stored shortcut (a macOS virtual key code with Carbon modifier bits) written as the Linux
// desktops' own configuration writes a key binding. Key names are xkb keysym names of the key's
// first level in the default layout, as the desktops' binding syntax expects them.
namespace ShortcutNames {

// The keysym of the key's first level in the default layout; nothing for a key the table or the
// layout does not have.
std::optional<uint32_t> baseKeysym(uint16_t keyCode);

// The text a keysym types ("t", "é"); nothing for one that types none (F5, Escape).
std::optional<std::string> keysymText(uint32_t keysym);

// The keysym name ("t", "F5", "space"); nothing for a key the table or the layout cannot name.
std::optional<std::string> keysymName(uint16_t keyCode);

// GNOME's accelerator syntax: "<Shift><Alt><Super>t".
std::optional<std::string> gnomeAccelerator(uint16_t keyCode, uint32_t modifiers);

// The line for sway's configuration file that runs `command` on the combination:
// "bindsym Mod4+Shift+Mod1+t exec korvane-tobbin --capture".
std::optional<std::string> swayBinding(uint16_t keyCode, uint32_t modifiers,
                                       const std::string& command);

} // namespace ShortcutNames
