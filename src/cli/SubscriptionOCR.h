#pragma once

#include "model/CLIGuide.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class Cancellation;
class OCRWorkspace;
struct OCRSettings;

// Recognition through the CLIs the user is subscribed to, and the checks made before an image
// leaves the machine.
namespace SubscriptionOCR {

// The oldest releases accepted.
inline constexpr std::array<int64_t, 3> minimumCodex = CLIGuide::codex.minimum;
inline constexpr std::array<int64_t, 3> minimumClaude = CLIGuide::claude.minimum;
// The oldest Claude Code that offers Fast mode, and what is said below it.
inline constexpr std::array<int64_t, 3> minimumClaudeFast{2, 1, 205};
inline constexpr std::string_view claudeFastReason =
    "FastはClaude Code 2.1.205以上で利用できます。";

// Claude Code logins that stand for a Claude subscription: its own OAuth, and a sign-in
// through the web site.
inline constexpr std::array<std::string_view, 2> acceptedClaudeAuthMethods{"oauth", "claude.ai"};
inline constexpr std::string_view acceptedClaudeProvider = "firstParty";

// The first three-part number in `text`, compared component by component with `minimum`.
// False when `text` holds no such number.
bool versionAtLeast(std::string_view text, std::span<const int64_t> minimum);

// The time limit of the whole schema check: generating the files and reading them.
inline constexpr double schemaTimeout = 10;

// Makes the CLI write its app-server schema into `workspace`/cli-schema and requires that an
// empty "environments" list disables environment access for both threads and turns, since the
// session relies on that. OCRError::unsupportedCLI("Codex CLI") when it does not. A schema file
// that is missing, not a regular file, larger than the runner's output limit or not JSON (nested
// too deep included) is OCRError::invalidResponse; the limit and the cancellation also bound the
// reading of the files.
void verifyEnvironmentSchema(const std::string& path, const std::filesystem::path& workspace,
                             std::shared_ptr<Cancellation> cancellation = nullptr);

// Everything checked before a Codex recognition: version, then schema.
void verifyCodexClient(const OCRSettings& settings, const std::filesystem::path& workspace,
                       std::shared_ptr<Cancellation> cancellation = nullptr);

// `output` is what "claude auth status" prints. OCRError::invalidResponse when it is not a JSON
// object, OCRError::loginRequired("Claude Code") unless it shows a first-party subscription login.
void verifyClaudeAccount(std::string_view output);

// The arguments every Claude Code run starts with: print mode with stream JSON both ways, no tools,
// no MCP servers, no settings files or hooks, no slash commands, nothing kept after the run.
inline const std::vector<std::string> claudeArguments{
    "--print",
    "--input-format",
    "stream-json",
    "--output-format",
    "stream-json",
    "--verbose",
    "--tools",
    "",
    "--disallowedTools",
    "mcp__*",
    "--strict-mcp-config",
    "--mcp-config",
    R"({"mcpServers":{}})",
    "--setting-sources",
    "",
    "--settings",
    R"({"disableAllHooks":true,"fastMode":false,"enableAllProjectMcpServers":false})",
    "--disable-slash-commands",
    "--no-chrome",
    "--no-session-persistence",
    "--permission-mode",
    "dontAsk",
};

// Recognises the workspace's image with Claude Code: a full discovery (version, login, models),
// the model and Fast checks, then one run in print mode. The trimmed, non-empty text.
std::string claude(const OCRSettings& settings, const OCRWorkspace& workspace,
                   std::shared_ptr<Cancellation> cancellation = nullptr);

// The one user message of a recognition run: the prompt and the PNG as Base64.
nlohmann::json claudeInput(std::string_view image, std::string_view prompt);

// The text of a "result" message. An error result is classified by its errors and result text;
// anything else but a success with a string result is OCRError::invalidResponse.
std::string parseClaudeResult(const nlohmann::json& message);

} // namespace SubscriptionOCR
