#include "PeerFixture.h"
#include "cli/CodexSession.h"
#include "cli/SubscriptionOCR.h"
#include "job/OCRWorkspace.h"
#include "model/OCRError.h"
#include "model/OCRSettings.h"
#include "process/CLIEnvironment.h"
#include "process/CLIProcess.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <unistd.h>

namespace {

using nlohmann::json;

// The app server of the pinned Codex CLI, offline, in a throwaway HOME without a login. No image
// is ever sent: a session gets as far as a thread, never a turn.
class CodexConformance : public PeerFixture {
protected:
    void SetUp() override {
        PeerFixture::SetUp();
        settings.backend = OCRBackend::codex;
        settings.codexPath = codex;
        settings.timeout = 60;
    }
    void TearDown() override {
        if (session)
            session->close();
        PeerFixture::TearDown();
    }

    void startSession() {
        const auto begin = std::chrono::steady_clock::now();
        session = CodexSession::start(settings, workspace.directory(), nullptr);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        RecordProperty("handshake_seconds", std::to_string(seconds));
        std::cout << "handshake with the real app server: " << seconds << " s\n";
    }

    OCRSettings settings;
    OCRWorkspace workspace;
    std::shared_ptr<CodexSession> session;
};

TEST_F(CodexConformance, HandshakeCompletesAndTheAccountNeedsALogin) {
    ASSERT_NO_THROW(SubscriptionOCR::verifyCodexClient(settings, workspace.directory()));
    ASSERT_NO_THROW(startSession());
    try {
        session->verifyAccount();
        ADD_FAILURE() << "an account was accepted without a login";
    } catch (const OCRError& error) {
        EXPECT_EQ(error, OCRError::loginRequired("Codex CLI"));
    }
}

// Without a login the server still lists its bundled models.
TEST_F(CodexConformance, ModelsAreListedWithTheirFastTiersWithoutALogin) {
    ASSERT_NO_THROW(startSession());
    EXPECT_THROW(session->verifyAccount(), OCRError);
    const std::vector<OCRModel> models = session->models();
    ASSERT_FALSE(models.empty());
    for (const OCRModel& model : models)
        std::cout << model.id << " \"" << model.name << "\"" << (model.isDefault ? " default" : "")
                  << " fast=" << model.fastTier.value_or("-") << "\n";
    EXPECT_EQ(std::ranges::count_if(models, [](const OCRModel& m) { return m.isDefault; }), 1);
    for (const OCRModel& model : models) {
        EXPECT_FALSE(model.id.empty());
        EXPECT_EQ(model.fastTier, "priority") << model.id;
    }
}

// The fixed thread parameters, the model and the Fast tier are what this server accepts, and the
// thread it starts has no environment.
TEST_F(CodexConformance, ThreadParametersAreAccepted) {
    ASSERT_NO_THROW(startSession());
    const std::vector<OCRModel> models = session->models();
    ASSERT_FALSE(models.empty());
    auto child = session->child();
    int64_t id = 1000;
    for (const json& tier : {json(nullptr), json(*models.front().fastTier)}) {
        SCOPED_TRACE(tier.dump());
        json params = CodexSession::threadParameters(settings.prompt(), workspace.directory());
        params["model"] = models.front().id;
        params["serviceTier"] = tier;
        child->send({{"id", ++id}, {"method", "thread/start"}, {"params", params}});
        std::optional<json> reply;
        while ((reply = child->nextJSON()))
            if (!reply->contains("method") && reply->value("id", json()) == id)
                break;
        ASSERT_TRUE(reply) << "no answer";
        ASSERT_TRUE(reply->contains("result")) << reply->dump();
        const json& thread = (*reply)["result"]["thread"];
        EXPECT_TRUE(thread["id"].is_string()) << thread.dump();
        EXPECT_EQ(thread["environments"], json::array());
        EXPECT_EQ((*reply)["result"]["sandbox"]["type"], "readOnly");
    }
}

} // namespace
