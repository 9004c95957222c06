#pragma once

#include "platform/ScreenCaptureService.h"
#include "platform/linux/MaimScreenshot.h"

// X11: the selection tool records any window, so the permission is always granted.
class X11ScreenCapture : public ScreenCaptureService {
public:
    bool isGranted() const override { return true; }
    bool request() override { return true; }
    ScreenshotTool& tool() override { return maim_; }

private:
    MaimScreenshot maim_;
};
