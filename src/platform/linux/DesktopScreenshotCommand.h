#pragma once

#include "platform/ScreenshotTool.h"

#include <string>
#include <vector>

// A desktop's own screenshot program that lets the user drag a region and writes it to the file
// named last on its command line: gnome-screenshot on GNOME, spectacle on KDE. Escape leaves no
// file, which the selection reads as a cancel.
class DesktopScreenshotCommand : public ScreenshotTool {
public:
    DesktopScreenshotCommand(std::string path, std::vector<std::string> arguments)
        : path_(std::move(path)), arguments_(std::move(arguments)) {}
    bool select(const Request& request) override;
    bool isInstalled() const;

    // -a: straight to the area selection, -f: the file.
    static DesktopScreenshotCommand gnomeScreenshot(std::string path = "/usr/bin/gnome-screenshot");
    // -b: no window, -n: no notification, -r: a region, -o: the file.
    static DesktopScreenshotCommand spectacle(std::string path = "/usr/bin/spectacle");

private:
    std::string path_;
    std::vector<std::string> arguments_;
};
