#include "platform/linux/ScreenshotToolRun.h"

#include "platform/linux/DisplaySession.h"
#include "process/CLIProcess.h"

namespace ScreenshotToolRun {

Outcome run(const std::string& path, const std::vector<std::string>& arguments,
            const ScreenshotTool::Request& request, double timeLimit) {
    auto child =
        CLIProcess::start(path, arguments, request.workspace, timeLimit, request.cancellation,
                          kOutputLimit, DisplaySession::clientEnvironment());
    struct StopOnExit {
        CLIProcess& child;
        ~StopOnExit() { child.stop(); }
    } stopOnExit{*child};

    child->closeInput();
    Outcome outcome{-1, child->nextLine()};
    if (outcome.firstLine) {
        while (child->nextLine()) {
        }
    }
    outcome.status = child->finish();
    return outcome;
}

} // namespace ScreenshotToolRun
