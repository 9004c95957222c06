#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

// The desktop's interactive screenshot tool and the permission to record the screen.
class ScreenCaptureService {
public:
    // One run of the tool: the user drags a rectangle and the tool writes it as a PNG.
    struct Tool {
        std::string path;
        std::vector<std::string> arguments;
        // Added to the fixed environment of every child: what the tool needs to reach the display.
        std::map<std::string, std::string> environment;
    };

    virtual ~ScreenCaptureService() = default;
    // Never prompts.
    virtual bool isGranted() const = 0;
    // Asks the desktop for the permission; whether it is granted now.
    virtual bool request() = 0;
    virtual Tool tool(const std::filesystem::path& image) const = 0;

    // The service of this session (the platform's default until one is installed).
    static ScreenCaptureService& current();
    static void setCurrent(ScreenCaptureService* service);
};
