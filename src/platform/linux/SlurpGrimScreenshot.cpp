/*
 * Runs slurp to let the user pick a rectangle, then hands its first output line unchanged to grim,
 * which gets the request's image path. Both runs share one time budget, and grim starts only after
 * slurp exits with 0 and prints a well-formed geometry.
 */
#include "platform/linux/SlurpGrimScreenshot.h"

#include "platform/linux/ScreenshotToolRun.h"
#include "platform/linux/SelectionLook.h"

#include <algorithm>
#include <chrono>
#include <regex>

namespace {

// grim has only the rectangle to record; it gets what is left of the limit, and never more.
constexpr double kRecordLimit = 30;

} // namespace

bool SlurpGrimScreenshot::isGeometry(std::string_view line) {
    // The whole line has to match: "-10,20 300x200" passes, while a signed width or trailing text
    // fails.
    static const std::regex geometry(R"(-?[0-9]{1,6},-?[0-9]{1,6} [0-9]{1,6}x[0-9]{1,6})");
    return line.size() <= 32 && std::regex_match(line.begin(), line.end(), geometry);
}

bool SlurpGrimScreenshot::select(const Request& request) {
    const auto started = std::chrono::steady_clock::now();
    // Exit 1 without output is the user's Escape.
    const auto selection = ScreenshotToolRun::run(
        slurp_,
        {"-b", SelectionLook::kSlurpBackground, "-c", SelectionLook::kSlurpBorder, "-s",
         SelectionLook::kSlurpSelection, "-w", SelectionLook::kSlurpBorderWidth},
        request, request.timeLimit);
    if (selection.status != 0 || !selection.firstLine || !isGeometry(*selection.firstLine))
        return false;
    const double spent =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // With a limit of 60, 45 seconds spent selecting leave grim 15; 10 seconds spent leave it 30,
    // not 50.
    const double left = std::min(kRecordLimit, request.timeLimit - spent);
    return ScreenshotToolRun::run(grim_, {"-g", *selection.firstLine, request.image.string()},
                                  request, left)
               .status == 0;
}
