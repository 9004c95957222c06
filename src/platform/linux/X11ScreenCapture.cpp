/*
 * Holds the process-wide capture service as an atomic, non-owning pointer, falling back to an X11
 * one built on first use.
 */
#include "platform/linux/X11ScreenCapture.h"

#include <atomic>

namespace {

std::atomic<ScreenCaptureService*> installed{nullptr};

} // namespace

ScreenCaptureService& ScreenCaptureService::current() {
    static X11ScreenCapture fallback;
    ScreenCaptureService* service = installed.load();
    return service ? *service : fallback;
}

void ScreenCaptureService::setCurrent(ScreenCaptureService* service) {
    installed.store(service);
}
