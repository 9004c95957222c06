#pragma once

#include "model/OCRSettingsEnums.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

// What the program was asked to do on its command line.
struct CommandLine {
    enum class Mode { resident, capture, settings, quit, recognize, check, version, help };

    Mode mode = Mode::resident;
    bool loginItem = false;                            // started by the desktop's autostart
    std::vector<std::string> files;                    // --recognize
    std::optional<std::vector<std::string>> languages; // --languages, else the stored settings
    std::optional<double> timeLimit;    // --time-limit for --recognize, seconds per file
    std::optional<OCRBackend> backend;  // --backend for --check, else the stored one
    std::optional<std::string> cliPath; // --cli-path for --check, else the stored one

    struct UsageError {
        std::string message;
    };

    static std::variant<CommandLine, UsageError> parse(const std::vector<std::string>& arguments);
    static std::string usage(const std::string& program);
    // How a usage error ends, after the program's name and the message.
    static constexpr const char* kUsageHint =
        "詳しくは「korvane-tobbin --help」を参照してください。";
    static constexpr const char* kCLIPathWithVision = "--cli-path は vision には指定できません。";
};
