/*
 * Drives SubscriptionOCR::recognize and discover and compares the text or error message that comes
 * back. The Codex and Claude tests write fake clients into bin and point the settings at them,
 * while the vision test reads a rendered image. Both success and failure arrive as one string
 * through outcome, so a single comparison serves for either. The calls of one test share the
 * workspace and the cancellation, so their order matters.
 */
#include "capture/TextImage.h"
#include "cli/ClaudeFake.h"
#include "cli/CodexFake.h"
#include "cli/Outcome.h"
#include "dispatch/SubscriptionOCRDispatch.h"
#include "job/Cancellation.h"
#include "job/OCRWorkspace.h"
#include "model/OCRError.h"
#include "model/OCRSettings.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace {

namespace fs = std::filesystem;

class Dispatch : public testing::Test {
protected:
    // Only the PNG signature is written, with no picture behind it; a test that needs readable
    // text overwrites the file.
    Dispatch() { std::ofstream(workspace.image(), std::ios::binary) << "\x89PNG\r\n\x1a\n"; }

    std::string recognize(const OCRSettings& settings) {
        return outcome(
            [&] { return SubscriptionOCR::recognize(settings, workspace, cancellation); });
    }

    OCRSettings codex(const CodexFake& fake) {
        OCRSettings settings;
        settings.backend = OCRBackend::codex;
        settings.cloudConsent = true;
        settings.codexPath = fake.write(bin.directory() / "codex", started());
        return settings;
    }

    // The fake gets this path as a marker: whether the file exists tells if its server was
    // started.
    fs::path started() const { return bin.directory() / "started"; }

    // Shared by all recognize calls of a test and not reset here, so a cancel also holds for later
    // calls.
    std::shared_ptr<Cancellation> cancellation = std::make_shared<Cancellation>();
    OCRWorkspace bin, workspace;
};

TEST_F(Dispatch, VisionRecognisesTheImageLocally) {
    TextImage{{"Dispatch reaches Tesseract"}, 20}.save(workspace.image());
    OCRSettings settings;
    settings.languages = {"en-US"};
    // Neither path can be run, so the expected text cannot have come from a client.
    settings.codexPath = settings.claudePath = "/nonexistent";
    EXPECT_EQ(recognize(settings), "Dispatch reaches Tesseract");
    // The CLIs' time limit, hidden by the form for this backend, does not end it; a cancel does.
    settings.timeout = 0;
    EXPECT_EQ(recognize(settings), "Dispatch reaches Tesseract");
    cancellation->cancel();
    EXPECT_EQ(recognize(settings), OCRError::cancelled().what());
}

TEST_F(Dispatch, CodexChecksTheClientThenRecognisesInOneSession) {
    CodexFake fake;
    fake.afterAccount += CodexFake::turn("  Text from Codex \\\\n");
    EXPECT_EQ(recognize(codex(fake)), "Text from Codex");
}

TEST_F(Dispatch, CodexFailuresBeforeAndInsideTheSession) {
    struct Case {
        const char* name;
        CodexFake fake;
        std::string expected;
        bool serverStarted;
    };
    CodexFake old, schema, apiKey;
    old.version = "codex-cli 0.142.4";
    schema.description = "Sticky environments.";
    apiKey.account = "apiKey";
    // The fake says nothing more after the account reply, so that reply alone has to bring the
    // login error.
    apiKey.afterAccount = "hang\n";
    const Case cases[] = {
        {"too old", old, OCRError::unsupportedCLI("Codex CLI").what(), false},
        {"schema without the promise", schema, OCRError::unsupportedCLI("Codex CLI").what(), false},
        {"not a ChatGPT login", apiKey, OCRError::loginRequired("Codex CLI").what(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one marker and one schema directory; leftovers from the case before
        // would falsify the checks of the next.
        fs::remove(started());
        fs::remove_all(workspace.directory() / "cli-schema");
        EXPECT_EQ(recognize(codex(c.fake)), c.expected);
        EXPECT_EQ(fs::exists(started()), c.serverStarted);
    }
}

TEST_F(Dispatch, ClaudeRunsItsWholeExchange) {
    ClaudeFake fake;
    fake.run = ClaudeFake::modelsReply() + ClaudeFake::result("Text from Claude\n");
    OCRSettings settings;
    settings.backend = OCRBackend::claude;
    settings.claudePath = fake.write(bin.directory() / "claude", bin.directory());
    EXPECT_EQ(recognize(settings), "Text from Claude");
}

TEST_F(Dispatch, ACancelledJobStartsNothing) {
    cancellation->cancel();
    OCRSettings settings = codex(CodexFake{});
    EXPECT_EQ(recognize(settings), OCRError::cancelled().what());
    settings.backend = OCRBackend::vision;
    EXPECT_EQ(recognize(settings), OCRError::cancelled().what());
    // No schema directory means that the Codex preflight did not get as far as writing one.
    EXPECT_FALSE(fs::exists(workspace.directory() / "cli-schema"));
}

} // namespace

TEST(DiscoveryDispatch, VisionChecksTheLanguages) {
    OCRWorkspace workspace;
    std::vector<std::string> progress;
    const auto discover = [&](const OCRSettings& settings) {
        return SubscriptionOCR::discover(
            settings, workspace.directory(), nullptr,
            [&](const std::string& text) { progress.push_back(text); });
    };
    OCRSettings settings;
    settings.languages = {"ja-JP", "en-US"};
    EXPECT_EQ(
        discover(settings),
        (BackendDiscovery{"利用できます。選択した認識言語に対応しています。", {}, false, ""}));
    // Checked before the second discover call, which appends to the same list.
    EXPECT_EQ(progress, std::vector<std::string>{"認識言語を確認しています…"});

    // One supported language does not make up for the other: the error has to name the unknown
    // one.
    settings.languages = {"en-US", "xx-YY"};
    EXPECT_EQ(outcome([&] { return discover(settings).status; }),
              OCRError::invalidLanguage("xx-YY").what());
}
