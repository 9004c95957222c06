/*
 * Decides whether an installed CLI may be used, from three kinds of text it produces: its version,
 * its generated schema and its login status. Versions are compared as numbers, the schema is
 * searched for one promise about environments, and the login status must match accepted values
 * exactly. Whatever is missing or has the wrong type counts as a refusal, never as consent. The
 * Codex version check comes before the schema check, so a release that is too old is refused
 * without generating files.
 */
#include "cli/CLIFailure.h"
#include "cli/CLIMessages.h"
#include "cli/SubscriptionOCR.h"
#include "common/BoundedJSON.h"
#include "common/FileBytes.h"
#include "common/Unicode.h"
#include "job/Cancellation.h"
#include "model/OCRError.h"
#include "model/OCRSettings.h"
#include "process/CLIProcess.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Plain ASCII comparison: std::isdigit is undefined for negative char values, which bytes of UTF-8
// text can have.
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The leftmost match of \d+\.\d+\.\d+, split at its dots.
std::optional<std::array<std::string_view, 3>> firstVersion(std::string_view text) {
    // Tries each start of a digit run in turn. In "1.2 3.4.5" the attempts at 1 and at 2 fail on
    // the space, and the one at 3 gives 3, 4, 5. The parts are views into `text`, which must
    // outlive them.
    for (size_t start = 0; start < text.size(); ++start) {
        // A match found from inside a run of digits is the one found from its first digit.
        if (!isDigit(text[start]) || (start > 0 && isDigit(text[start - 1])))
            continue;
        std::array<std::string_view, 3> parts;
        size_t pos = start;
        bool matched = true;
        for (size_t i = 0; i < parts.size() && matched; ++i) {
            // The length is tested first, so text ending after "1.2" fails without reading past
            // the end. The increment steps over the dot to the next component.
            if (i > 0 && (pos >= text.size() || text[pos++] != '.')) {
                matched = false;
                break;
            }
            const size_t begin = pos;
            while (pos < text.size() && isDigit(text[pos]))
                ++pos;
            parts[i] = text.substr(begin, pos - begin);
            // A component needs at least one digit, so "1..2" does not match. What follows the
            // third one is ignored: "1.2.3-beta" gives 1, 2, 3.
            matched = pos > begin;
        }
        if (matched)
            return parts;
    }
    return std::nullopt;
}

// The "environments" description of one generated schema must promise that an empty list
// disables environment access.
void requireEmptyDisables(const json& schema) {
    // Walks down by pointer without copying the schema. Each level must be an object holding the
    // next key, so a changed layout is refused as an unsupported CLI rather than raising a JSON
    // exception.
    const json* node = &schema;
    for (const char* key : {"properties", "environments", "description"}) {
        if (!node->is_object())
            throw OCRError::unsupportedCLI("Codex CLI");
        auto it = node->find(key);
        if (it == node->end())
            throw OCRError::unsupportedCLI("Codex CLI");
        node = &*it;
    }
    if (!node->is_string())
        throw OCRError::unsupportedCLI("Codex CLI");
    const std::string description = Unicode::asciiLowercased(node->get<std::string>());
    // This matches wording, so a release that phrases the promise differently is refused until the
    // text here is adapted. Lowercasing first makes "Empty disables" match too.
    if (description.find("empty disables") == std::string::npos)
        throw OCRError::unsupportedCLI("Codex CLI");
}

} // namespace

namespace SubscriptionOCR {

bool versionAtLeast(std::string_view text, std::span<const int64_t> minimum) {
    const auto parts = firstVersion(text);
    if (!parts)
        return false;
    std::vector<int64_t> version;
    for (std::string_view part : *parts) {
        int64_t value = 0;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        // A component too large for 64 bits is left out rather than guessed.
        if (error == std::errc() && end == part.data() + part.size())
            version.push_back(value);
    }
    // Equal versions pass, because only a strictly smaller one is refused. The components compare
    // as numbers: 2.10.0 is at least 2.9.9, although it would sort before it as text.
    return !std::ranges::lexicographical_compare(version, minimum);
}

void verifyEnvironmentSchema(const std::string& path, const fs::path& workspace,
                             std::shared_ptr<Cancellation> cancellation) {
    // Set before the CLI runs, so generating and reading share one budget: after 7 seconds of
    // generating, 3 of the 10 are left for the files.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(schemaTimeout));
    const fs::path output = workspace / "cli-schema";
    CLIFailure::run(
        path, {"app-server", "generate-json-schema", "--experimental", "--out", output.string()},
        workspace, schemaTimeout, cancellation);
    // Passed to the file reader so that a long read can be ended too. Cancellation is looked at
    // first and therefore wins over an expired deadline.
    const auto checkpoint = [&] {
        if (cancellation)
            cancellation->check();
        if (std::chrono::steady_clock::now() >= deadline)
            throw OCRError::timeout();
    };
    // Both schemas have to carry the promise; one that lacks it fails the check. The files are
    // read from cli-schema/v2, for example cli-schema/v2/ThreadStartParams.json.
    for (const char* type : {"ThreadStartParams", "TurnStartParams"}) {
        // The CLI wrote these files: their kind and size are up to it, as its output's are.
        std::string text;
        try {
            text = readRegularFile(output / "v2" / (std::string(type) + ".json"),
                                   CLIProcess::defaultOutputLimit, checkpoint);
        } catch (const std::system_error&) {
            throw OCRError::invalidResponse();
        }
        requireEmptyDisables(CLIMessages::parse(text));
    }
}

void verifyCodexClient(const OCRSettings& settings, const fs::path& workspace,
                       std::shared_ptr<Cancellation> cancellation) {
    // The output needs no trimming, since versionAtLeast finds the number anywhere in it.
    const std::string version =
        CLIFailure::run(settings.codexPath, {"--version"}, workspace, 10, cancellation);
    if (!versionAtLeast(version, minimumCodex))
        throw OCRError::unsupportedCLI("Codex CLI");
    verifyEnvironmentSchema(settings.codexPath, workspace, cancellation);
}

void verifyClaudeAccount(std::string_view output) {
    // Parsed without exceptions: broken JSON comes back as a discarded value and ends as
    // invalidResponse, apart from the login failure below.
    const json status = BoundedJSON::parseOrDiscarded(output);
    if (status.is_discarded() || !status.is_object())
        throw OCRError::invalidResponse();
    const auto loggedIn = status.find("loggedIn");
    const auto method = status.find("authMethod");
    const auto provider = status.find("apiProvider");
    // In each group the order is needed: first that the key exists, then its type, then its value,
    // as get on another type would throw.
    // {"loggedIn":true,"authMethod":"oauth","apiProvider":"firstParty"} passes; with any of the
    // three missing or different, a login is asked for.
    const bool accepted =
        loggedIn != status.end() && loggedIn->is_boolean() && loggedIn->get<bool>() &&
        method != status.end() && method->is_string() &&
        std::ranges::find(acceptedClaudeAuthMethods, method->get<std::string>()) !=
            acceptedClaudeAuthMethods.end() &&
        provider != status.end() && provider->is_string() &&
        provider->get<std::string>() == acceptedClaudeProvider;
    if (!accepted)
        throw OCRError::loginRequired("Claude Code");
}

} // namespace SubscriptionOCR
