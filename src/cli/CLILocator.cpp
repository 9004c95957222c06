/*
 * Looks for a CLI's executable in an ordered list of folders. `Places::current` gathers the
 * session's environment and npm prefix into a plain value; `folders` turns that into a list
 * without repeats, `locate` tries the stored path and then each folder, and `resolve` writes a new
 * find back into the settings. Because the search takes its places as an argument, it does not
 * read the environment itself.
 */
#include "cli/CLILocator.h"

#include "common/FileBytes.h"
#include "model/CLIGuide.h"
#include "model/OCRSettings.h"

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A PATH or .npmrc is the user's own, but it is still read with limits.
constexpr size_t kMaxSearchFolders = 64;
constexpr size_t kMaxNpmrc = 64 * 1024;

bool isExecutableFile(const fs::path& path) {
    struct stat info {};
    // stat follows symbolic links, so a link to an executable file passes. The regular-file test
    // is needed because a folder can carry the execute bit too.
    return path.is_absolute() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

std::string trimmed(std::string text) {
    // The carriage return is included so that a .npmrc with CRLF line ends leaves none in the
    // prefix. Text of blanks only becomes empty.
    const auto first = text.find_first_not_of(" \t\r");
    const auto last = text.find_last_not_of(" \t\r");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// An absolute prefix, with "~/" taken as the home folder; nothing otherwise.
std::optional<fs::path> prefixPath(const std::string& text, const fs::path& home) {
    if (text.starts_with("~/") && !home.empty())
        return home / text.substr(2);
    fs::path path(text);
    return path.is_absolute() ? std::optional(path) : std::nullopt;
}

std::optional<fs::path> npmrcPrefix(const fs::path& home) {
    if (home.empty())
        return std::nullopt;
    // A regular file only: a FIFO or a device in its place would keep the check waiting.
    std::string text;
    // An absent or unreadable .npmrc must not stop the search: it only means that no prefix is
    // known.
    try {
        text = readRegularFile(home / ".npmrc", kMaxNpmrc);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    std::optional<fs::path> prefix;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = trimmed(text.substr(start, end - start));
        start = end + 1;
        const auto equals = line.find('=');
        // With home /home/u, "prefix = ~/npm" gives /home/u/npm. A later prefix line with a
        // relative value resets the result to nothing.
        if (equals != std::string::npos && trimmed(line.substr(0, equals)) == "prefix")
            prefix = prefixPath(trimmed(line.substr(equals + 1)), home); // the last one counts
    }
    return prefix;
}

} // namespace

namespace CLILocator {

Places Places::current() {
    Places places;
    if (const char* home = std::getenv("HOME"); home && fs::path(home).is_absolute())
        places.home = home;
    if (const char* path = std::getenv("PATH")) {
        std::string_view rest(path);
        // The limit counts accepted folders, so skipped entries do not use it up. The empty entry
        // in "/a::/b" is not absolute and is skipped.
        while (!rest.empty() && places.searchPath.size() < kMaxSearchFolders) {
            const auto colon = rest.find(':');
            const fs::path folder(rest.substr(0, colon));
            // A relative entry would depend on the folder the program happens to run in.
            if (folder.is_absolute())
                places.searchPath.push_back(folder);
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
    }
    // The first usable value wins: a relative one yields nothing and leaves the turn to the next
    // name, then to .npmrc.
    for (const char* name : {"NPM_CONFIG_PREFIX", "npm_config_prefix"})
        if (const char* prefix = std::getenv(name); prefix && !places.npmPrefix)
            places.npmPrefix = prefixPath(prefix, places.home);
    if (!places.npmPrefix)
        places.npmPrefix = npmrcPrefix(places.home);
    return places;
}

std::vector<fs::path> folders(const Places& places) {
    std::vector<fs::path> all(places.searchPath.begin(), places.searchPath.end());
    if (!places.home.empty())
        all.push_back(places.home / ".local/bin");
    if (places.npmPrefix)
        all.push_back(*places.npmPrefix / "bin");
    all.push_back("/usr/local/bin");
    std::vector<fs::path> unique;
    // Only the text is normalised, so "/usr/./bin" and "/usr/bin" are one folder, while links are
    // not resolved. The first occurrence keeps its place in the order.
    for (auto& folder : all)
        if (std::ranges::find(unique, folder.lexically_normal()) == unique.end())
            unique.push_back(folder.lexically_normal());
    return unique;
}

std::optional<fs::path> locate(const std::string& stored, const std::string& defaultPath,
                               std::string_view fileName, const Places& places) {
    // A stored path equal to the default does not count as the user's choice, so the folders
    // decide even when that file exists.
    if (stored != defaultPath && isExecutableFile(stored))
        return fs::path(stored);
    for (const auto& folder : folders(places)) {
        const fs::path candidate = folder / fileName;
        if (isExecutableFile(candidate))
            return candidate;
    }
    return std::nullopt;
}

std::optional<fs::path> resolve(OCRSettings& settings, const Places& places) {
    const bool codex = settings.backend == OCRBackend::codex;
    if (!codex && settings.backend != OCRBackend::claude)
        return std::nullopt;
    // A reference, so that the assignment below changes the settings themselves.
    std::string& stored = codex ? settings.codexPath : settings.claudePath;
    const auto found =
        locate(stored, codex ? OCRSettings::defaultCodexPath : OCRSettings::defaultClaudePath,
               (codex ? CLIGuide::codex : CLIGuide::claude).fileName, places);
    if (!found || found->string() == stored)
        return std::nullopt;
    stored = found->string();
    return found;
}

} // namespace CLILocator
