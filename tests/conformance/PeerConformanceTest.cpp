#include "capture/OCRWorkspace.h"
#include "cli/CLIEnvironment.h"
#include "cli/CLIProcess.h"
#include "cli/SubscriptionOCR.h"
#include "model/OCRError.h"
#include "model/OCRSettings.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <unistd.h>

inline void PrintTo(const OCRError& error, std::ostream* os) {
    *os << error.what();
}

namespace {

namespace fs = std::filesystem;

// The real Codex CLI and Claude Code, offline. Each test gets a throwaway HOME, since both CLIs
// write their state there.
class PeerConformance : public testing::Test {
protected:
    void SetUp() override {
        for (const std::string& peer : {codex, claude})
            ASSERT_EQ(::access(peer.c_str(), X_OK), 0)
                << peer << " is missing: scripts/setup installs the pinned CLIs of "
                << "tests/conformance/package.json into .cache/peers.";
        CLIEnvironment::setHomeOverride(home.directory());
    }
    void TearDown() override { CLIEnvironment::setHomeOverride(std::nullopt); }

    std::string run(const std::string& path, const std::vector<std::string>& arguments,
                    const std::set<int>& allowedExitCodes = {0}) {
        return CLIProcess::run(path, arguments, workspace.directory(), 10, nullptr,
                               allowedExitCodes);
    }

    const std::string codex = KORVANE_PEERS_DIR "/codex";
    const std::string claude = KORVANE_PEERS_DIR "/claude";
    OCRWorkspace home;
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
    EXPECT_TRUE(fs::is_regular_file(workspace.directory() / "cli-schema/v2/TurnStartParams.json"));
}

TEST_F(PeerConformance, ClaudeCodeWithoutLoginNeedsOne) {
    const std::string status = run(claude, {"auth", "status"}, {0, 1});
    try {
        SubscriptionOCR::verifyClaudeAccount(status);
        ADD_FAILURE() << "accepted: " << status;
    } catch (const OCRError& error) {
        EXPECT_EQ(error, OCRError::loginRequired("Claude Code")) << status;
    }
}

} // namespace
