#include "platform/linux/PortalGlobalShortcuts.h"

#include <gtest/gtest.h>

namespace {

// The preferred trigger the portal is offered for a stored combination: the shortcut
// specification's modifier names and the key's keysym name.
TEST(PortalGlobalShortcutsTest, PreferredTriggerNamesModifiersAndKey) {
    struct Case {
        uint32_t modifiers;
        std::optional<std::string> characters;
        std::optional<QString> trigger;
    };
    const Case cases[] = {
        {0x1000 | 0x0200, "T", QStringLiteral("CTRL+SHIFT+t")},
        {0x0100 | 0x0800, "1", QStringLiteral("ALT+LOGO+1")},
        {0x1000, "ß", std::nullopt},          // no ASCII keysym name of one character
        {0x1000, "\t", std::nullopt},         // not a printable key
        {0x1000, std::nullopt, std::nullopt}, // the layout cannot name the key
    };
    for (const auto& c : cases)
        EXPECT_EQ(PortalGlobalShortcuts::trigger(c.modifiers, c.characters), c.trigger)
            << c.characters.value_or("(none)");
}

} // namespace
