#pragma once

#include "platform/ScreenshotTool.h"

#include <string>
#include <string_view>

// wlroots compositors: slurp lets the user drag a rectangle and prints it, grim records it.
// Both need the compositor's layer-shell and screencopy protocols.
class SlurpGrimScreenshot : public ScreenshotTool {
public:
    explicit SlurpGrimScreenshot(std::string slurp = "/usr/bin/slurp",
                                 std::string grim = "/usr/bin/grim")
        : slurp_(std::move(slurp)), grim_(std::move(grim)) {}
    bool select(const Request& request) override;

    // slurp's "X,Y WxH" and nothing else: the line goes to grim as it is.
    static bool isGeometry(std::string_view line);

private:
    std::string slurp_;
    std::string grim_;
};
