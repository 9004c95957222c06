#pragma once

#include "platform/ScreenCaptureService.h"
#include "platform/linux/DesktopScreenshotCommand.h"
#include "platform/linux/PortalScreenshot.h"
#include "platform/linux/SlurpGrimScreenshot.h"

#include <mutex>
#include <optional>
#include <string>

// Wayland: the route that asks the least of the user among those the session offers. slurp and
// grim where the compositor offers the wlroots protocols they need; GNOME Shell's and KWin's own
// screenshot programs where those compositors run (both go straight to a region, unlike their
// portals); else the desktop portal's interactive screenshot. XDG_CURRENT_DESKTOP is not
// trusted: the compositor's registry and its names on the session bus say what runs.
class WaylandScreenCapture : public ScreenCaptureService {
public:
    // Granted unless the portal route is taken and its permission store denies screenshots.
    bool isGranted() const override;
    // Nothing to ask on Wayland: the portal asks the user itself when it takes the picture.
    bool request() override { return isGranted(); }
    // MissingScreenshotTool, naming the package for this desktop, when there is no route.
    ScreenshotTool& tool() override;
    std::string selectionHint() const override;

    // What the session has, as far as the routes care.
    struct Offers {
        bool wlrootsProtocols = false, wlrootsTools = false;
        bool gnomeShell = false, gnomeScreenshot = false;
        bool kwin = false, spectacle = false;
        bool portal = false;
    };
    enum class Route { wlroots, gnomeScreenshot, spectacle, portal, none };
    static Route choose(const Offers& offers);
    // The status while the user selects, when the route asks more than a drag; else empty.
    static std::string selectionHint(const Offers& offers);
    // Why there is no route, and what to install.
    static std::string missingRouteMessage(const Offers& offers);

private:
    bool wlrootsProtocols() const;
    // Everything but the portal, which is asked only when no other route is there: asking may
    // start it.
    Offers offers() const;
    bool portalOffered(const Offers& offers) const;

    SlurpGrimScreenshot slurpGrim_;
    DesktopScreenshotCommand gnomeScreenshot_ = DesktopScreenshotCommand::gnomeScreenshot();
    DesktopScreenshotCommand spectacle_ = DesktopScreenshotCommand::spectacle();
    PortalScreenshot portal_;
    mutable std::mutex lock_;
    mutable std::optional<bool> wlroots_;
};
