#include "PeerFixture.h"
#include "cli/ModelDiscovery.h"
#include "cli/SubscriptionOCR.h"
#include "common/ScopeExit.h"
#include "job/OCRWorkspace.h"
#include "model/OCRError.h"
#include "model/OCRSettings.h"
#include "process/CLIEnvironment.h"
#include "process/CLIProcess.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using nlohmann::json;

// Whole discoveries with the pinned real CLIs, offline, in a throwaway HOME without a login. No
// image is sent: a discovery never starts a recognition.
class DiscoveryConformance : public PeerFixture {
protected:
    void SetUp() override {
        PeerFixture::SetUp();
        settings.codexPath = codex;
        settings.claudePath = claude;
    }

    // The failure's message and the progress texts reported before it.
    std::pair<std::string, std::vector<std::string>> failure(OCRBackend backend) {
        settings.backend = backend;
        std::vector<std::string> progress;
        try {
            const BackendDiscovery result = ModelDiscovery::discover(
                settings, workspace.directory(), nullptr,
                [&](const std::string& text) { progress.push_back(text); });
            return {"available: " + result.status, progress};
        } catch (const std::exception& error) {
            return {error.what(), progress};
        }
    }

    OCRSettings settings;
    OCRWorkspace workspace;
};

TEST_F(DiscoveryConformance, CodexPassesItsChecksAndHandshakeThenNeedsALogin) {
    const auto [message, progress] = failure(OCRBackend::codex);
    EXPECT_EQ(message, OCRError::loginRequired("Codex CLI").what());
    EXPECT_EQ(progress, (std::vector<std::string>{"CLIのパス・バージョンを確認しています…",
                                                  "CLIの画像入力対応を確認しています…",
                                                  "ChatGPTのログイン状態を確認しています…"}));
}

TEST_F(DiscoveryConformance, ClaudeCodeNeedsALogin) {
    const auto [message, progress] = failure(OCRBackend::claude);
    EXPECT_EQ(message, OCRError::loginRequired("Claude Code").what());
    EXPECT_EQ(progress, (std::vector<std::string>{"CLIのパス・バージョンを確認しています…",
                                                  "Claudeのログイン状態を確認しています…"}));
}

// The model probe's control request, as the discovery sends it. Claude Code answers it without a
// login, so the reply can be checked offline.
TEST_F(DiscoveryConformance, ClaudeCodeAnswersTheModelProbeWithADefaultAndAFastOpus) {
    std::vector<std::string> arguments = SubscriptionOCR::claudeArguments;
    arguments.insert(arguments.end(), {"--system-prompt", settings.prompt()});
    auto child = CLIProcess::start(claude, arguments, workspace.directory(), 30);
    // Claude Code writes its state as it ends: the workspace goes only after that.
    ScopeExit stop([&] {
        child->stop();
        child->waitForExit(CLIProcess::exitGrace);
    });
    child->send(json::parse(R"({"type":"control_request","request_id":"models",
        "request":{"subtype":"initialize","hooks":null,"skills":[]}})"));
    std::optional<json> response;
    while (auto message = child->nextJSON()) {
        if (message->value("type", "") == "control_response") {
            response = (*message)["response"];
            break;
        }
    }
    ASSERT_TRUE(response) << "no control response";
    EXPECT_EQ(response->value("request_id", ""), "models");
    ASSERT_EQ(response->value("subtype", ""), "success") << response->dump();
    const std::vector<OCRModel> models = ModelDiscovery::parseClaude((*response)["response"]);
    for (const OCRModel& model : models)
        std::cout << model.id << " \"" << model.name << "\"" << (model.isDefault ? " default" : "")
                  << (model.fastTier ? " fast=" + *model.fastTier : "") << "\n";
    EXPECT_TRUE(std::ranges::any_of(
        models, [](const OCRModel& m) { return m.isDefault && m.id == "default" && !m.fastTier; }));
    EXPECT_TRUE(std::ranges::any_of(
        models, [](const OCRModel& m) { return m.id == "opus" && m.fastTier == "fast"; }));
}

} // namespace
