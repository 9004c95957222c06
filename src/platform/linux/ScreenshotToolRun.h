#pragma once

#include "model/LocalizedError.h"
#include "platform/ScreenshotTool.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Runs one screenshot tool through the process runner to its end, with the display variables
// added to the fixed environment. The child is stopped on every path. ToolCrashed when a fault
// signal ended it.
namespace ScreenshotToolRun {

struct Outcome {
    int status;
    // The first line of standard output; the rest is discarded.
    std::optional<std::string> firstLine;
};

inline constexpr int64_t kOutputLimit = 64 * 1024;

// The tool crashed (a fault signal ended it): no cancel of the user's.
class ToolCrashed : public LocalizedError {
public:
    ToolCrashed(const std::string& path, int signal);
    std::string errorDescription() const override { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

Outcome run(const std::string& path, const std::vector<std::string>& arguments,
            const ScreenshotTool::Request& request, double timeLimit);

} // namespace ScreenshotToolRun
