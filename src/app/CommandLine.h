#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

// What the program was asked to do on its command line.
struct CommandLine {
    enum class Mode { resident, capture, recognize, version, help };

    Mode mode = Mode::resident;
    bool loginItem = false;                            // started by the desktop's autostart
    std::vector<std::string> files;                    // --recognize
    std::optional<std::vector<std::string>> languages; // --languages, else the stored settings

    struct UsageError {
        std::string message;
    };

    static std::variant<CommandLine, UsageError> parse(const std::vector<std::string>& arguments);
    static std::string usage(const std::string& program);
};
