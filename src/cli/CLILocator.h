#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct OCRSettings;

// Finds the CLI where its installers put it, so that a user who never typed a path is not told
// that it is missing. Only looks at files: nothing found is ever run here.
namespace CLILocator {

// Where to look, read from the session.
struct Places {
    std::vector<std::filesystem::path> searchPath; // PATH's absolute folders, in order
    std::filesystem::path home;                    // empty when unknown
    std::optional<std::filesystem::path> npmPrefix;

    // PATH and HOME of this process, npm's prefix from NPM_CONFIG_PREFIX or ~/.npmrc.
    static Places current();
};

// The folders looked in, in order: PATH, ~/.local/bin, npm's global bin, /usr/local/bin; each
// once.
std::vector<std::filesystem::path> folders(const Places& places);

// The executable to run: `stored` itself unless it is `defaultPath` or no executable file; else
// the first executable file named `fileName` in `folders`; else nothing.
std::optional<std::filesystem::path> locate(const std::string& stored,
                                            const std::string& defaultPath,
                                            std::string_view fileName, const Places& places);

// Points the chosen CLI's path of `settings` at what `locate` finds and returns it, when that is
// not the stored path; nothing (and `settings` unchanged) otherwise.
std::optional<std::filesystem::path> resolve(OCRSettings& settings,
                                             const Places& places = Places::current());

} // namespace CLILocator
