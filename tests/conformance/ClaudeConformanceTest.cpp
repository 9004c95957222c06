#include "FakeScenario.h"
#include "PeerFixture.h"
#include "cli/SubscriptionOCR.h"
#include "common/FileBytes.h"
#include "common/ScopeExit.h"
#include "job/OCRWorkspace.h"
#include "model/OCRError.h"
#include "model/OCRSettings.h"
#include "process/CLIProcess.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The recognition run of the pinned Claude Code, offline, in a throwaway HOME without a login. The
// only image it is given is the test fixture.
class ClaudeConformance : public PeerFixture {
protected:
    void SetUp() override {
        PeerFixture::SetUp();
        settings.backend = OCRBackend::claude;
        settings.timeout = 60;
        fs::copy_file(KORVANE_FIXTURES "/recognize-ja-en.png", workspace.image());
    }

    OCRSettings settings;
    OCRWorkspace bin, workspace;
};

// Everything but the login check is the real Claude Code: a stand-in answers "auth status" as a
// subscription login and runs the real one for every other call. The run itself then finds no
// credentials and must say so as a result, which ends the recognition with the login error.
TEST_F(ClaudeConformance, RecognitionRunsAndEndsWithTheLoginError) {
    settings.claudePath =
        writeFakeCLI(bin.directory() / "claude",
                     "[auth status]\nout "
                     R"({"loggedIn":true,"authMethod":"claude.ai","apiProvider":"firstParty"})"
                     "\n[*]\nexec " +
                         claude);
    try {
        const std::string text = SubscriptionOCR::claude(settings, workspace);
        ADD_FAILURE() << "recognised without a login: " << text;
    } catch (const OCRError& error) {
        EXPECT_EQ(error, OCRError::loginRequired("Claude Code"));
    }
}

// What the fake Claude Code copies: a recognition run reads messages until its input ends, so a
// run whose input stays open does not end after its result, and ends once the input is closed.
TEST_F(ClaudeConformance, ARunEndsOnlyOnceItsInputIsClosed) {
    std::vector<std::string> arguments = SubscriptionOCR::claudeArguments;
    arguments.insert(arguments.end(), {"--system-prompt", settings.prompt()});
    auto child = CLIProcess::start(claude, arguments, workspace.directory(), 60);
    ScopeExit stop([&] {
        child->stop();
        child->waitForExit(CLIProcess::exitGrace);
    });
    child->send(SubscriptionOCR::claudeInput(readFileBytes(workspace.image()), settings.prompt()));
    std::optional<json> result;
    while (auto message = child->nextJSON())
        if (message->value("type", "") == "result") {
            result = std::move(message);
            break;
        }
    ASSERT_TRUE(result) << "no result";
    std::cout << "result without a login: " << result->value("result", "") << "\n";

    EXPECT_FALSE(child->waitForExit(3)) << "ended with its input open";
    child->closeInput();
    while (child->nextLine()) {
    }
    EXPECT_TRUE(child->waitForExit(10)) << "still running with its input closed";
}

} // namespace
