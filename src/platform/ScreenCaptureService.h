#pragma once

#include "platform/ScreenshotTool.h"

#include <string>

// The desktop's interactive screenshot and the permission to record the screen.
class ScreenCaptureService {
public:
    virtual ~ScreenCaptureService() = default;
    // Never prompts.
    virtual bool isGranted() const = 0;
    // Whether this session has such a permission at all.
    virtual bool hasPermission() const { return true; }
    // Asks the desktop for the permission; whether it is granted now.
    virtual bool request() = 0;
    // The route of this session. Throws an error naming what to install when there is none.
    virtual ScreenshotTool& tool() = 0;
    // What the user is told while selecting, when this session's route asks more of them than a
    // drag (a dialog first); empty otherwise.
    virtual std::string selectionHint() const { return {}; }
};
