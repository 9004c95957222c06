#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

// What kind of graphical session this program runs in, from its environment.
namespace DisplaySession {

// WAYLAND_DISPLAY set, or XDG_SESSION_TYPE=wayland. On such a session X11 tools see only
// Xwayland: a capture is black and a key grab fires only while an X11 window has focus.
bool isWayland();

// Whether the display that Qt will open can be reached: the Wayland compositor on a Wayland
// session (or when QT_QPA_PLATFORM asks for it), else the X server. Nothing when it can or when
// QT_QPA_PLATFORM names a platform without a display; otherwise what was looked at and
// found, in the user's words, e.g. "WAYLAND_DISPLAY=wayland-0、DISPLAY=未設定".
std::optional<std::string> unreachableDisplay();

// An X11 DISPLAY value's host (empty for the local socket) and display number; nothing when it is
// malformed.
struct X11Display {
    std::string host;
    int number = 0;
};
std::optional<X11Display> parseX11Display(std::string_view value);

// The variables a display client needs, as this process has them; the recognition CLIs never
// see them.
std::map<std::string, std::string> clientEnvironment();

} // namespace DisplaySession
