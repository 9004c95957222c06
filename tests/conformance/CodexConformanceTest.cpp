#include "PeerFixture.h"
#include "cli/CLIFailure.h"
#include "cli/CodexSession.h"
#include "cli/SubscriptionOCR.h"
#include "common/FileBytes.h"
#include "job/OCRWorkspace.h"
#include "model/OCRError.h"
#include "model/OCRSettings.h"
#include "process/CLIEnvironment.h"
#include "process/CLIProcess.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The app server of the pinned Codex CLI, offline, in a throwaway HOME without a login. A turn gets
// as far as the server's attempts to reach the service; the only image it is given is the test
// fixture.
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

    // Sends one request on the session's child and returns its response, skipping what comes
    // before it; nothing at end of output.
    std::optional<json> call(int64_t id, const std::string& method, const json& params) {
        auto child = session->child();
        child->send({{"id", id}, {"method", method}, {"params", params}});
        std::optional<json> reply;
        while ((reply = child->nextJSON()))
            if (!reply->contains("method") && reply->value("id", json()) == id)
                break;
        return reply;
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
    int64_t id = 1000;
    for (const json& tier : {json(nullptr), json(*models.front().fastTier)}) {
        SCOPED_TRACE(tier.dump());
        json params = CodexSession::threadParameters(settings.prompt(), workspace.directory());
        params["model"] = models.front().id;
        params["serviceTier"] = tier;
        const std::optional<json> reply = call(++id, "thread/start", params);
        ASSERT_TRUE(reply) << "no answer";
        ASSERT_TRUE(reply->contains("result")) << reply->dump();
        const json& thread = (*reply)["result"]["thread"];
        EXPECT_TRUE(thread["id"].is_string()) << thread.dump();
        EXPECT_EQ(thread["environments"], json::array());
        EXPECT_EQ((*reply)["result"]["sandbox"]["type"], "readOnly");
    }
}

// The turn with the image, as far as it goes without a login: the server takes it and echoes the
// image, and every item it reports is one the session accepts. Then it needs the service: offline
// it retries, which the session sits out; online it refuses the turn for want of a login.
TEST_F(CodexConformance, TurnWithTheImageIsTakenAndItsEventsAreOnesTheSessionAccepts) {
    ASSERT_NO_THROW(startSession());
    const std::vector<OCRModel> models = session->models();
    ASSERT_FALSE(models.empty());
    json params = CodexSession::threadParameters(settings.prompt(), workspace.directory());
    params["model"] = models.front().id;
    params["serviceTier"] = nullptr;
    const std::optional<json> thread = call(1001, "thread/start", params);
    ASSERT_TRUE(thread && thread->contains("result")) << (thread ? thread->dump() : "no answer");

    const std::string image = readFileBytes(KORVANE_FIXTURES "/recognize-ja-en.png");
    const json turnParams =
        CodexSession::turnParameters((*thread)["result"]["thread"]["id"], settings.prompt(), image);
    const std::optional<json> turn = call(1002, "turn/start", turnParams);
    ASSERT_TRUE(turn && (*turn)["result"].is_object()) << (turn ? turn->dump() : "no answer");

    const json sent = turnParams["input"][1]["url"];
    bool echoed = false;
    std::optional<json> end;
    while (auto message = session->child()->nextJSON()) {
        const std::string method = message->value("method", "");
        const json params = message->value("params", json::object());
        if (method == "item/started" || method == "item/completed") {
            const std::string type = params["item"].value("type", "");
            EXPECT_TRUE(type == "userMessage" || type == "agentMessage" || type == "reasoning")
                << message->dump();
            for (const json& part : params["item"].value("content", json::array()))
                echoed = echoed || (part.value("type", "") == "image" && part["url"] == sent);
        }
        if (method == "error" || method == "turn/completed") {
            end = params;
            break;
        }
    }
    ASSERT_TRUE(end) << "the turn ended without a word";
    std::cout << "the turn stopped at: " << end->dump() << "\n";
    EXPECT_TRUE(echoed) << "the server did not report the image it was given";
    if (end->value("willRetry", false))
        return; // offline: the session reads on until its deadline
    const json error = end->contains("turn") ? (*end)["turn"]["error"] : (*end)["error"];
    EXPECT_EQ(CLIFailure::classify(error.value("message", ""), CodexSession::cliName),
              OCRError::loginRequired("Codex CLI"));
}

// The session's own recognition against the server: it must sit out the server's retries and end
// at its deadline offline, or with the login error online. Anything else means that it misread the
// server's events.
TEST_F(CodexConformance, RecognitionEndsAtTheDeadlineOrForWantOfALogin) {
    settings.timeout = 12;
    const fs::path image = workspace.directory() / "selection.png";
    fs::copy_file(KORVANE_FIXTURES "/recognize-ja-en.png", image);
    ASSERT_NO_THROW(startSession());
    try {
        const std::string text = session->recognize(image);
        ADD_FAILURE() << "recognised without a login: " << text;
    } catch (const OCRError& error) {
        EXPECT_TRUE(error == OCRError::timeout() || error == OCRError::loginRequired("Codex CLI"))
            << error.what();
    }
}

} // namespace
