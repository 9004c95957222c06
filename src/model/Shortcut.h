#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

class KeyboardLayout;

// The global capture shortcut: a macOS virtual key code, Carbon modifier bits and the label made
// when it was recorded.
struct Shortcut {
    static constexpr uint32_t controlKey = 0x1000;
    static constexpr uint32_t optionKey = 0x0800;
    static constexpr uint32_t shiftKey = 0x0200;
    static constexpr uint32_t cmdKey = 0x0100;

    uint32_t keyCode = 0;
    uint32_t modifiers = 0;
    std::string label;

    static const Shortcut defaultShortcut;

    // A key-down event as the recorder sees it.
    struct KeyPress {
        uint32_t keyCode = 0; // virtual key code
        bool control = false;
        bool option = false;
        bool shift = false;
        bool command = false;
        std::string characters; // what the key types without modifiers
    };
    // The shortcut a key-down event records, or nothing when the event cannot be a global
    // shortcut: neither Command nor Control held, the Escape key, or a key that types nothing.
    static std::optional<Shortcut> from(const KeyPress& press);

    // The symbols of the stored label ("⌃⌥⇧⌘"), whatever the platform.
    static std::string symbols(uint32_t modifiers);
    // The modifiers as this platform shows them ("Ctrl+Shift+" on Linux).
    static std::string modifierNames(uint32_t modifiers);

    // The label for the active keyboard layout, in the platform's words: modifier names rebuilt
    // from the bits, then the key's name under the layout or, failing that, the key text stored
    // in the label.
    std::string displayLabel(const KeyboardLayout* layout) const;
    std::string displayLabel() const;

    bool operator==(const Shortcut&) const = default;

private:
    static std::optional<std::string> keyName(uint32_t keyCode, const KeyboardLayout* layout);
};

// Throws nlohmann::json::exception when a key is missing, has the wrong type or is out of range.
void to_json(nlohmann::ordered_json& json, const Shortcut& shortcut);
void from_json(const nlohmann::json& json, Shortcut& shortcut);
