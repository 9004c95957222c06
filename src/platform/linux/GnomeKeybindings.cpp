/*
 * Stores the shortcut as a GSettings entry that GNOME reads, so a grab is a settings write and not
 * a live binding. grab first compares the wanted accelerator with the other listed entries, then
 * fills our entry and lists its path; forget undoes both. Each call looks the schemas up and reads
 * the list afresh, so edits made elsewhere between calls are seen. The one state kept here is the
 * command text.
 */
#include "platform/linux/GnomeKeybindings.h"

#include "platform/linux/ShortcutNames.h"

#include <algorithm>
#include <cctype>
#include <gio/gio.h>
#include <set>
#include <vector>

namespace {

constexpr const char* kListSchema = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* kEntrySchema =
    "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
constexpr const char* kListKey = "custom-keybindings";
constexpr const char* kEntryName = "Korvane Tobbin（範囲を選択してコピー）";
// GNOME's own code for a refused binding has no number: one of ours, as X11's BadAccess is.
constexpr int32_t kTakenStatus = 10;

// Frees a GLib pointer with the function given as template argument when the scope ends, also on
// early returns. Null is allowed; copying is forbidden because two owners would free the same
// pointer twice.
template <class T, void (*Free)(T*)> struct Owned {
    T* pointer;
    explicit Owned(T* p) : pointer(p) {}
    ~Owned() {
        if (pointer)
            Free(pointer);
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    T* get() const { return pointer; }
};
// g_object_unref takes an untyped pointer, which does not fit the template's typed function
// parameter; this wrapper supplies the type, as freeText does for g_free.
void unrefObject(GSettings* settings) {
    g_object_unref(settings);
}
using Settings = Owned<GSettings, unrefObject>;
using Schema = Owned<GSettingsSchema, g_settings_schema_unref>;
using Strings = Owned<gchar*, g_strfreev>;
void freeText(gchar* text) {
    g_free(text);
}
using Text = Owned<gchar, freeText>;

// Creating settings for a schema that is not installed aborts the process, so the schema is looked
// up first and may be null. TRUE also searches the parent sources, such as the system's behind a
// user's.
GSettingsSchema* lookUp(const char* id) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    return source ? g_settings_schema_source_lookup(source, id, TRUE) : nullptr;
}

std::string text(GSettings* settings, const char* key) {
    // The returned std::string is a copy, made before the owner frees GLib's string.
    Text value(g_settings_get_string(settings, key));
    return value.get() ? value.get() : "";
}

// The combination of an accelerator as a set of lower-cased modifier names and its key.
std::pair<std::set<std::string>, std::string> parsed(const std::string& accelerator) {
    // "<Shift><Super>T" gives {"shift", "super"} and "t"; the set drops order and repeats, so
    // differently written accelerators compare equal.
    std::set<std::string> modifiers;
    size_t at = 0;
    while (at < accelerator.size() && accelerator[at] == '<') {
        const size_t end = accelerator.find('>', at);
        // An unclosed "<" ends the modifiers, and the rest of the text becomes the key.
        if (end == std::string::npos)
            break;
        std::string name = accelerator.substr(at + 1, end - at - 1);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (name == "ctrl" || name == "primary")
            name = "control";
        modifiers.insert(name);
        at = end + 1;
    }
    std::string key = accelerator.substr(at);
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return {modifiers, key};
}

// Holds nothing: destroying the grab leaves the entry in GNOME's settings, and only forget removes
// it.
class EntryGrab : public HotkeyService::Grab {};

} // namespace

std::shared_ptr<GnomeKeybindings> GnomeKeybindings::forSession(std::string command) {
    Schema list(lookUp(kListSchema)), entry(lookUp(kEntrySchema));
    // Reading a key that the schema lacks is fatal in GSettings too, so an installed schema
    // without the list is turned down here.
    if (!list.get() || !entry.get() || !g_settings_schema_has_key(list.get(), kListKey))
        return nullptr;
    return std::shared_ptr<GnomeKeybindings>(new GnomeKeybindings(std::move(command)));
}

bool GnomeKeybindings::sameAccelerator(const std::string& a, const std::string& b) {
    const auto left = parsed(a), right = parsed(b);
    // An entry with no binding parses to an empty key. It matches nothing, not even another empty
    // one, so unset entries never block a grab.
    return !left.second.empty() && left == right;
}

HotkeyService::Result GnomeKeybindings::grab(uint32_t keyCode, uint32_t modifiers,
                                             std::function<void()> /*pressed*/) {
    const auto accelerator =
        ShortcutNames::gnomeAccelerator(static_cast<uint16_t>(keyCode), modifiers);
    Schema listSchema(lookUp(kListSchema)), entrySchema(lookUp(kEntrySchema));
    if (!accelerator || !listSchema.get() || !entrySchema.get())
        return Refusal{kTakenStatus};
    Settings list(g_settings_new_full(listSchema.get(), nullptr, nullptr));
    Strings paths(g_settings_get_strv(list.get(), kListKey));
    std::vector<std::string> entries;
    for (gchar** path = paths.get(); path && *path; ++path)
        entries.emplace_back(*path);
    for (const auto& path : entries) {
        // Our own entry is no conflict, or setting the same combination again would be refused.
        // GSettings requires a path to begin and end with a slash, so malformed list items are
        // passed over, though they stay in the list.
        if (path == kEntryPath || path.empty() || path.back() != '/' || path.front() != '/')
            continue;
        Settings other(g_settings_new_full(entrySchema.get(), nullptr, path.c_str()));
        if (sameAccelerator(text(other.get(), "binding"), *accelerator)) {
            std::string name = text(other.get(), "name");
            if (name.empty())
                name = path;
            return Refusal{.status = kTakenStatus,
                           .message = "このキーの組み合わせはGNOMEのキーボードショートカット「" +
                                      name + "」で使われています。別のキーを選んでください。"};
        }
    }
    // Nothing has been written up to here, so a refusal leaves the settings as they were. The
    // entry is filled before its path is listed, so that a reader following the list finds it
    // complete.
    Settings ours(g_settings_new_full(entrySchema.get(), nullptr, kEntryPath));
    g_settings_set_string(ours.get(), "name", kEntryName);
    g_settings_set_string(ours.get(), "command", command_.c_str());
    g_settings_set_string(ours.get(), "binding", accelerator->c_str());
    // Listed at most once, and at the end. A repeated grab finds the path present and changes only
    // the entry's values.
    if (std::find(entries.begin(), entries.end(), kEntryPath) == entries.end()) {
        entries.emplace_back(kEntryPath);
        // These pointers borrow from the strings in entries, which must not change until the list
        // is written; GSettings finds the end by the null.
        std::vector<const gchar*> values;
        for (const auto& path : entries)
            values.push_back(path.c_str());
        values.push_back(nullptr);
        g_settings_set_strv(list.get(), kListKey, values.data());
    }
    // GSettings writes are queued, so this waits until they have been handed to the backend.
    g_settings_sync();
    return std::make_unique<EntryGrab>();
}

void GnomeKeybindings::forget() {
    Schema listSchema(lookUp(kListSchema)), entrySchema(lookUp(kEntrySchema));
    if (!listSchema.get() || !entrySchema.get())
        return;
    Settings list(g_settings_new_full(listSchema.get(), nullptr, nullptr));
    Strings paths(g_settings_get_strv(list.get(), kListKey));
    // Borrows the strings owned by paths, which therefore has to live until the list is written.
    std::vector<const gchar*> kept;
    bool listed = false;
    for (gchar** path = paths.get(); path && *path; ++path) {
        if (std::string_view(*path) == kEntryPath)
            listed = true;
        else
            kept.push_back(*path);
    }
    kept.push_back(nullptr);
    // Without our path in the list there is no change to write, so calling forget twice does no
    // harm.
    if (listed)
        g_settings_set_strv(list.get(), kListKey, kept.data());
    // Unlisting alone would leave the values stored under our path; the reset returns them to the
    // schema's defaults.
    Settings ours(g_settings_new_full(entrySchema.get(), nullptr, kEntryPath));
    for (const char* key : {"name", "command", "binding"})
        g_settings_reset(ours.get(), key);
    g_settings_sync();
}

std::optional<HotkeyService::Note> GnomeKeybindings::note(uint32_t, uint32_t) const {
    return Note{"このショートカットはGNOMEの設定（キーボード → カスタムショートカット）に登録されて"
                "います。",
                {}};
}
