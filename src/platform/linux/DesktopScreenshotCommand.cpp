/*
 * Runs a screenshot program and reports a region when its run ends with status 0.
 */
#include "platform/linux/DesktopScreenshotCommand.h"

#include "platform/linux/ScreenshotToolRun.h"

#include <unistd.h>

bool DesktopScreenshotCommand::select(const Request& request) {
    auto arguments = arguments_;
    // The path has to come last, because both presets end with the option that takes it, -f or -o.
    arguments.push_back(request.image.string());
    return ScreenshotToolRun::run(path_, arguments, request, request.timeLimit).status == 0;
}

bool DesktopScreenshotCommand::isInstalled() const {
    return ::access(path_.c_str(), X_OK) == 0;
}

DesktopScreenshotCommand DesktopScreenshotCommand::gnomeScreenshot(std::string path) {
    return {std::move(path), {"-a", "-f"}};
}

DesktopScreenshotCommand DesktopScreenshotCommand::spectacle(std::string path) {
    return {std::move(path), {"-b", "-n", "-r", "-o"}};
}
