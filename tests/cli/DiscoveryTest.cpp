/*
 * Runs model discovery for both back ends against fake command line tools and checks the progress
 * texts, the status, the models and the Fast offer, or the error that stopped it. `codex` and
 * `claude` write a fake and return settings that point to it; `discover` runs the discovery, and
 * `failure` reduces it to one text. Progress texts pile up in the fixture over several runs, so a
 * test compares or clears them before the next one.
 */
#include "ClaudeFake.h"
#include "CodexFake.h"
#include "Outcome.h"
#include "cli/ModelDiscovery.h"
#include "cli/SubscriptionOCR.h"
#include "cli/TimeLimitExceeded.h"
#include "job/Cancellation.h"
#include "job/OCRWorkspace.h"
#include "model/OCRError.h"
#include "model/OCRSettings.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

inline void PrintTo(const OCRError& error, std::ostream* os) {
    *os << error.what();
}

// Prints, for example, "gpt-a (default) fast=priority" when a comparison fails. The tier is
// optional and is read only when it is set.
inline void PrintTo(const OCRModel& model, std::ostream* os) {
    *os << model.id << (model.isDefault ? " (default)" : "")
        << (model.fastTier ? " fast=" + *model.fastTier : "");
}

namespace {

namespace fs = std::filesystem;

// Both back ends report this step first.
const char* const versionStep = "CLIのパス・バージョンを確認しています…";

// Separates the directory of the fakes from the one handed to the discovery, and keeps the
// cancellation replaceable so that a test can go on after cancelling.
class Discovery : public testing::Test {
protected:
    // The callback writes to the fixture and does not clear it, so texts reported before an
    // exception remain available to the test.
    BackendDiscovery discover(const OCRSettings& settings) {
        return ModelDiscovery::discover(
            settings, workspace.directory(), cancellation,
            [this](const std::string& text) { progress.push_back(text); });
    }

    // The failure's message, or "available".
    std::string failure(const OCRSettings& settings) {
        return outcome([&] {
            discover(settings);
            return std::string("available");
        });
    }

    // The second path is a marker whose presence tells a test that the app server was started.
    // Another call replaces the script at the same path, so settings from an earlier call would
    // run the newer fake.
    OCRSettings codex(const CodexFake& fake) {
        OCRSettings settings;
        settings.backend = OCRBackend::codex;
        settings.codexPath = fake.write(bin.directory() / "codex", bin.directory() / "started");
        return settings;
    }

    OCRSettings claude(const ClaudeFake& fake) {
        OCRSettings settings;
        settings.backend = OCRBackend::claude;
        settings.claudePath = fake.write(bin.directory() / "claude", bin.directory());
        return settings;
    }

    std::vector<std::string> progress;
    std::shared_ptr<Cancellation> cancellation = std::make_shared<Cancellation>();
    OCRWorkspace bin, workspace;
};

TEST_F(Discovery, CodexReportsEachStepAndCountsTheImageModels) {
    CodexFake fake;
    fake.version = " codex-cli 0.177.3 ";
    // The session has a limit of its own: an app server slower than the settings' limit answers.
    fake.beforeHandshake = "sleep 800\n";
    OCRSettings settings = codex(fake);
    // The fake waits 800 ms before the handshake, longer than this half second, so the discovery
    // succeeds only if the app server is not held to the settings' limit.
    settings.timeout = 0.5;

    const BackendDiscovery result = discover(settings);
    EXPECT_EQ(progress, (std::vector<std::string>{versionStep, "CLIの画像入力対応を確認しています…",
                                                  "ChatGPTのログイン状態を確認しています…",
                                                  "画像対応モデルを取得しています…"}));
    // The spaces around the version are trimmed, and the count of 3 agrees with the list checked
    // below.
    EXPECT_EQ(result.status, "codex-cli 0.177.3：ChatGPTログイン確認済み・画像対応モデル3件。");
    EXPECT_EQ(result.models, (std::vector<OCRModel>{{"gpt-a", "GPT A", true, "priority"},
                                                    {"gpt-b", "gpt-b", false},
                                                    {"gpt-c", "GPT C", false}}));
    EXPECT_TRUE(result.fastSupported);
    EXPECT_EQ(result.fastReason, "");
}

TEST_F(Discovery, CodexFailures) {
    struct Case {
        const char* name;
        CodexFake fake;
        std::string expected;
        size_t steps; // progress texts reported before the failure
        bool serverStarted;
    };
    // Each fake departs from a working one in a single respect, so the error and the number of
    // steps can be traced to it. The API key fake hangs after the account because no request for
    // models should follow.
    CodexFake old, schema, apiKey, noModels, noFast;
    old.version = "codex-cli 0.142.4";
    schema.description = "Sticky environments.";
    apiKey.account = "apiKey";
    apiKey.afterAccount = "hang\n";
    noModels.afterAccount =
        CodexFake::modelList(R"([{"model":"gpt-t","inputModalities":["text"]}])");
    const Case cases[] = {
        {"too old", old, OCRError::unsupportedCLI("Codex CLI").what(), 1, false},
        {"schema without the promise", schema, OCRError::unsupportedCLI("Codex CLI").what(), 2,
         false},
        {"not a ChatGPT login", apiKey, OCRError::loginRequired("Codex CLI").what(), 3, true},
        {"no image models", noModels, OCRError::unavailableModel().what(), 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Progress, marker and schema directory all outlast a run. Left in place, they would add
        // to the next case's count, claim a server start that never happened, or offer it an old
        // schema.
        progress.clear();
        fs::remove(bin.directory() / "started");
        fs::remove_all(workspace.directory() / "cli-schema");
        EXPECT_EQ(failure(codex(c.fake)), c.expected);
        EXPECT_EQ(progress.size(), c.steps);
        // An unsuitable version or schema must be refused before the app server runs; login and
        // models can only be judged by asking it.
        EXPECT_EQ(fs::exists(bin.directory() / "started"), c.serverStarted);
    }
}

TEST_F(Discovery, ClaudeReportsEachStepAndOffersFastFromItsVersion) {
    const BackendDiscovery result = discover(claude(ClaudeFake{}));
    EXPECT_EQ(progress,
              (std::vector<std::string>{versionStep, "Claudeのログイン状態を確認しています…",
                                        "モデル候補を取得しています…"}));
    EXPECT_EQ(result.status, "2.1.348 (Claude Code)：Claudeログイン確認済み・モデル候補3件。");
    EXPECT_EQ(result.models, (std::vector<OCRModel>{{"default", "Default (recommended)", true},
                                                    {"opus", "Opus", false, "fast"},
                                                    {"haiku", "Haiku", false}}));
    EXPECT_TRUE(result.fastSupported);
    EXPECT_EQ(result.fastReason, "");

    // 2.1.150 is new enough for discovery but lies below the 2.1.205 that Fast needs, so the run
    // succeeds and gives a reason in place of the offer.
    ClaudeFake older;
    older.version = "2.1.150 (Claude Code)";
    const BackendDiscovery withoutFast = discover(claude(older));
    EXPECT_FALSE(withoutFast.fastSupported);
    EXPECT_EQ(withoutFast.fastReason, "FastはClaude Code 2.1.205以上で利用できます。");
}

TEST_F(Discovery, ClaudeFailures) {
    struct Case {
        const char* name;
        ClaudeFake fake;
        std::string expected;
    };
    ClaudeFake old, loggedOut, apiKey, statusFails, statusText, statusDeep, refused, silent, other,
        empty;
    // Version parts have to be compared as numbers: 99 is less than the 150 accepted above,
    // although as text it would sort after it.
    old.version = "2.1.99 (Claude Code)";
    loggedOut.status = R"({"loggedIn":false,"authMethod":"none","apiProvider":"firstParty"})";
    // Exit code 1 together with a readable status still means logged out. The later fake that
    // exits with 2 counts as a failed command.
    loggedOut.statusExit = 1;
    apiKey.status = R"({"loggedIn":true,"authMethod":"api_key","apiProvider":"firstParty"})";
    statusFails.statusExit = 2;
    statusText.status = "Logged in as someone";
    // Apart from the deep extra field this status describes a valid login, so only the nesting can
    // cause the refusal.
    statusDeep.status = R"({"loggedIn":true,"authMethod":"claude.ai","apiProvider":"firstParty",)"
                        R"("extra":)" +
                        std::string(80000, '[') + std::string(80000, ']') + "}";
    // The list is empty here too, but the reply is marked as an error and so is invalid. The same
    // list in a successful reply, set further down, means that no model is available.
    refused.run = ClaudeFake::modelsReply(nlohmann::json::array(), "error");
    silent.run = ClaudeFake::result("hello");
    // A reply to another request, then the output ends.
    other.run =
        R"(out {"type":"control_response","response":{"subtype":"success","request_id":"x","response":{"models":[{"value":"opus"}]}}})"
        "\n";
    empty.run = ClaudeFake::modelsReply(nlohmann::json::array());
    const Case cases[] = {
        {"too old", old, OCRError::unsupportedCLI("Claude Code").what()},
        {"logged out", loggedOut, OCRError::loginRequired("Claude Code").what()},
        {"API key", apiKey, OCRError::loginRequired("Claude Code").what()},
        {"status command fails", statusFails, OCRError::cliFailed("claude").what()},
        {"status not JSON", statusText, OCRError::invalidResponse().what()},
        {"status nested too deep", statusDeep, OCRError::invalidResponse().what()},
        {"probe refused", refused, OCRError::invalidResponse().what()},
        {"no control response", silent, OCRError::invalidResponse().what()},
        {"response to another request", other, OCRError::invalidResponse().what()},
        {"no models", empty, OCRError::unavailableModel().what()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure(claude(c.fake)), c.expected);
    }
}

// The check around a discovery has a longer limit of its own; a timeout names the one that ran out.
TEST_F(Discovery, ASilentAppServerRunsOutOfTheSessionLimit) {
    CodexFake fake;
    fake.beforeHandshake = "hang\n";
    try {
        // Calls discover directly because `failure` would keep only the message, and the limit
        // carried by the exception is needed too.
        discover(codex(fake));
        ADD_FAILURE() << "available";
    } catch (const TimeLimitExceeded& error) {
        EXPECT_EQ(error, OCRError::timeout());
        // The value is the session's own limit, so this test takes about that long to run.
        EXPECT_EQ(error.seconds(), 15);
    }
    EXPECT_EQ(progress.size(), 2u) << "the handshake never ended";
}

TEST_F(Discovery, NothingStartsWhenCancelledOrTheCLIIsMissing) {
    CodexFake fake;
    OCRSettings settings = codex(fake);
    // Cancelling beforehand must prevent even the version step, hence the empty progress.
    cancellation->cancel();
    EXPECT_EQ(failure(settings), OCRError::cancelled().what());
    EXPECT_TRUE(progress.empty());

    // The old object remains cancelled and would hide the error expected next.
    cancellation = std::make_shared<Cancellation>();
    // An absolute path that does not exist and, below, a bare name are both reported as a missing
    // tool, with the tool's name and not the configured path.
    settings.codexPath = (bin.directory() / "missing" / "codex").string();
    EXPECT_EQ(failure(settings), OCRError::missingCLI("codex").what());
    settings.backend = OCRBackend::claude;
    settings.claudePath = "claude";
    EXPECT_EQ(failure(settings), OCRError::missingCLI("claude").what());
}

} // namespace
