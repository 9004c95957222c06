#pragma once

#include <filesystem>
#include <memory>

class Cancellation;

// One route to the desktop's interactive region screenshot: the user drags a rectangle and the
// route writes it as a PNG. Runs on the capture job's thread; a route stops whatever it started
// before it returns.
class ScreenshotTool {
public:
    struct Request {
        std::filesystem::path image;
        // The job's private directory: the working directory of the tools.
        std::filesystem::path workspace;
        std::shared_ptr<Cancellation> cancellation;
        double timeLimit;
    };

    virtual ~ScreenshotTool() = default;
    // Blocks until the user has chosen or dismissed a region. True when the route reports a
    // region written to `image` (the caller still checks the file); false when it reports none.
    // A cancelled token and the time limit throw OCRError as the process runner does.
    virtual bool select(const Request& request) = 0;
};
