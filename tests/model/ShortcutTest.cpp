/*
 * Checks the shortcut record: modifier bits turned into symbols, the label shown on the desktop,
 * equality, the JSON form, and the making of a record from a key press. The label tests pass in a
 * table-backed keyboard layout, so results do not depend on the machine's own layout.
 */
#include "model/Shortcut.h"

#include "platform/KeyboardLayout.h"

#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>

namespace {

// Answers from a table. A code missing from it gives nullopt, like a key the layout cannot
// translate, and each query is noted for later checks.
class TableLayout : public KeyboardLayout {
public:
    std::map<uint16_t, std::string> keys;
    // Mutable because the const lookup has to record its calls.
    mutable std::vector<uint16_t> asked;
    std::optional<std::string> characters(uint16_t keyCode) const override {
        asked.push_back(keyCode);
        auto it = keys.find(keyCode);
        return it == keys.end() ? std::nullopt : std::optional(it->second);
    }
};

} // namespace

TEST(Shortcut, SymbolsFollowTheFixedOrder) {
    // 0x0B00 is 0x0800 + 0x0200 + 0x0100, which gives ⌥, ⇧ and ⌘; 0x1000 is ⌃.
    EXPECT_EQ(Shortcut::symbols(0x0B00), "⌥⇧⌘");
    EXPECT_EQ(Shortcut::symbols(0x1100), "⌃⌘");
    EXPECT_EQ(Shortcut::symbols(0x1B00), "⌃⌥⇧⌘");
    EXPECT_EQ(Shortcut::symbols(0), "");
    EXPECT_EQ(Shortcut::symbols(0x0400 | 0x0001), ""); // caps lock and other bits are ignored
}

TEST(Shortcut, DisplayLabelFollowsTheLayout) {
    TableLayout layout;
    // Only t, y and ß can be shown as key names. Space, carriage return, tab and the zero-width
    // space (the three escaped bytes) make the label fall back to the stored text with its leading
    // symbols removed: "⌘↩" leaves "↩".
    layout.keys = {{17, "t"}, {6, "y"}, {49, " "}, {36, "\r"}, {48, "\t"}, {50, "\xe2\x80\x8b"},
                   {0, "ß"}};
    struct Case {
        Shortcut shortcut;
        std::string display;
    };
    const Case cases[] = {
        {Shortcut::defaultShortcut, "Shift+Alt+Super+T"},
        {{6, 0x1100, "⌃⌘Z"}, "Ctrl+Super+Y"}, // recorded on another layout
        {{49, 0x1000, "⌃ "}, "Ctrl+ "},       // space: stored fallback
        {{36, 0x0100, "⌘↩"}, "Super+↩"},      // control character: stored fallback
        {{48, 0x0100, "⌘"}, "Super"},         // symbols only: empty fallback, no joiner
        {{50, 0x0100, "⌘Q"}, "Super+Q"},      // format character: stored fallback
        {{99, 0x0100, "⌥⌘F5"}, "Super+F5"},   // untranslated key; prefix rebuilt from the bits
        {{0, 0x0100, "⌘S"}, "Super+SS"},      // full upper-casing
        {{70000, 0x0100, "⌘X"}, "Super+X"},   // beyond 16 bits: never translated
        {{17, 0x1B00, "⌃⌥⇧⌘T"}, "Ctrl+Shift+Alt+Super+T"}, // the desktops' modifier order
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.shortcut.displayLabel(&layout), c.display) << c.shortcut.label;
    // 70000 cut to 16 bits is 4464, which the table lacks, so the label would look right even
    // after a wrong lookup. Only the recorded queries can tell.
    for (uint16_t code : layout.asked)
        EXPECT_NE(code, static_cast<uint16_t>(70000 & 0xFFFF));
}

TEST(Shortcut, DisplayLabelWithoutLayoutUsesTheStoredText) {
    EXPECT_EQ(Shortcut::defaultShortcut.displayLabel(nullptr), "Shift+Alt+Super+T");
    // With no key text at all the modifiers stand alone, without a trailing plus sign.
    EXPECT_EQ((Shortcut{1, 0x0300, ""}).displayLabel(nullptr), "Shift+Super");
}

TEST(Shortcut, EqualityIncludesTheLabel) {
    EXPECT_EQ((Shortcut{17, 0x0B00, "⇧⌥⌘T"}), Shortcut::defaultShortcut);
    // Key and bits agree here and only the symbol order in the label differs, yet the records are
    // unequal.
    EXPECT_NE((Shortcut{17, 0x0B00, "⌥⇧⌘T"}), Shortcut::defaultShortcut);
}

TEST(Shortcut, JsonForm) {
    EXPECT_EQ(nlohmann::ordered_json(Shortcut::defaultShortcut).dump(),
              R"({"keyCode":17,"modifiers":2816,"label":"⇧⌥⌘T"})");
    EXPECT_EQ(nlohmann::json::parse(R"({"label":"⌃⌘K","modifiers":4352,"keyCode":40,"x":0})")
                  .get<Shortcut>(),
              (Shortcut{40, 0x1100, "⌃⌘K"}));
    // In turn: a missing label, a string and a fraction as key code, a number as label, and an
    // array in place of the object. None is converted or filled in.
    for (const char* bad :
         {R"({"keyCode":17,"modifiers":2816})", R"({"keyCode":"17","modifiers":0,"label":""})",
          R"({"keyCode":17.5,"modifiers":0,"label":""})",
          R"({"keyCode":17,"modifiers":0,"label":3})", R"([17,0,""])"})
        EXPECT_THROW(nlohmann::json::parse(bad).get<Shortcut>(), nlohmann::json::exception) << bad;
}

TEST(Shortcut, FromAKeyPress) {
    using Press = Shortcut::KeyPress;
    struct Case {
        Press press;
        std::optional<Shortcut> expected;
    };
    // The four flags are Control, Option, Shift and Command in that order: true, true, false,
    // false gives 0x1800. A press needs Control or Command to become a shortcut, and the label
    // takes the upper-cased character.
    const Case cases[] = {
        {{40, true, false, false, true, "k"}, Shortcut{40, 0x1100, "⌃⌘K"}},
        {{0, true, true, false, false, "a"}, Shortcut{0, 0x1800, "⌃⌥A"}},
        {{0x15, false, false, true, true, "4"}, Shortcut{0x15, 0x0300, "⇧⌘4"}},
        {{0x1F, false, false, false, true, "ö"}, Shortcut{0x1F, 0x0100, "⌘Ö"}},
        {{40, false, true, true, false, "k"}, std::nullopt}, // Option and Shift only
        {{40, false, false, false, false, "k"}, std::nullopt},
        {{53, false, false, false, true, "\x1b"}, std::nullopt}, // Escape, whatever is held
        {{53, true, false, false, false, "Esc"}, std::nullopt},
        {{0x60, true, false, false, false, ""}, std::nullopt}, // types nothing
    };
    for (const auto& c : cases)
        EXPECT_EQ(Shortcut::from(c.press), c.expected) << c.press.characters;
}
