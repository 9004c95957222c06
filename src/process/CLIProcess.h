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
#include <string_view>
#include <vector>

class Cancellation;

// One external program run as a child with all three standard streams piped: JSON lines in, lines
// out, every read bounded by a deadline, a cancellation flag and an output limit.
// Owner thread only; two reader threads collect the child's output. The owner always calls stop().
class CLIProcess : public std::enable_shared_from_this<CLIProcess> {
public:
    static constexpr int64_t defaultOutputLimit = 16 * 1024 * 1024;
    static constexpr int64_t errorCap = 64 * 1024;
    // How long an owner waits after stop() for the child to be gone: the kill comes after 1 s.
    static constexpr double exitGrace = 1.5;

    using Environment = std::map<std::string, std::string>;

    // What becomes of the rest of the child's process group when the child exits on its own: a
    // helper it left behind would otherwise keep the output open and the job waiting. Only a
    // program that leaves a server behind on purpose (wl-copy) keeps its group.
    enum class Group { endsWithChild, outlivesChild };

    // Starts the child with exactly CLIEnvironment::make(workspace, path) plus `extraEnvironment`
    // (which never replaces one of the fixed variables but HOME: a desktop tool takes the
    // session's), in `workspace`, in a process group of its
    // own, with default signal handling and no descriptor but its three standard streams.
    // OCRError::missingCLI when `path` is not absolute or not an executable file; a launch the
    // system refuses (the file cannot be executed, `workspace` is missing) is thrown as
    // std::system_error, never reported as exit status 127.
    static std::shared_ptr<CLIProcess> start(const std::string& path,
                                             const std::vector<std::string>& arguments,
                                             const std::filesystem::path& workspace, double timeout,
                                             std::shared_ptr<Cancellation> cancellation = nullptr,
                                             int64_t outputLimit = defaultOutputLimit,
                                             const Environment& extraEnvironment = {},
                                             Group group = Group::endsWithChild);

    // Writes the object as compact JSON and one line feed; std::system_error when writing fails
    // (EPIPE once the child is gone). A child that stops reading makes it wait no longer than the
    // deadline or a cancellation, which throw OCRError as nextLine() does.
    void send(const nlohmann::json& object);
    // Writes the bytes as they are (a tool that reads text, not JSON lines); errors as send().
    void sendRaw(std::string_view bytes);
    void closeInput();

    // The next standard-output line without its line feed; nothing at end of output, which is
    // also where a child that exited leaves its output once it has been quiet for a moment
    // (whatever still holds the pipe escaped its group).
    std::optional<std::string> nextLine();
    // The next non-empty line as a JSON object; nothing at end of output.
    std::optional<nlohmann::json> nextJSON();

    // Waits for the exit; the exit status, or 128 + the signal for a child ended by a signal
    // (-1 if another part of the program reaped it first). Cancellation and deadline apply.
    // Neither output stream need have ended: a child that leaves a server behind holding them
    // (wl-copy) is done when it exits.
    int finish();
    // Closes input, SIGTERM now, SIGKILL a second later if still running, each to the child's
    // whole process group; what is left of the group when the child ends is killed with it.
    // Does nothing once the child has ended on its own (its group went with it, or was meant to
    // outlive it). Never blocks.
    void stop();
    // Waits at most `seconds` for the child to have ended; whether it has. Owners call it after
    // stop() before they delete the child's working directory, which a dying child may still
    // be writing into.
    bool waitForExit(double seconds);

    // What the child wrote to standard error (at most errorCap bytes; a character the cap cut
    // short is left out), once it has ended or after a short wait for its last words; empty when
    // it is not UTF-8.
    std::string errorText() const;

    // What a failed run() throws: the error for the ended child and the executable's file name.
    using FailureReader = OCRError (*)(const CLIProcess& child, const std::string& name);

    // One-shot: the whole standard output as text when the exit status is allowed; otherwise what
    // `failure` makes of the child (OCRError::cliFailed(name) when absent). A child that is still
    // running when it throws is stopped and waited for (at most exitGrace).
    static std::string run(const std::string& path, const std::vector<std::string>& arguments,
                           const std::filesystem::path& workspace, double timeout = 10,
                           std::shared_ptr<Cancellation> cancellation = nullptr,
                           const std::set<int>& allowedExitCodes = {0},
                           const Environment& extraEnvironment = {},
                           FailureReader failure = nullptr);

    int processIdentifier() const;
    // Stops a child the owner forgot to stop, ends the readers even when a grandchild still
    // holds the pipes, and never waits for the child: it is reaped in the background.
    ~CLIProcess();

private:
    CLIProcess();
    struct State;
    std::unique_ptr<State> state_;
};
