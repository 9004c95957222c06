#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// What a user needs to get one of the CLIs working: how it is installed, how it logs in, and the
// oldest release this program accepts. Messages and the README say the same.
struct CLIGuide {
    std::string_view name;     // as messages name the CLI
    std::string_view fileName; // the executable's usual file name
    std::string_view install;
    std::string_view login;
    std::array<int64_t, 3> minimum;

    std::string minimumText() const {
        return std::to_string(minimum[0]) + "." + std::to_string(minimum[1]) + "." +
               std::to_string(minimum[2]);
    }

    static const CLIGuide codex;
    static const CLIGuide claude;
    // The guide whose name or file name is `nameOrFile`; nullptr for anything else.
    static const CLIGuide* find(std::string_view nameOrFile) {
        for (const CLIGuide* guide : {&codex, &claude})
            if (nameOrFile == guide->name || nameOrFile == guide->fileName)
                return guide;
        return nullptr;
    }
};

inline constexpr CLIGuide CLIGuide::codex{
    "Codex CLI", "codex", "npm install -g @openai/codex", "codex login", {0, 142, 5}};
inline constexpr CLIGuide CLIGuide::claude{"Claude Code",
                                           "claude",
                                           "npm install -g @anthropic-ai/claude-code",
                                           "claude auth login",
                                           {2, 1, 112}};
