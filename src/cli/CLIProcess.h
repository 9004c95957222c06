#pragma once

#include "model/OCRError.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

class Cancellation;

// One external program run as a child with all three standard streams piped: JSON lines in, lines
// out, every read bounded by a deadline, a cancellation flag and an output limit.
// Owner thread only; two reader threads collect the child's output. The owner always calls stop().
class CLIProcess : public std::enable_shared_from_this<CLIProcess> {
public:
    static constexpr int64_t defaultOutputLimit = 16 * 1024 * 1024;
    static constexpr int64_t errorCap = 64 * 1024;

    using Environment = std::map<std::string, std::string>;

    // Starts the child with exactly CLIEnvironment::make(workspace) plus `extraEnvironment`.
    // OCRError::missingCLI when `path` is not absolute or not an executable file; a launch the
    // system refuses is thrown as std::system_error.
    static std::shared_ptr<CLIProcess> start(const std::string& path,
                                             const std::vector<std::string>& arguments,
                                             const std::filesystem::path& workspace, double timeout,
                                             std::shared_ptr<Cancellation> cancellation = nullptr,
                                             int64_t outputLimit = defaultOutputLimit,
                                             const Environment& extraEnvironment = {});

    // Writes the object as compact JSON and one line feed; std::system_error when writing fails.
    void send(const nlohmann::json& object);
    void closeInput();

    // The next standard-output line without its line feed; nothing at end of output.
    std::optional<std::string> nextLine();
    // The next non-empty line as a JSON object; nothing at end of output.
    std::optional<nlohmann::json> nextJSON();

    // Waits for the exit; the exit status, or 128 + the signal for a child ended by a signal.
    int finish();
    // Closes input, SIGTERM now, SIGKILL a second later if still running. Never blocks.
    void stop();

    OCRError classifiedError(const std::string& name) const;
    static OCRError classify(const std::string& text, const std::string& name);

    // One-shot: the whole standard output as text when the exit status is allowed.
    static std::string run(const std::string& path, const std::vector<std::string>& arguments,
                           const std::filesystem::path& workspace, double timeout = 10,
                           std::shared_ptr<Cancellation> cancellation = nullptr,
                           const std::set<int>& allowedExitCodes = {0},
                           const Environment& extraEnvironment = {});

    int processIdentifier() const;
    ~CLIProcess();

private:
    CLIProcess();
    struct State;
    std::unique_ptr<State> state_;
};
