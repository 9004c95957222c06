#pragma once

#include <map>
#include <string>

// What kind of graphical session this program runs in, from its environment.
namespace DisplaySession {

// WAYLAND_DISPLAY set, or XDG_SESSION_TYPE=wayland. On such a session X11 tools see only
// Xwayland: a capture is black and a key grab fires only while an X11 window has focus.
bool isWayland();

// The variables a display client needs, as this process has them; the recognition CLIs never
// see them.
std::map<std::string, std::string> clientEnvironment();

} // namespace DisplaySession
