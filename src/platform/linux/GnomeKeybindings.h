#pragma once

#include "platform/HotkeyService.h"

#include <memory>
#include <string>

// GNOME on Wayland, which offers no GlobalShortcuts portal: the shortcut is one entry of GNOME's
// own custom keybindings (org.gnome.settings-daemon.plugins.media-keys custom-keybindings), under
// a path of ours, whose command asks for a capture. GNOME's settings daemon runs it, so it works
// whether or not the program runs, and the entry stays when the program ends. Other entries and
// their order are never touched. Through GSettings, synchronously. GUI thread only.
class GnomeKeybindings : public HotkeyService {
public:
    static constexpr const char* kEntryPath =
        "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/korvane-tobbin/";

    // Nothing where GNOME's keybinding schemas are not installed. `command`: what the entry runs,
    // as GNOME parses it (shell quoting).
    static std::shared_ptr<GnomeKeybindings> forSession(std::string command);

    // Writes our entry with the combination in GNOME's syntax. Refused, with a message that names
    // it, when another custom entry already has the combination; refused when the key has no name.
    // Presses are GNOME's to run: `pressed` is never called.
    Result grab(uint32_t keyCode, uint32_t modifiers, std::function<void()> pressed) override;
    // Removes our entry and its place in the list.
    void forget() override;
    // Where GNOME keeps the combination.
    std::optional<Note> note(uint32_t keyCode, uint32_t modifiers) const override;

    // Whether two GNOME accelerators name the same combination ("<Super><Shift>t" and
    // "<Shift><Super>T", "<Ctrl>" and "<Control>").
    static bool sameAccelerator(const std::string& a, const std::string& b);

private:
    explicit GnomeKeybindings(std::string command) : command_(std::move(command)) {}
    std::string command_;
};
