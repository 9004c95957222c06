#pragma once

#include "platform/ScreenshotTool.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Runs one screenshot tool through the process runner to its end, with the display variables
// added to the fixed environment. The child is stopped on every path.
namespace ScreenshotToolRun {

struct Outcome {
    int status;
    // The first line of standard output; the rest is discarded.
    std::optional<std::string> firstLine;
};

inline constexpr int64_t kOutputLimit = 64 * 1024;

Outcome run(const std::string& path, const std::vector<std::string>& arguments,
            const ScreenshotTool::Request& request, double timeLimit);

} // namespace ScreenshotToolRun
