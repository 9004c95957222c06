#include "platform/linux/X11ScreenCapture.h"

#include <atomic>
#include <cstdlib>

namespace {

// The variables a display client needs; the recognition CLIs never see them.
constexpr const char* kDisplayVariables[] = {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY",
                                             "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"};

std::atomic<ScreenCaptureService*> installed{nullptr};

} // namespace

ScreenCaptureService::Tool X11ScreenCapture::tool(const std::filesystem::path& image) const {
    // -s: drag a rectangle, -u: leave the pointer out, -f png: whatever the file is called.
    Tool tool{"/usr/bin/maim", {"-s", "-u", "-f", "png", image.string()}, {}};
    for (const char* name : kDisplayVariables) {
        if (const char* value = std::getenv(name))
            tool.environment[name] = value;
    }
    return tool;
}

ScreenCaptureService& ScreenCaptureService::current() {
    static X11ScreenCapture fallback;
    ScreenCaptureService* service = installed.load();
    return service ? *service : fallback;
}

void ScreenCaptureService::setCurrent(ScreenCaptureService* service) {
    installed.store(service);
}
