/*
 * Runs the two installed command line clients and holds the product's own checks against what they
 * really print and generate: their versions, the Codex preflight and the account status of Claude
 * Code. Commands go through one helper, which works in a workspace of its own, apart from the HOME
 * that the fixture provides.
 */
#include "PeerFixture.h"
#include "cli/SubscriptionOCR.h"
#include "job/OCRWorkspace.h"
#include "model/OCRError.h"
#include "model/OCRSettings.h"
#include "process/CLIEnvironment.h"
#include "process/CLIProcess.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The real Codex CLI and Claude Code, offline.
class PeerConformance : public PeerFixture {
protected:
    std::string run(const std::string& path, const std::vector<std::string>& arguments,
                    const std::set<int>& allowedExitCodes = {0}) {
        return CLIProcess::run(path, arguments, workspace.directory(), 10, nullptr,
                               allowedExitCodes);
    }

    OCRWorkspace workspace;
};

TEST_F(PeerConformance, VersionsMeetTheMinimums) {
    const std::string codexVersion = run(codex, {"--version"});
    EXPECT_TRUE(SubscriptionOCR::versionAtLeast(codexVersion, SubscriptionOCR::minimumCodex))
        << codexVersion;
    const std::string claudeVersion = run(claude, {"--version"});
    EXPECT_TRUE(SubscriptionOCR::versionAtLeast(claudeVersion, SubscriptionOCR::minimumClaude))
        << claudeVersion;
}

TEST_F(PeerConformance, CodexPassesThePreflight) {
    OCRSettings settings;
    settings.backend = OCRBackend::codex;
    settings.codexPath = codex;
    EXPECT_NO_THROW(SubscriptionOCR::verifyCodexClient(settings, workspace.directory()));
    // That nothing was thrown would not show how far the preflight got, so the schema file it
    // leaves in the workspace is checked as well.
    EXPECT_TRUE(fs::is_regular_file(workspace.directory() / "cli-schema/v2/TurnStartParams.json"));
}

TEST_F(PeerConformance, ClaudeCodeWithoutLoginNeedsOne) {
    // Exit code 1 is an accepted answer here too; the printed status is what gets judged.
    const std::string status = run(claude, {"auth", "status"}, {0, 1});
    try {
        SubscriptionOCR::verifyClaudeAccount(status);
        // Reached only if the check returns normally; ADD_FAILURE does not throw, so the handler
        // below is not entered.
        ADD_FAILURE() << "accepted: " << status;
    } catch (const OCRError& error) {
        EXPECT_EQ(error, OCRError::loginRequired("Claude Code")) << status;
    }
}

} // namespace
