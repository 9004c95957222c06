#include "platform/linux/DisplaySession.h"

#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>
#include <wayland-client.h>
#include <xcb/xcb.h>

namespace {

constexpr int kAttempts = 20;
constexpr auto kRetryDelay = std::chrono::milliseconds(50);

std::string described(const char* name) {
    const char* value = std::getenv(name);
    return std::string(name) + "=" + (value && *value ? value : "未設定");
}

bool waylandReachable() {
    wl_display* display = wl_display_connect(nullptr);
    if (display)
        wl_display_disconnect(display);
    return display != nullptr;
}

} // namespace

namespace DisplaySession {

bool isWayland() {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const char* type = std::getenv("XDG_SESSION_TYPE");
    return (display && *display) || (type && std::string_view(type) == "wayland");
}

std::map<std::string, std::string> clientEnvironment() {
    std::map<std::string, std::string> environment;
    // The session's kind and desktop too: a Qt 5 tool such as spectacle takes X11 without them
    // and aborts where there is no X server.
    for (const char* name :
         {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS",
          "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP"}) {
        if (const char* value = std::getenv(name))
            environment[name] = value;
    }
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        environment["HOME"] = home;
    return environment;
}

} // namespace DisplaySession

DisplayProbe::~DisplayProbe() {
    if (held_)
        xcb_disconnect(held_);
}

std::optional<std::string> DisplayProbe::unreachableDisplay() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const std::string_view chosen = platform ? platform : "";
    bool wayland = DisplaySession::isWayland();
    if (!chosen.empty()) {
        if (chosen.starts_with("wayland"))
            wayland = true;
        else if (chosen.starts_with("xcb"))
            wayland = false;
        else
            return std::nullopt; // offscreen and the like need no display
    }
    if (wayland ? waylandReachable() : x11Reachable())
        return std::nullopt;
    return described("WAYLAND_DISPLAY") + "、" + described("DISPLAY");
}

bool DisplayProbe::x11Reachable() {
    if (held_)
        return true;
    // A server that is resetting refuses for a moment; one that is not there refuses at once and
    // every time.
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(kRetryDelay);
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        if (!xcb_connection_has_error(connection)) {
            held_ = connection;
            return true;
        }
        xcb_disconnect(connection);
    }
    return false;
}
