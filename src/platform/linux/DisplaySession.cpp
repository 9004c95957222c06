#include "platform/linux/DisplaySession.h"

#include <cstdlib>
#include <string_view>

namespace DisplaySession {

bool isWayland() {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const char* type = std::getenv("XDG_SESSION_TYPE");
    return (display && *display) || (type && std::string_view(type) == "wayland");
}

std::map<std::string, std::string> clientEnvironment() {
    std::map<std::string, std::string> environment;
    for (const char* name : {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR",
                             "DBUS_SESSION_BUS_ADDRESS"}) {
        if (const char* value = std::getenv(name))
            environment[name] = value;
    }
    return environment;
}

} // namespace DisplaySession
