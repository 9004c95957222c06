#pragma once

#include <map>
#include <optional>
#include <string>

// What kind of graphical session this program runs in, from its environment.
namespace DisplaySession {

// WAYLAND_DISPLAY set, or XDG_SESSION_TYPE=wayland. On such a session X11 tools see only
// Xwayland: a capture is black and a key grab fires only while an X11 window has focus.
bool isWayland();

// The variables a display client needs, as this process has them, and the session's HOME (where
// the desktop keeps the tools' settings); the recognition CLIs never see them.
std::map<std::string, std::string> clientEnvironment();

} // namespace DisplaySession

struct xcb_connection_t;

// Whether the display that Qt will open can be reached: the Wayland compositor on a Wayland
// session (or when QT_QPA_PLATFORM asks for it), else the X server. A reachable X server's
// connection is kept open while the probe lives: a fresh server whose only client hangs up
// resets, and refuses the next client (Qt's) while it does.
class DisplayProbe {
public:
    DisplayProbe() = default;
    DisplayProbe(const DisplayProbe&) = delete;
    DisplayProbe& operator=(const DisplayProbe&) = delete;
    ~DisplayProbe();

    // Nothing when it can be reached or when QT_QPA_PLATFORM names a platform without a display;
    // otherwise what was looked at, in the user's words, e.g. "WAYLAND_DISPLAY=wayland-0、
    // DISPLAY=未設定". A server that refuses for a moment is asked again for up to a second.
    std::optional<std::string> unreachableDisplay();

private:
    bool x11Reachable();
    xcb_connection_t* held_ = nullptr;
};
