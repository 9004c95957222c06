#pragma once

#include "cli/OCRModel.h"
#include "model/OCRSettings.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

class CLIProcess;
class Cancellation;

// One run of "codex app-server": JSON-RPC over the child's standard streams, used for one
// recognition or one model listing and then closed. One thread at a time.
// Every OCRError raised here names "Codex CLI", except missingCLI (the executable's file name).
class CodexSession {
public:
    static constexpr const char* cliName = "Codex CLI";

    // Starts the child in `workspace` with the settings' time limit, which bounds the whole
    // session, and completes the handshake. A failed handshake stops the child and rethrows.
    static std::shared_ptr<CodexSession> start(const OCRSettings& settings,
                                               const std::filesystem::path& workspace,
                                               std::shared_ptr<Cancellation> cancellation);

    // The child's fixed argument list.
    static const std::vector<std::string>& arguments();

    // The fixed part of the "thread/start" parameters: an ephemeral, read-only thread in
    // `workspace` with no environments and no tools.
    static nlohmann::json threadParameters(const std::string& prompt,
                                           const std::filesystem::path& workspace);

    // The "turn/start" parameters: the prompt and the PNG bytes `image` as a data URL, again
    // without environments.
    static nlohmann::json turnParameters(const std::string& threadID, const std::string& prompt,
                                         std::string_view image);

    // OCRError::loginRequired("Codex CLI") unless the CLI is logged in with a ChatGPT account.
    void verifyAccount();

    // Every model the server lists, in its order, page after page.
    std::vector<OCRModel> models();

    // The text of the PNG at `image`, trimmed and non-empty, from one ephemeral thread and turn
    // with the settings' model and Fast choice.
    std::string recognize(const std::filesystem::path& image);

    // Stops the child and waits for it to be gone (at most CLIProcess::exitGrace), so that its
    // workspace can be deleted. Releasing the session alone does not stop it.
    void close();

    std::shared_ptr<CLIProcess> child() const { return child_; }

private:
    CodexSession(const OCRSettings& settings, std::filesystem::path workspace);

    // Sends one request and returns the "result" object of its response.
    nlohmann::json request(const std::string& method, nlohmann::json params);

    std::shared_ptr<CLIProcess> child_;
    OCRSettings settings_;
    std::filesystem::path workspace_;
    // The id of the last request sent; 0 before the first.
    int64_t nextID_ = 0;
};
