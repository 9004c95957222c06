#include "platform/linux/WlCopyPasteboard.h"

#include "common/ScopeExit.h"
#include "platform/linux/DisplaySession.h"
#include "process/CLIProcess.h"

#include <algorithm>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace {

const std::string kTextType = "text/plain;charset=utf-8";

// Not the job's workspace: the server that wl-copy leaves behind works in this directory and
// outlives the job.
std::filesystem::path workingDirectory() {
    return std::filesystem::temp_directory_path();
}

} // namespace

int WlCopyPasteboard::copy(const std::vector<std::string>& arguments,
                           const std::string& input) const {
    auto child = CLIProcess::start(tools_.copy, arguments, workingDirectory(), timeLimit_, nullptr,
                                   CLIProcess::errorCap, DisplaySession::clientEnvironment(),
                                   CLIProcess::Group::outlivesChild);
    // After a normal exit stop() signals nothing, so the server survives; only a wl-copy that
    // is still running at the limit is stopped, together with anything it started.
    ScopeExit stop([&] { child->stop(); });
    child->sendRaw(input);
    child->closeInput();
    // Its output streams are not read to their end: the server holds them open.
    return child->finish();
}

void WlCopyPasteboard::clearNow() {
    clearPending_ = false;
    try {
        copy({"--clear"}, {});
    } catch (const std::exception&) {
        // Nothing more to do: the clipboard keeps what it had.
    }
}

void WlCopyPasteboard::clearContents() {
    clearPending_ = true;
}

WlCopyPasteboard::~WlCopyPasteboard() {
    if (clearPending_)
        clearNow();
}

std::optional<std::string> WlCopyPasteboard::pasted(double timeLimit) const {
    try {
        return CLIProcess::run(tools_.paste, {"--no-newline", "--type", kTextType},
                               workingDirectory(), timeLimit, nullptr, {0},
                               DisplaySession::clientEnvironment());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool WlCopyPasteboard::copied(const std::string& text) const {
    try {
        return copy({"--type", kTextType}, text) == 0;
    } catch (const std::exception&) {
        return false;
    }
}

bool WlCopyPasteboard::setString(const std::string& text) {
    if (::access(tools_.copy.c_str(), X_OK) != 0 || ::access(tools_.paste.c_str(), X_OK) != 0)
        throw MissingClipboardTool();
    // The runner hands output back as lines, each ending in a line feed.
    std::string expected = text;
    if (expected.empty() || expected.back() != '\n')
        expected.push_back('\n');
    // Once the clipboard holds something other than before and other than the text, another
    // client took it after this write: a retry must not overwrite what the user copied since.
    // A hung program may own it before: that read waits less.
    const auto before = pasted(std::min(timeLimit_, kBeforeTimeLimit));
    const auto settled = [&](const std::optional<std::string>& now) {
        return now == expected || (before && now && *now != *before);
    };
    // GNOME gives the clipboard (and the read-back) only to a surface with keyboard focus, which
    // the shell takes back for a moment as a selection ends: a refusal then is tried again.
    bool done = false;
    for (int attempt = 0; attempt < attempts_ && !done; ++attempt) {
        if (attempt > 0) {
            std::this_thread::sleep_for(retryDelay_);
            // The last write may have landed with only its read-back refused.
            if ((done = settled(pasted(timeLimit_))))
                break;
        }
        done = copied(text) && settled(pasted(timeLimit_));
    }
    if (done)
        clearPending_ = false;
    else if (clearPending_)
        clearNow();
    return done;
}
