/*
 * Builds the environment map for a child process from fixed values, the user's name and home, the
 * workspace and the program's own path. make() combines home(), which prefers a process-wide
 * override guarded by overrideLock, with searchPath(), which on Linux puts the program's folders
 * ahead of a fixed PATH.
 */
#include "process/CLIEnvironment.h"

#include "common/Environment.h"

#include <mutex>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

std::mutex overrideLock;
std::optional<std::filesystem::path> homeOverride;

std::filesystem::path home() {
    {
        // The lock covers only the copy of the override; homeDirectory() runs without it.
        std::lock_guard guard(overrideLock);
        if (homeOverride)
            return *homeOverride;
    }
    return Environment::homeDirectory();
}

constexpr std::string_view fixedSearchPath =
    "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";

std::string searchPath(const std::filesystem::path& executable) {
    std::string path(fixedSearchPath);
#if defined(__linux__)
    if (!executable.is_absolute())
        return path;
    std::error_code error;
    // A failure lands in error instead of being thrown; only the folder of the given path then
    // leads.
    const auto resolved = std::filesystem::canonical(executable, error);
    std::vector<std::string> leading{executable.parent_path().string()};
    if (!error && resolved.parent_path() != executable.parent_path())
        leading.push_back(resolved.parent_path().string());
    // Walked backwards because each folder is prepended: a link in /a/bin to a file in /b/lib
    // gives /a/bin, then /b/lib, then the fixed path.
    for (auto folder = leading.rbegin(); folder != leading.rend(); ++folder)
        // A ':' would split the entry in two: such a folder is left out rather than mangled.
        if (folder->find(':') == std::string::npos)
            path = *folder + ":" + path;
#else
    (void)executable;
#endif
    return path;
}

} // namespace

namespace CLIEnvironment {

std::map<std::string, std::string> make(const std::filesystem::path& workspace,
                                        const std::filesystem::path& executable) {
    return {
        {"HOME", home().string()},
        {"USER", Environment::userName()},
        {"PATH", searchPath(executable)},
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
