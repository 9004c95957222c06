// The stored shortcut as the desktops' own configurations and services take it, and our entry in
// GNOME's custom keybindings, against GSettings' memory backend with GNOME's installed schemas.
#include "platform/linux/GnomeKeybindings.h"
#include "platform/linux/ShortcutNames.h"

#include <cstdlib>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Modifier bits as the stored record holds them; Shift, Option and Command together make 0x0B00.
constexpr uint32_t kCommand = 0x0100, kShift = 0x0200, kOption = 0x0800, kControl = 0x1000;

TEST(ShortcutNames, GnomeAndSwaySyntaxFromTheStoredRecord) {
    struct Case {
        uint16_t keyCode;
        uint32_t modifiers;
        const char* gnome; // nullptr: the key cannot be named
        const char* sway;
    };
    // The two syntaxes differ in names and in order. GNOME puts Control, Shift, Alt and Super in
    // that order; sway calls Super Mod4 and Alt Mod1, and puts Mod4 ahead of Shift. The first row
    // shows both for the same three bits.
    const Case cases[] = {
        {17, kShift | kOption | kCommand, "<Shift><Alt><Super>t", "bindsym Mod4+Shift+Mod1+t"},
        {96, kControl, "<Control>F5", "bindsym Ctrl+F5"}, // types nothing
        {49, kControl | kShift, "<Control><Shift>space", "bindsym Ctrl+Shift+space"},
        {53, kCommand, "<Super>Escape", "bindsym Mod4+Escape"},
        {18, kControl | kOption, "<Control><Alt>1", "bindsym Ctrl+Mod1+1"},
        {0xFFF, kControl, nullptr, nullptr}, // no such key
    };
    for (const auto& c : cases) {
        const auto gnome = ShortcutNames::gnomeAccelerator(c.keyCode, c.modifiers);
        const auto sway =
            ShortcutNames::swayBinding(c.keyCode, c.modifiers, "korvane-tobbin --capture");
        // A key without a name must give no binding at all, not one made of modifiers alone.
        // Leaving the loop body here also keeps the null sway text from being turned into a
        // std::string.
        if (!c.gnome) {
            EXPECT_FALSE(gnome) << c.keyCode;
            EXPECT_FALSE(sway) << c.keyCode;
            continue;
        }
        EXPECT_EQ(gnome, c.gnome) << c.keyCode;
        EXPECT_EQ(sway, std::string(c.sway) + " exec korvane-tobbin --capture") << c.keyCode;
    }
}

TEST(GnomeKeybindings, AcceleratorsCompareAsCombinations) {
    // Modifier order and letter case do not count, and Ctrl is the same as Control.
    EXPECT_TRUE(GnomeKeybindings::sameAccelerator("<Super><Shift>t", "<Shift><Super>T"));
    EXPECT_TRUE(GnomeKeybindings::sameAccelerator("<Ctrl>F5", "<Control>F5"));
    EXPECT_FALSE(GnomeKeybindings::sameAccelerator("<Shift>t", "<Shift><Alt>t"));
    // An empty accelerator is no combination, so it matches nothing, not even another empty one.
    EXPECT_FALSE(GnomeKeybindings::sameAccelerator("", ""));
}

// A user's keybinding as the test plants it: the settings path its keys live under, its name and
// its accelerator.
struct Entry {
    std::string path, name, binding;
};

// The first schema holds the list of entry paths. The second has no fixed path, so an entry is
// opened by giving its path along with the schema.
constexpr const char* kList = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* kEntry = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";

// Returns the entry paths in their stored order. The array ends with a null pointer and belongs to
// the caller, so the strings are copied before it is freed.
std::vector<std::string> listed() {
    GSettings* list = g_settings_new(kList);
    gchar** paths = g_settings_get_strv(list, "custom-keybindings");
    std::vector<std::string> out;
    for (gchar** p = paths; *p; ++p)
        out.emplace_back(*p);
    g_strfreev(paths);
    g_object_unref(list);
    return out;
}

std::string entryValue(const std::string& path, const char* key) {
    GSettings* entry = g_settings_new_with_path(kEntry, path.c_str());
    gchar* value = g_settings_get_string(entry, key);
    // Copied before the GLib string is freed. A key with no stored value gives the schema's
    // default, which is how a cleared binding comes to read as empty.
    std::string out = value;
    g_free(value);
    g_object_unref(entry);
    return out;
}

// Our entry is added, changed and removed; the user's own entries and their order stay.
TEST(GnomeKeybindings, OurEntryComesAndGoesAndNothingElseMoves) {
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    // The memory backend is chosen before the first GSettings object exists, because GIO settles
    // on its default backend once; later, the test could write to the user's real settings. The
    // schema is looked up first because g_settings_new aborts the process when it is missing, and
    // the source itself is null when no schemas are installed.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        source ? g_settings_schema_source_lookup(source, kList, TRUE) : nullptr;
    if (!schema)
        GTEST_SKIP() << "GNOME's settings daemon schemas are not installed";
    g_settings_schema_unref(schema);

    // custom1 is listed ahead of custom0, so code that sorted the paths would be caught.
    const std::vector<Entry> theirs = {
        {"/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom1/", "端末",
         "<Control><Alt>t"},
        {"/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/", "Browser",
         "<Super>b"},
    };
    {
        GSettings* list = g_settings_new(kList);
        std::vector<const gchar*> paths;
        for (const auto& e : theirs) {
            paths.push_back(e.path.c_str());
            GSettings* entry = g_settings_new_with_path(kEntry, e.path.c_str());
            g_settings_set_string(entry, "name", e.name.c_str());
            g_settings_set_string(entry, "binding", e.binding.c_str());
            g_settings_set_string(entry, "command", "x");
            g_object_unref(entry);
        }
        // The array only borrows the path strings from the entries above, and g_settings_set_strv
        // needs the null to find its end.
        paths.push_back(nullptr);
        g_settings_set_strv(list, "custom-keybindings", paths.data());
        g_object_unref(list);
    }
    const std::vector<std::string> before = listed();

    auto service = GnomeKeybindings::forSession("'/opt/korvane tobbin' --capture");
    ASSERT_TRUE(service);
    auto result = service->grab(17, kShift | kOption | kCommand, {});
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<HotkeyService::Grab>>(result));
    // The new entry goes last, after the user's own.
    auto expected = before;
    expected.push_back(GnomeKeybindings::kEntryPath);
    EXPECT_EQ(listed(), expected);
    EXPECT_EQ(entryValue(GnomeKeybindings::kEntryPath, "binding"), "<Shift><Alt><Super>t");
    EXPECT_EQ(entryValue(GnomeKeybindings::kEntryPath, "command"),
              "'/opt/korvane tobbin' --capture");

    // A change rewrites our entry in its place.
    result = service->grab(96, kControl, {});
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<HotkeyService::Grab>>(result));
    EXPECT_EQ(listed(), expected);
    EXPECT_EQ(entryValue(GnomeKeybindings::kEntryPath, "binding"), "<Control>F5");

    // A combination another entry has is refused by that entry's name; ours stays as it was.
    result = service->grab(17, kControl | kOption, {});
    auto* refusal = std::get_if<HotkeyService::Refusal>(&result);
    ASSERT_TRUE(refusal);
    EXPECT_NE(refusal->message.find("端末"), std::string::npos) << refusal->message;
    EXPECT_EQ(entryValue(GnomeKeybindings::kEntryPath, "binding"), "<Control>F5");

    service->forget();
    EXPECT_EQ(listed(), before);
    // Taking the path off the list would still leave its values stored, so the entry's own binding
    // has to be cleared as well.
    EXPECT_EQ(entryValue(GnomeKeybindings::kEntryPath, "binding"), "");
    for (const auto& e : theirs)
        EXPECT_EQ(entryValue(e.path, "binding"), e.binding);
}

} // namespace
