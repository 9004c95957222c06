/*
 * Records, displays and stores the capture shortcut. A key press becomes a key code, modifier bits
 * and a label in macOS symbols; this form goes to and from JSON whatever the platform. For display
 * the label is not shown as stored: displayLabel() rebuilds the modifier names from the bits and
 * asks the keyboard layout for the key's name, using the label's key text only when the layout
 * gives none.
 */
#include "model/Shortcut.h"

#include "common/Unicode.h"
#include "model/PlatformText.h"
#include "platform/KeyboardLayout.h"

#include <array>
#include <nlohmann/json.hpp>

// 0x0B00 is Option 0x0800 + Shift 0x0200 + Command 0x0100. The label puts Shift before Option,
// unlike symbols(), so code that reads labels must accept the symbols in any order.
const Shortcut Shortcut::defaultShortcut{17, 0x0B00, "⇧⌥⌘T"};

std::string Shortcut::symbols(uint32_t modifiers) {
    std::string s;
    if (modifiers & controlKey)
        s += "⌃";
    if (modifiers & optionKey)
        s += "⌥";
    if (modifiers & shiftKey)
        s += "⇧";
    if (modifiers & cmdKey)
        s += "⌘";
    return s;
}

std::string Shortcut::modifierNames(uint32_t modifiers) {
    std::string s;
    for (PlatformTextId id : kModifierOrder) {
        // The last arm takes any other id as Command, so a new id in kModifierOrder needs its own
        // arm here.
        const uint32_t bit = id == PlatformTextId::modifierControl  ? controlKey
                             : id == PlatformTextId::modifierOption ? optionKey
                             : id == PlatformTextId::modifierShift  ? shiftKey
                                                                    : cmdKey;
        if (modifiers & bit)
            s += platformText(id);
    }
    return s;
}

std::optional<Shortcut> Shortcut::from(const KeyPress& press) {
    constexpr uint32_t escape = 53;
    // Shift or Option alone is not enough, because such presses belong to ordinary typing.
    if (!press.command && !press.control)
        return std::nullopt;
    if (press.keyCode == escape || press.characters.empty())
        return std::nullopt;
    uint32_t modifiers = 0;
    if (press.control)
        modifiers |= controlKey;
    if (press.option)
        modifiers |= optionKey;
    if (press.shift)
        modifiers |= shiftKey;
    if (press.command)
        modifiers |= cmdKey;
    // Control and Shift with "a" give 0x1000 | 0x0200 = 0x1200 and the label "⌃⇧A".
    return Shortcut{press.keyCode, modifiers,
                    symbols(modifiers) + Unicode::uppercased(press.characters)};
}

std::optional<std::string> Shortcut::keyName(uint32_t keyCode, const KeyboardLayout* layout) {
    // A code beyond 16 bits only comes from an edited file: treat it as untranslatable.
    if (!layout || keyCode > 0xFFFF)
        return std::nullopt;
    auto chars = layout->characters(static_cast<uint16_t>(keyCode));
    if (!chars || chars->empty())
        return std::nullopt;
    // Bytes that do not decode as text count as no name, so the caller falls back to the stored
    // label.
    auto decoded = Unicode::decode(*chars);
    if (!decoded || decoded->empty())
        return std::nullopt;
    // One invisible character rejects the whole name: a space or a control character would leave
    // nothing readable after the modifiers.
    for (char32_t c : *decoded) {
        if (Unicode::isControlOrFormat(c) || Unicode::isWhitespaceOrNewline(c))
            return std::nullopt;
    }
    return Unicode::uppercased(*chars);
}

std::string Shortcut::displayLabel(const KeyboardLayout* layout) const {
    static constexpr std::array<std::string_view, 4> symbolChars{"⌃", "⌥", "⇧", "⌘"};
    std::string_view rest = label;
    // Strips the leading symbols in whatever order they stand, repeating until a pass removes
    // nothing. "⇧⌥⌘T" loses "⇧" in the first pass, "⌥" and "⌘" in the second, and leaves "T".
    for (bool skipped = true; skipped;) {
        skipped = false;
        for (auto sym : symbolChars) {
            if (rest.starts_with(sym)) {
                rest.remove_prefix(sym.size());
                skipped = true;
            }
        }
    }
    auto name = keyName(keyCode, layout);
    // With no name from the layout, the default shortcut shows as "Shift+Alt+Super+T" on Linux.
    std::string shown = modifierNames(modifiers) + (name ? *name : std::string(rest));
    // Modifiers without a key: no dangling joiner.
    if (!name && rest.empty() && shown.ends_with('+'))
        shown.pop_back();
    return shown;
}

std::string Shortcut::displayLabel() const {
    return displayLabel(KeyboardLayout::current());
}

void to_json(nlohmann::ordered_json& json, const Shortcut& s) {
    json = nlohmann::ordered_json{
        {"keyCode", s.keyCode}, {"modifiers", s.modifiers}, {"label", s.label}};
}

namespace {
uint32_t readUInt32(const nlohmann::json& json, const char* key) {
    const auto& v = json.at(key);
    if (v.is_number_unsigned() || v.is_number_integer()) {
        // Tested before the unsigned conversion, which would turn -1 into a huge number and report
        // it as out of range instead of negative.
        if (v.is_number_integer() && !v.is_number_unsigned() && v.get<int64_t>() < 0)
            throw nlohmann::json::out_of_range::create(406, std::string(key) + " is negative", &v);
        auto n = v.get<uint64_t>();
        if (n > UINT32_MAX)
            throw nlohmann::json::out_of_range::create(406, std::string(key) + " is out of range",
                                                       &v);
        return static_cast<uint32_t>(n);
    }
    if (v.is_number_float()) {
        double d = v.get<double>();
        // Accepts whole numbers written as floats, so 17.0 passes and 17.5 does not. The range
        // tests must come first, since casting a double outside the range of uint32_t is
        // undefined; NaN fails them too.
        if (d >= 0 && d <= UINT32_MAX && d == static_cast<double>(static_cast<uint32_t>(d)))
            return static_cast<uint32_t>(d);
        throw nlohmann::json::out_of_range::create(406, std::string(key) + " is not a UInt32", &v);
    }
    throw nlohmann::json::type_error::create(302, std::string(key) + " must be a number", &v);
}
} // namespace

void from_json(const nlohmann::json& json, Shortcut& s) {
    if (!json.is_object())
        throw nlohmann::json::type_error::create(302, "shortcut must be an object", &json);
    s.keyCode = readUInt32(json, "keyCode");
    s.modifiers = readUInt32(json, "modifiers");
    const auto& label = json.at("label");
    if (!label.is_string())
        throw nlohmann::json::type_error::create(302, "label must be a string", &label);
    s.label = label.get<std::string>();
}
