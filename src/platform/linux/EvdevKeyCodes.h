#pragma once

#include <cstdint>
#include <optional>
#include <span>

// The keys of the stored shortcut format (macOS virtual key codes) and the Linux input codes of
// the same physical keys. The stored code names a position on the keyboard, not a character, so a
// settings file keeps its meaning on every platform. An X11 keycode is the evdev code plus 8.
namespace EvdevKeyCodes {

struct Entry {
    uint16_t mac;
    uint16_t evdev;
};

// Every key of the table, each code on either side once.
std::span<const Entry> entries();

std::optional<uint16_t> evdevFromMac(uint32_t mac);
std::optional<uint16_t> macFromEvdev(uint32_t evdev);

inline constexpr uint32_t xkbOffset = 8;

} // namespace EvdevKeyCodes
