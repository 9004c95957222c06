#pragma once

#include "platform/ScreenCaptureService.h"
#include "platform/linux/PortalScreenshot.h"
#include "platform/linux/SlurpGrimScreenshot.h"

#include <mutex>
#include <optional>

// Wayland: slurp and grim where the compositor offers the wlroots protocols they need, else the
// desktop portal's interactive screenshot. The compositor is asked once, the portal at each
// capture. XDG_CURRENT_DESKTOP is not trusted: a compositor says what it offers.
class WaylandScreenCapture : public ScreenCaptureService {
public:
    // Granted unless the portal route is taken and its permission store denies screenshots.
    bool isGranted() const override;
    // Nothing to ask on Wayland: the portal asks the user itself when it takes the picture.
    bool request() override { return isGranted(); }
    // MissingScreenshotTool when neither route is there.
    ScreenshotTool& tool() override;

    // The routes a session can have, in order of preference.
    enum class Route { wlroots, portal, none };
    static Route choose(bool wlrootsProtocols, bool wlrootsTools, bool portal);

private:
    bool wlrootsProtocols() const;

    SlurpGrimScreenshot slurpGrim_;
    PortalScreenshot portal_;
    mutable std::mutex lock_;
    mutable std::optional<bool> wlroots_;
};
