#pragma once

#include "platform/ScreenCaptureService.h"

// X11: the selection tool records any window, so the permission is always granted.
class X11ScreenCapture : public ScreenCaptureService {
public:
    bool isGranted() const override { return true; }
    bool request() override { return true; }
    Tool tool(const std::filesystem::path& image) const override;
};
