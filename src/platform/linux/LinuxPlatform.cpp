#include "platform/linux/LinuxPlatform.h"

#include "common/FileBytes.h"
#include "platform/UpdateFramework.h"
#include "platform/linux/DBusReopenChannel.h"
#include "platform/linux/DefaultKeyboardLayout.h"
#include "platform/linux/DesktopSettingsLauncher.h"
#include "platform/linux/DisplaySession.h"
#include "platform/linux/ExecutablePath.h"
#include "platform/linux/FreedesktopNotificationCenter.h"
#include "platform/linux/GnomeKeybindings.h"
#include "platform/linux/KdeGlobalAccel.h"
#include "platform/linux/ManualBinding.h"
#include "platform/linux/PortalGlobalShortcuts.h"
#include "platform/linux/PortalRegistry.h"
#include "platform/linux/QtPasteboard.h"
#include "platform/linux/RoutedScreenCapture.h"
#include "platform/linux/WlCopyPasteboard.h"
#include "platform/linux/X11HotkeyService.h"
#include "platform/linux/XdgAutostartService.h"
#include "platform/linux/XkbKeyboardLayout.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <functional>
#include <glib.h>

namespace {

// Whether GNOME's portal backend declares GlobalShortcuts; its description lists what it serves.
bool gnomePortalHasGlobalShortcuts() {
    for (const char* dir :
         {"/usr/share/xdg-desktop-portal/portals", "/usr/local/share/xdg-desktop-portal/portals"}) {
        try {
            const auto text =
                readRegularFile(std::filesystem::path(dir) / "gnome.portal", 64 * 1024);
            if (text.find("org.freedesktop.impl.portal.GlobalShortcuts") != std::string::npos)
                return true;
        } catch (const std::exception&) {
            // Not there, or not a file we read: no such portal.
        }
    }
    return false;
}

bool busNameHasOwner(const char* name) {
    auto* bus = QDBusConnection::sessionBus().interface();
    return bus && bus->isServiceRegistered(QString::fromLatin1(name));
}

// The clipboard routes, the first compatible one taken. Qt cannot write the Wayland clipboard
// without keyboard focus, which a tray program rarely has.
struct PasteboardRoute {
    const char* name;
    bool wayland;
    std::shared_ptr<Pasteboard> (*make)();
};
const PasteboardRoute kPasteboardRoutes[] = {
    {"wl-copy", true,
     []() -> std::shared_ptr<Pasteboard> { return std::make_shared<WlCopyPasteboard>(); }},
    {"Qt", false, []() -> std::shared_ptr<Pasteboard> { return std::make_shared<QtPasteboard>(); }},
};

} // namespace

std::unique_ptr<Platform> Platform::create() {
    return std::make_unique<LinuxPlatform>();
}

LinuxPlatform::LinuxPlatform() : wayland_(DisplaySession::isWayland()) {}

std::optional<std::string> LinuxPlatform::unreachableDisplay() {
    return display_.unreachableDisplay();
}

std::filesystem::path LinuxPlatform::executablePath() const {
    return ownExecutable();
}

void LinuxPlatform::openSettings(DesktopSettingsPane pane) const {
    openDesktopSettings(pane);
}

void LinuxPlatform::becomeResident() {
    QDBusConnection::sessionBus().registerService(QString::fromLatin1(kResidentName));
    // The portal keeps its permissions and shortcuts per application.
    if (wayland_)
        PortalRegistry::announce(QString::fromLatin1(kResidentName));
}

bool LinuxPlatform::residentReachable() const {
    auto* bus = QDBusConnection::sessionBus().interface();
    return bus && bus->isServiceRegistered(QString::fromLatin1(kResidentName));
}

std::shared_ptr<ReopenChannel> LinuxPlatform::reopenChannel() {
    return std::make_shared<DBusReopenChannel>();
}

std::shared_ptr<Pasteboard> LinuxPlatform::pasteboard() {
    for (const auto& route : kPasteboardRoutes)
        if (route.wayland == wayland_)
            return route.make();
    return nullptr;
}

std::shared_ptr<ScreenCaptureService> LinuxPlatform::screenCapture() {
    return std::make_shared<RoutedScreenCapture>(wayland_);
}

std::shared_ptr<NotificationCenter> LinuxPlatform::notifications() {
    return std::make_shared<FreedesktopNotificationCenter>();
}

std::shared_ptr<HotkeyService> LinuxPlatform::hotkeys() {
    // Under Xwayland an X11 grab fires only while an X11 window has focus: never tried there.
    if (!wayland_)
        return X11HotkeyService::forApplication();
    // The routes in order; the first the session offers is taken.
    const std::function<std::shared_ptr<HotkeyService>()> routes[] = {
        // GNOME before 46 has no GlobalShortcuts portal of its own (the frontend may still offer
        // the interface through another desktop's backend, which refuses every session there):
        // its own keybindings run our command. A GNOME with its own portal takes the portal.
        [this]() -> std::shared_ptr<HotkeyService> {
            if (!busNameHasOwner("org.gnome.Shell") || gnomePortalHasGlobalShortcuts())
                return nullptr;
            return GnomeKeybindings::forSession(captureCommand());
        },
        // KDE's own service binds for any program; KDE's portal only for one it can tell by
        // its application id.
        [] { return KdeGlobalAccel::forSession(); },
        // sway lets no client bind keys; its portal has no GlobalShortcuts of its own either.
        [this]() -> std::shared_ptr<HotkeyService> {
            if (qEnvironmentVariableIsEmpty("SWAYSOCK"))
                return nullptr;
            return std::make_shared<ManualBinding>(ManualBinding::Desktop::sway, captureCommand());
        },
        [] { return PortalGlobalShortcuts::forSession(); },
        // Nothing binds keys here: the user does, with the command.
        [this]() -> std::shared_ptr<HotkeyService> {
            return std::make_shared<ManualBinding>(ManualBinding::Desktop::other, captureCommand());
        },
    };
    for (const auto& route : routes)
        if (auto service = route())
            return service;
    return nullptr;
}

std::string LinuxPlatform::captureCommand() const {
    // The launcher's program: $APPIMAGE when it runs as one, else this executable.
    const auto program = XdgAutostartService::defaultExecutable();
    // The installed program by its name, as a user would type it.
    if (program == "/usr/bin/korvane-tobbin")
        return "korvane-tobbin --capture";
    gchar* quoted = g_shell_quote(program.c_str());
    std::string command = std::string(quoted) + " --capture";
    g_free(quoted);
    return command;
}

std::shared_ptr<KeyboardLayout> LinuxPlatform::keyboardLayout() {
    if (wayland_)
        return std::make_shared<DefaultKeyboardLayout>();
    return XkbKeyboardLayout::forApplication();
}

std::shared_ptr<LoginItemService> LinuxPlatform::loginItems() {
    return std::make_shared<XdgAutostartService>();
}

std::unique_ptr<UpdateFramework> LinuxPlatform::updateFramework() {
    // Linux builds come from the distribution's packages, which the package manager updates.
    return nullptr;
}
