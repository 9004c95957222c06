#include "platform/linux/WaylandScreenCapture.h"

#include "platform/linux/MissingScreenshotTool.h"
#include "platform/linux/WaylandGlobals.h"

#include <unistd.h>

namespace {

constexpr auto kRegistryLimit = std::chrono::milliseconds(2000);

bool installed(const char* path) {
    return ::access(path, X_OK) == 0;
}

bool wlrootsToolsInstalled() {
    return installed("/usr/bin/slurp") && installed("/usr/bin/grim");
}

} // namespace

WaylandScreenCapture::Route WaylandScreenCapture::choose(bool wlrootsProtocols, bool wlrootsTools,
                                                         bool portal) {
    if (wlrootsProtocols && wlrootsTools)
        return Route::wlroots;
    return portal ? Route::portal : Route::none;
}

bool WaylandScreenCapture::wlrootsProtocols() const {
    std::lock_guard guard(lock_);
    if (!wlroots_) {
        const auto globals = WaylandGlobals::query(kRegistryLimit);
        // A compositor that did not answer is asked again next time.
        if (!globals)
            return false;
        wlroots_ = WaylandGlobals::offerWlrootsCapture(*globals);
    }
    return *wlroots_;
}

bool WaylandScreenCapture::isGranted() const {
    if (wlrootsProtocols() && wlrootsToolsInstalled())
        return true;
    return !PortalScreenshot::isDenied();
}

ScreenshotTool& WaylandScreenCapture::tool() {
    const bool protocols = wlrootsProtocols();
    const bool tools = wlrootsToolsInstalled();
    const bool portal = !(protocols && tools) && PortalScreenshot::version().has_value();
    switch (choose(protocols, tools, portal)) {
    case Route::wlroots:
        return slurpGrim_;
    case Route::portal:
        return portal_;
    case Route::none:
        break;
    }
    throw MissingScreenshotTool();
}
