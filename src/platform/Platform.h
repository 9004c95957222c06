#pragma once

#include "platform/DesktopSettingsPane.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

class DiskImageProbe;
class HotkeyService;
class KeyboardLayout;
class LoginItemService;
class NotificationCenter;
class Pasteboard;
class ReopenChannel;
class ScreenCaptureService;
class UpdateFramework;

// Everything the program asks of the operating system, handed out by one object: the program's
// entry creates it once (the build chooses the implementation: LinuxPlatform; tests use a fake)
// and the subsystems get their facilities from the entry, never from a global. Which kind of
// session runs (X11, Wayland, which desktop) is decided inside the implementation, once.
//
// The facilities built on the window system (everything below `becomeResident`) are made after
// the application object exists, owned by the caller, and released before that object ends.
class Platform {
public:
    // The implementation this program was built for.
    static std::unique_ptr<Platform> create();

    virtual ~Platform() = default;

    // Before any application object exists: nothing when the display that the toolkit will open
    // can be reached (and kept so until the toolkit has opened it); otherwise what was looked at,
    // in the user's words.
    virtual std::optional<std::string> unreachableDisplay() = 0;
    // The running program's executable, resolved (empty when the system cannot tell).
    virtual std::filesystem::path executablePath() const = 0;
    virtual const DiskImageProbe& diskImageProbe() const = 0;
    // Opens a pane of the desktop's own settings where the desktop has one. GUI thread.
    virtual void openSettings(DesktopSettingsPane pane) const = 0;

    // The resident instance makes itself known: its name on the session bus, so that a second
    // start can tell whether its request reached anybody, and its application id to the desktop
    // portal, before any other portal call. GUI thread.
    virtual void becomeResident() = 0;
    // Whether a resident instance holds its name on this session's bus.
    virtual bool residentReachable() const = 0;

    virtual std::shared_ptr<ReopenChannel> reopenChannel() = 0;
    virtual std::shared_ptr<Pasteboard> pasteboard() = 0;
    virtual std::shared_ptr<ScreenCaptureService> screenCapture() = 0;
    virtual std::shared_ptr<NotificationCenter> notifications() = 0;
    // Nothing where the session offers no way to grab keys.
    virtual std::shared_ptr<HotkeyService> hotkeys() = 0;
    // Nothing where the layout cannot be read.
    virtual std::shared_ptr<KeyboardLayout> keyboardLayout() = 0;
    virtual std::shared_ptr<LoginItemService> loginItems() = 0;
    // Nothing where no update framework may update this build.
    virtual std::unique_ptr<UpdateFramework> updateFramework() = 0;
};
