#include "process/CLIEnvironment.h"

#include "common/Environment.h"

#include <mutex>

namespace {

std::mutex overrideLock;
std::optional<std::filesystem::path> homeOverride;

std::filesystem::path home() {
    {
        std::lock_guard guard(overrideLock);
        if (homeOverride)
            return *homeOverride;
    }
    return Environment::homeDirectory();
}

} // namespace

namespace CLIEnvironment {

std::map<std::string, std::string> make(const std::filesystem::path& workspace) {
    return {
        {"HOME", home().string()},
        {"USER", Environment::userName()},
        {"PATH", "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"},
        {"TMPDIR", workspace.string()},
        {"LANG", "en_US.UTF-8"},
        // Keep a CLI from updating itself or phoning home while it works for us.
        {"DISABLE_AUTOUPDATER", "1"},
        {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"},
    };
}

void setHomeOverride(std::optional<std::filesystem::path> home) {
    std::lock_guard guard(overrideLock);
    homeOverride = std::move(home);
}

} // namespace CLIEnvironment
