#include "platform/linux/DisplaySession.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-client.h>

namespace DisplaySession {

bool isWayland() {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const char* type = std::getenv("XDG_SESSION_TYPE");
    return (display && *display) || (type && std::string_view(type) == "wayland");
}

std::optional<X11Display> parseX11Display(std::string_view value) {
    const auto colon = value.rfind(':');
    if (colon == std::string_view::npos || colon + 1 >= value.size())
        return std::nullopt;
    X11Display display;
    display.host = std::string(value.substr(0, colon));
    // A host given as "[::1]" or "host/unix" is taken as written; only the number is parsed.
    std::string_view rest = value.substr(colon + 1);
    rest = rest.substr(0, rest.find('.'));
    if (rest.empty() || rest.size() > 5)
        return std::nullopt;
    int number = 0;
    for (char c : rest) {
        if (c < '0' || c > '9')
            return std::nullopt;
        number = number * 10 + (c - '0');
    }
    if (number > 59535) // the TCP port would overflow
        return std::nullopt;
    display.number = number;
    return display;
}

namespace {

constexpr int kConnectTimeoutMs = 2000;

bool socketAccepts(const std::string& path, bool abstract) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t offset = abstract ? 1 : 0;
    if (path.size() + offset >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                               path.size() + (abstract ? 0 : 1));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool accepted = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    ::close(fd);
    return accepted;
}

bool tcpAccepts(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return false;
    bool accepted = false;
    for (addrinfo* a = found; a && !accepted; a = a->ai_next) {
        const int fd =
            ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0)
            continue;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            accepted = true;
        } else if (errno == EINPROGRESS) {
            pollfd wait{fd, POLLOUT, 0};
            int error = 0;
            socklen_t size = sizeof error;
            accepted = ::poll(&wait, 1, kConnectTimeoutMs) == 1 &&
                       ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
        }
        ::close(fd);
    }
    ::freeaddrinfo(found);
    return accepted;
}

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

// Connecting at the socket only, never completing the X handshake: a server whose only client
// hangs up after the handshake resets, and refuses the next connection (Qt's) while it does.
bool x11Reachable() {
    const char* value = std::getenv("DISPLAY");
    const auto display = value ? parseX11Display(value) : std::nullopt;
    if (!display)
        return false;
    if (display->host.empty() || display->host == "unix") {
        const std::string path = "/tmp/.X11-unix/X" + std::to_string(display->number);
        return socketAccepts(path, false) || socketAccepts(path, true);
    }
    return tcpAccepts(display->host, 6000 + display->number);
}

} // namespace

std::optional<std::string> unreachableDisplay() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const std::string_view chosen = platform ? platform : "";
    bool wayland = isWayland();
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
    return environment;
}

} // namespace DisplaySession
