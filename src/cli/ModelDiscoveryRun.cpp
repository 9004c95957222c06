/*
 * Checks a CLI backend step by step and turns the outcome into a BackendDiscovery: status text,
 * models and whether Fast mode can be offered. Discover resolves the CLI path on a copy of the
 * settings and hands over to the Codex or the Claude branch. Both begin with the version, go on to
 * the login and finish with the model list, and the first failing step ends the check with an
 * exception. Steps that start or talk to a child run through within, which puts the step's own
 * limit on a timeout.
 */
#include "cli/CLIFailure.h"
#include "cli/CLILocator.h"
#include "cli/CLIMessages.h"
#include "cli/CodexSession.h"
#include "cli/ModelDiscovery.h"
#include "cli/SubscriptionOCR.h"
#include "cli/TimeLimitExceeded.h"
#include "common/JSONMembers.h"
#include "common/ScopeExit.h"
#include "common/Unicode.h"
#include "job/Cancellation.h"
#include "model/OCRError.h"
#include "model/OCRSettings.h"
#include "process/CLIProcess.h"

#include <algorithm>
#include <stdexcept>

namespace fs = std::filesystem;
using JSONMembers::stringMember;
using nlohmann::json;

namespace {

// Short limits: these probes answer at once when the CLI works at all.
constexpr double probeTimeout = 8;
// Used twice for a session step: as the limit given to the child or session, and as the number
// within reports. The two must stay equal, or the message names a limit that did not apply.
constexpr double sessionTimeout = 15;

// Runs a step bounded by a time limit of its own, so that its timeout names that limit: the
// check around the discovery has a longer one, which would otherwise be reported.
template <class F> decltype(auto) within(double seconds, F&& step) {
    // Nothing is timed here: the step has to enforce the limit itself, and `seconds` is only the
    // figure reported. The decltype(auto) return lets the same wrapper serve steps that return a
    // value and steps that return void.
    try {
        return step();
    } catch (const TimeLimitExceeded&) {
        // TimeLimitExceeded is itself an OCRError, so this handler has to come first. Otherwise
        // the limit of a nested step would be replaced by the one of the step around it.
        throw;
    } catch (const OCRError& error) {
        // Only a timeout is translated. A login, version or protocol failure keeps its own case,
        // which callers rely on to tell the failures apart.
        if (error.errorCase() == OCRError::Case::timeout)
            throw TimeLimitExceeded(seconds);
        throw;
    }
}

// Progress is optional, and calling an empty std::function would throw std::bad_function_call.
void report(const ModelDiscovery::Progress& progress, const char* text) {
    if (progress)
        progress(text);
}

// The trimmed version text, once it is known to be recent enough.
std::string checkedVersion(const std::string& path, std::span<const int64_t> minimum,
                           const char* name, const fs::path& workspace,
                           const std::shared_ptr<Cancellation>& cancellation,
                           const ModelDiscovery::Progress& progress) {
    report(progress, "CLIのパス・バージョンを確認しています…");
    // Trimmed because the text opens the status line, where a trailing newline from the CLI would
    // split the sentence.
    const std::string version = Unicode::trimmed(within(probeTimeout, [&] {
        return CLIFailure::run(path, {"--version"}, workspace, probeTimeout, cancellation);
    }));
    // Output without a three-part number also ends here, since versionAtLeast is false for it.
    if (!SubscriptionOCR::versionAtLeast(version, minimum))
        throw OCRError::unsupportedCLI(name);
    return version;
}

// The order matters: the version and the schema are checked before a session is started, because
// the session relies on what the schema promises. The account is verified before the models are
// asked for.
BackendDiscovery discoverCodex(const OCRSettings& settings, const fs::path& workspace,
                               const std::shared_ptr<Cancellation>& cancellation,
                               const ModelDiscovery::Progress& progress) {
    const std::string version =
        checkedVersion(settings.cliPath(), SubscriptionOCR::minimumCodex, CodexSession::cliName,
                       workspace, cancellation, progress);
    report(progress, "CLIの画像入力対応を確認しています…");
    within(SubscriptionOCR::schemaTimeout, [&] {
        SubscriptionOCR::verifyEnvironmentSchema(settings.codexPath, workspace, cancellation);
    });

    // The session gets a copy with the short limit, in place of the timeout set for recognitions,
    // which may be far longer. The caller's settings stay unchanged.
    OCRSettings probe = settings;
    probe.timeout = sessionTimeout;
    auto session =
        within(sessionTimeout, [&] { return CodexSession::start(probe, workspace, cancellation); });
    // Declared after the session, so it runs before the session is destroyed, and also when one of
    // the steps below throws.
    ScopeExit close([&] { session->close(); });
    report(progress, "ChatGPTのログイン状態を確認しています…");
    within(sessionTimeout, [&] { session->verifyAccount(); });
    report(progress, "画像対応モデルを取得しています…");
    std::vector<OCRModel> models = within(sessionTimeout, [&] { return session->models(); });
    if (models.empty())
        throw OCRError::unavailableModel();

    // One model with a Fast tier is enough for the backend as a whole; whether the chosen model
    // has one is for validateFast to decide.
    const bool fast =
        std::ranges::any_of(models, [](const OCRModel& m) { return m.fastTier.has_value(); });
    // Taken before the list is moved into the result.
    const size_t count = models.size();
    return BackendDiscovery{version + "：ChatGPTログイン確認済み・画像対応モデル" +
                                std::to_string(count) + "件。",
                            std::move(models), fast, ""};
}

// Asks a fresh Claude Code run for its models with the initialize control request. Its input stays
// open until it is stopped: closing it first would let the run end before it answers.
std::vector<OCRModel> claudeModels(const OCRSettings& settings, const fs::path& workspace,
                                   const std::shared_ptr<Cancellation>& cancellation) {
    // A copy, since claudeArguments is shared by the Claude Code runs and must not grow with each
    // of them.
    std::vector<std::string> arguments = SubscriptionOCR::claudeArguments;
    arguments.insert(arguments.end(), {"--system-prompt", settings.prompt()});
    auto child = CLIProcess::start(settings.claudePath, arguments, workspace, sessionTimeout,
                                   cancellation, CLIProcess::defaultOutputLimit);
    // Covers each way out of this function: the return from inside the loop, a bad reply and a
    // timeout.
    ScopeExit stop([&] {
        child->stop();
        child->waitForExit(CLIProcess::exitGrace); // it may still write into the workspace
    });
    // The request_id is echoed in the reply and is how the loop below finds its answer, so the two
    // literals must match.
    CLIMessages::send(
        *child,
        json{{"type", "control_request"},
             {"request_id", "models"},
             {"request",
              {{"subtype", "initialize"}, {"hooks", nullptr}, {"skills", json::array()}}}},
        "Claude Code");
    // The expected reply is nested twice:
    // {"type":"control_response","response":{"request_id":"models","subtype":"success","response":{...}}}.
    // The innermost object is what parseClaude receives.
    while (auto message = CLIMessages::next(*child)) {
        const std::string* type = stringMember(*message, "type");
        auto response = message->find("response");
        // Other messages may come before the reply, so anything that is not a well-formed control
        // response is skipped rather than treated as an error.
        if (!type || *type != "control_response" || response == message->end() ||
            !response->is_object())
            continue;
        const std::string* id = stringMember(*response, "request_id");
        if (!id || *id != "models")
            continue;
        const std::string* subtype = stringMember(*response, "subtype");
        auto inner = response->find("response");
        // From here on the message is known to answer this request, so a refusal or a missing body
        // is final and waiting for more would be pointless.
        if (!subtype || *subtype != "success" || inner == response->end() || !inner->is_object())
            throw OCRError::invalidResponse();
        return ModelDiscovery::parseClaude(*inner);
    }
    // The output ended without an answer to the request.
    throw OCRError::invalidResponse();
}

BackendDiscovery discoverClaude(const OCRSettings& settings, const fs::path& workspace,
                                const std::shared_ptr<Cancellation>& cancellation,
                                const ModelDiscovery::Progress& progress) {
    constexpr const char* name = "Claude Code";
    const std::string version = checkedVersion(settings.claudePath, SubscriptionOCR::minimumClaude,
                                               name, workspace, cancellation, progress);
    report(progress, "Claudeのログイン状態を確認しています…");
    // Only the CLI run is inside within; judging its output is plain parsing and has no limit to
    // report.
    SubscriptionOCR::verifyClaudeAccount(within(probeTimeout, [&] {
        return CLIFailure::run(settings.claudePath, {"auth", "status"}, workspace, probeTimeout,
                               cancellation, {0, 1});
    }));
    report(progress, "モデル候補を取得しています…");
    std::vector<OCRModel> models =
        within(sessionTimeout, [&] { return claudeModels(settings, workspace, cancellation); });
    if (models.empty())
        throw OCRError::unavailableModel();

    // Unlike Codex, Fast depends on the CLI's version here and not on the models: 2.1.204 gives
    // false with the reason text, 2.1.205 gives true with an empty reason.
    const bool fast = SubscriptionOCR::versionAtLeast(version, SubscriptionOCR::minimumClaudeFast);
    const size_t count = models.size();
    return BackendDiscovery{
        version + "：Claudeログイン確認済み・モデル候補" + std::to_string(count) + "件。",
        std::move(models), fast, fast ? "" : std::string(SubscriptionOCR::claudeFastReason)};
}

} // namespace

namespace ModelDiscovery {

BackendDiscovery discover(const OCRSettings& stored, const fs::path& workspace,
                          std::shared_ptr<Cancellation> cancellation, const Progress& progress) {
    // A check cancelled before it began starts no process at all.
    if (cancellation)
        cancellation->check();
    // A logic_error and not an OCRError: reaching this is a mistake in the calling code, not
    // something the user can put right.
    if (stored.backend == OCRBackend::vision)
        throw std::logic_error("the local recogniser has no CLI to discover");
    // The path is resolved on a copy, so `stored` stays as the caller gave it. The branches must
    // be passed this copy, not `stored`, to run the CLI that was found.
    OCRSettings settings = stored;
    const auto found = CLILocator::resolve(settings);
    BackendDiscovery discovery = settings.backend == OCRBackend::codex
                                     ? discoverCodex(settings, workspace, cancellation, progress)
                                     : discoverClaude(settings, workspace, cancellation, progress);
    // The user sees which installation the check found for them.
    if (found)
        discovery.status += found->string() + "を使用しています。";
    return discovery;
}

} // namespace ModelDiscovery
