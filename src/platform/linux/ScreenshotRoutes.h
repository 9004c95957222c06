#pragma once

#include "platform/ScreenshotTool.h"
#include "platform/linux/DesktopScreenshotCommand.h"
#include "platform/linux/MaimScreenshot.h"
#include "platform/linux/PortalScreenshot.h"
#include "platform/linux/SlurpGrimScreenshot.h"

#include <functional>
#include <string>
#include <vector>

// What the session offers, as far as the screenshot routes care. A fact is looked up only when a
// route asks for it, so a choice that ends at the first route asks nothing of the bus.
class SessionFacts {
public:
    virtual ~SessionFacts() = default;
    virtual bool wayland() = 0;
    // The layer-shell and screencopy protocols that slurp and grim need.
    virtual bool wlrootsProtocols() = 0;
    virtual bool gnomeShell() = 0;
    virtual bool kwin() = 0;
    // The desktop portal's Screenshot interface (asking may start the portal).
    virtual bool screenshotPortal() = 0;
    virtual bool executable(const std::string& path) = 0;
};

// One way to the user's region screenshot: the session it works in, what it needs installed and
// what the user is told to install when that is missing, the hint while selecting when it asks
// more than a drag, and the tool that runs it.
struct ScreenshotRoute {
    std::string name;
    std::function<bool(SessionFacts&)> compatible;
    std::function<bool(SessionFacts&)> installed;
    std::string installInstructions;
    std::function<std::string(SessionFacts&)> selectionHint;
    // The desktop asks the user for permission (the portal); the others need none.
    bool asksPermission = false;
    ScreenshotTool* tool = nullptr;
};

// The first compatible and installed route; without one, what the first compatible route needs
// installed (or the last route's instructions when none is compatible).
struct RouteChoice {
    const ScreenshotRoute* route = nullptr;
    std::string installInstructions;
};
RouteChoice chooseRoute(const std::vector<ScreenshotRoute>& routes, SessionFacts& facts);

// The Linux routes, in the order they are tried: the one that goes straight to a drag first. On
// Wayland XDG_CURRENT_DESKTOP is not trusted: the compositor's registry and its names on the
// session bus say what runs. A desktop added later is one more entry here.
struct ScreenshotToolPaths {
    std::string maim = "/usr/bin/maim";
    std::string slurp = "/usr/bin/slurp";
    std::string grim = "/usr/bin/grim";
    std::string gnomeScreenshot = "/usr/bin/gnome-screenshot";
    std::string spectacle = "/usr/bin/spectacle";
};

class LinuxScreenshotRoutes {
public:
    explicit LinuxScreenshotRoutes(const ScreenshotToolPaths& paths = {});
    LinuxScreenshotRoutes(const LinuxScreenshotRoutes&) = delete;
    LinuxScreenshotRoutes& operator=(const LinuxScreenshotRoutes&) = delete;

    const std::vector<ScreenshotRoute>& routes() const { return routes_; }

private:
    MaimScreenshot maim_;
    SlurpGrimScreenshot slurpGrim_;
    DesktopScreenshotCommand gnomeScreenshot_;
    DesktopScreenshotCommand spectacle_;
    PortalScreenshot portal_;
    std::vector<ScreenshotRoute> routes_;
};
