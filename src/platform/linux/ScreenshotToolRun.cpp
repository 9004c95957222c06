/*
 * Starts a tool, keeps its first output line, waits for its end and turns death by a fault signal
 * into an exception, leaving other statuses to the caller.
 */
#include "platform/linux/ScreenshotToolRun.h"

#include "common/ScopeExit.h"
#include "platform/linux/DisplaySession.h"
#include "process/CLIProcess.h"

#include <csignal>
#include <filesystem>

namespace ScreenshotToolRun {

Outcome run(const std::string& path, const std::vector<std::string>& arguments,
            const ScreenshotTool::Request& request, double timeLimit) {
    auto child =
        CLIProcess::start(path, arguments, request.workspace, timeLimit, request.cancellation,
                          kOutputLimit, DisplaySession::clientEnvironment());
    // Also covers exceptions thrown while reading or finishing.
    ScopeExit stop([&] { child->stop(); });

    child->closeInput();
    Outcome outcome{-1, child->nextLine()};
    if (outcome.firstLine) {
        // Reads on to the end, so that a talkative tool does not block on a full pipe.
        while (child->nextLine()) {
        }
    }
    outcome.status = child->finish();
    // A status of 139 gives 11, SIGSEGV; an ordinary exit with 1 gives -127 and matches nothing
    // below.
    const int signal = outcome.status - 128;
    if (signal == SIGSEGV || signal == SIGABRT || signal == SIGBUS || signal == SIGILL ||
        signal == SIGFPE)
        throw ToolCrashed(path, signal);
    return outcome;
}

ToolCrashed::ToolCrashed(const std::string& path, int signal)
    : message_("範囲選択のツール（" + std::filesystem::path(path).filename().string() +
               "）が異常終了しました（シグナル " + std::to_string(signal) +
               "）。もう一度選択してください。") {}

} // namespace ScreenshotToolRun
