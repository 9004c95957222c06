#pragma once

#include "platform/ScreenCaptureService.h"
#include "platform/linux/ScreenshotRoutes.h"

#include <memory>
#include <mutex>
#include <optional>

// The screen capture over the route table: each capture takes the first route that is compatible
// with this session and installed, so a tool installed while the program runs is used at once.
// Callable from the job's thread and the GUI thread.
class RoutedScreenCapture : public ScreenCaptureService {
public:
    explicit RoutedScreenCapture(bool wayland, const ScreenshotToolPaths& paths = {});

    // Granted unless the route to be taken asks the desktop and its permission store denies
    // screenshots to this program.
    bool isGranted() const override;
    // Only Wayland's portal keeps a screenshot permission; X11 lets every client read the screen.
    bool hasPermission() const override { return wayland_; }
    // Nothing to ask beforehand: the portal asks the user itself when it takes the picture.
    bool request() override { return isGranted(); }
    // MissingScreenshotTool naming what to install when there is no route.
    ScreenshotTool& tool() override;
    // On the GUI thread: the portal is assumed rather than asked (asking may start it).
    std::string selectionHint() const override;

private:
    class LiveFacts;
    std::unique_ptr<SessionFacts> facts(bool assumePortal) const;

    bool wayland_;
    LinuxScreenshotRoutes routes_;
    // The compositor's registry does not change: once it has answered, it is not asked again.
    mutable std::mutex lock_;
    mutable std::optional<bool> wlroots_;
};
