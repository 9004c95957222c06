/*
 * Turns a Qt key event into a Shortcut. The layout maps the scan code to a virtual key code,
 * keyText() finds the label, and Shortcut::from() has the last word on the result. A null layout,
 * another event type or an unmapped scan code gives nothing.
 */
#include "shortcut/ShortcutEvent.h"

#include "common/Unicode.h"
#include "platform/KeyboardLayout.h"

#include <QKeyEvent>
#include <algorithm>

namespace ShortcutEvent {

namespace {

struct KeyName {
    uint16_t keyCode;
    const char* name;
};

// Consulted only for keys without printable text on the layout; a key found in neither place has
// no label.
constexpr KeyName kNames[] = {
    {0x24, "↩"},   {0x30, "⇥"},   {0x31, "Space"}, {0x33, "⌫"},   {0x75, "⌦"},   {0x4C, "⌤"},
    {0x47, "⌧"},   {0x7B, "←"},   {0x7C, "→"},     {0x7D, "↓"},   {0x7E, "↑"},   {0x73, "↖"},
    {0x77, "↘"},   {0x74, "⇞"},   {0x79, "⇟"},     {0x72, "Ins"}, {0x7A, "F1"},  {0x78, "F2"},
    {0x63, "F3"},  {0x76, "F4"},  {0x60, "F5"},    {0x61, "F6"},  {0x62, "F7"},  {0x64, "F8"},
    {0x65, "F9"},  {0x6D, "F10"}, {0x67, "F11"},   {0x6F, "F12"}, {0x69, "F13"}, {0x6B, "F14"},
    {0x71, "F15"}, {0x6A, "F16"}, {0x40, "F17"},   {0x4F, "F18"}, {0x50, "F19"}, {0x5A, "F20"},
};

// One control, format or white-space character makes the whole text unprintable, so a key that
// types a space is looked up in kNames. The empty test is needed because none_of is true for an
// empty range.
bool printable(const std::string& text) {
    auto decoded = Unicode::decode(text);
    return decoded && !decoded->empty() &&
           std::none_of(decoded->begin(), decoded->end(), [](char32_t c) {
               return Unicode::isControlOrFormat(c) || Unicode::isWhitespaceOrNewline(c);
           });
}

} // namespace

std::optional<std::string> keyText(uint16_t keyCode, const KeyboardLayout& layout) {
    if (auto chars = layout.characters(keyCode); chars && printable(*chars))
        return chars;
    const auto* it = std::find_if(std::begin(kNames), std::end(kNames),
                                  [keyCode](const KeyName& k) { return k.keyCode == keyCode; });
    if (it != std::end(kNames))
        return std::string(it->name);
    return std::nullopt;
}

std::optional<Shortcut> from(const QKeyEvent& event, const KeyboardLayout* layout) {
    // Qt sends ShortcutOverride ahead of the KeyPress when a combination might be a shortcut, so
    // both are accepted.
    if (!layout || (event.type() != QEvent::KeyPress && event.type() != QEvent::ShortcutOverride))
        return std::nullopt;
    // The scan code stands for the physical key, so holding Shift does not change it as it can
    // change event.key().
    const auto keyCode = layout->virtualKeyCode(event.nativeScanCode());
    if (!keyCode)
        return std::nullopt;
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    Shortcut::KeyPress press;
    press.keyCode = *keyCode;
    press.control = modifiers.testFlag(Qt::ControlModifier);
    press.option = modifiers.testFlag(Qt::AltModifier);
    press.shift = modifiers.testFlag(Qt::ShiftModifier);
    press.command = modifiers.testFlag(Qt::MetaModifier);
    // A key without a label is still passed on, with empty characters.
    press.characters = keyText(*keyCode, *layout).value_or("");
    return Shortcut::from(press);
}

std::optional<Shortcut> from(const QKeyEvent& event) {
    return from(event, KeyboardLayout::current());
}

} // namespace ShortcutEvent
