#pragma once

#include "platform/ScreenshotTool.h"

#include <optional>
#include <string>

// GNOME, KDE and every desktop with xdg-desktop-portal: the portal's interactive Screenshot over
// the session bus. The desktop draws its own chooser; the picture it writes is moved into the
// job's workspace.
class PortalScreenshot : public ScreenshotTool {
public:
    bool select(const Request& request) override;

    // The version of the portal's Screenshot interface; nothing when the session bus has no
    // portal with one (the frontend offers it only once a backend implements it).
    static std::optional<uint32_t> version();
    // Whether the user has denied this program screenshots in the portal's permission store.
    static bool isDenied();
};
