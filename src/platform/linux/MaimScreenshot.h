#pragma once

#include "platform/ScreenshotTool.h"

#include <string>

// X11: maim lets the user drag a rectangle and writes it itself.
class MaimScreenshot : public ScreenshotTool {
public:
    explicit MaimScreenshot(std::string maim = "/usr/bin/maim") : maim_(std::move(maim)) {}
    bool select(const Request& request) override;

private:
    std::string maim_;
};
