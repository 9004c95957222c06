#pragma once

#include "model/Shortcut.h"

#include <optional>

class KeyboardLayout;
class QKeyEvent;

// Reads a Qt key-down event as the recorder field records it: the native scan code becomes the
// virtual key code of the stored format, Control/Alt/Shift/Super the Control/Option/Shift/Command
// bits, and the characters are what the key types on the active layout without modifiers.
namespace ShortcutEvent {

// Keys that type nothing printable are named instead (F5, arrows, Return), so that they can be
// recorded and their label says which key it is.
std::optional<std::string> keyText(uint16_t keyCode, const KeyboardLayout& layout);

std::optional<Shortcut> from(const QKeyEvent& event, const KeyboardLayout* layout);
std::optional<Shortcut> from(const QKeyEvent& event);

} // namespace ShortcutEvent
