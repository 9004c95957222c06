/*
 * Drives a whole Claude recognition against a scripted executable and judges it by two things: the
 * text or error that comes back, and what the executable logged about its arguments and input. A
 * test fills in a ClaudeFake, settingsFor turns it into an executable and settings that point to
 * it, and recognize starts it for the model probe and then, if the checks pass, for the
 * recognition. The logs gain one line per start, so their length tells how far a run got.
 */
#include "ClaudeFake.h"
#include "Outcome.h"
#include "cli/ModelDiscovery.h"
#include "cli/SubscriptionOCR.h"
#include "job/Cancellation.h"
#include "job/OCRWorkspace.h"
#include "model/OCRError.h"
#include "model/OCRSettings.h"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

// GoogleTest finds this through the namespace of OCRError, so it has to stay outside the unnamed
// namespace below for a failed comparison to show the message.
inline void PrintTo(const OCRError& error, std::ostream* os) {
    *os << error.what();
}

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The first bytes of every PNG, and their Base64 form.
const std::string pngSignature = "\x89PNG\r\n\x1a\n";
// Eight bytes are two groups of three and a rest of two, which gives twelve characters with one
// "=" at the end.
const std::string pngSignatureBase64 = "iVBORw0KGgo=";

class ClaudeExchange : public testing::Test {
protected:
    // The temporary stream closes at the end of the statement, so the bytes are on disk before a
    // test starts a run.
    void SetUp() override { std::ofstream(workspace.image(), std::ios::binary) << pngSignature; }

    // The fake's fields are copied into the script here; a change made to the fake afterwards has
    // no effect until this is called again.
    OCRSettings settingsFor(const ClaudeFake& fake) {
        OCRSettings settings;
        settings.backend = OCRBackend::claude;
        settings.claudePath = fake.write(bin.directory() / "claude", log.directory());
        settings.timeout = 20;
        return settings;
    }

    std::string recognize(const OCRSettings& settings) {
        return SubscriptionOCR::claude(settings, workspace);
    }

    // Expects one JSON value per line and throws on anything else. A log that was never written
    // gives an empty list, not an error.
    std::vector<json> lines(const char* file) {
        std::vector<json> result;
        std::ifstream in(log.directory() / file);
        for (std::string line; std::getline(in, line);)
            result.push_back(json::parse(line));
        return result;
    }

    // GoogleTest builds a new fixture for each test, but the cases of a table inside one test
    // share these directories, and with them the logs.
    OCRWorkspace bin, log, workspace;
};

// The blanks around the result are trimmed and the line break inside it stays.
TEST_F(ClaudeExchange, ProbesTheModelsThenSendsOneImageAndReadsTheResult) {
    ClaudeFake fake;
    fake.run = ClaudeFake::init(json::array()) + ClaudeFake::modelsReply() +
               ClaudeFake::result("  Hello\nWorld \n");
    OCRSettings settings = settingsFor(fake);
    EXPECT_EQ(recognize(settings), "Hello\nWorld");

    std::vector<std::string> probe = SubscriptionOCR::claudeArguments;
    probe.insert(probe.end(), {"--system-prompt", settings.prompt()});
    // No model chosen: no "--model", and the settings argument keeps its fixed text.
    EXPECT_EQ(lines("args"), (std::vector<json>{probe, probe}));

    const auto input = lines("input");
    ASSERT_EQ(input.size(), 2u);
    EXPECT_EQ(input[0], json::parse(R"({"type":"control_request","request_id":"models",
        "request":{"subtype":"initialize","hooks":null,"skills":[]}})"));
    // A braced list becomes a JSON object if each element is a pair that starts with a string, and
    // an array otherwise. The two elements of "content" are objects themselves, so it becomes an
    // array.
    EXPECT_EQ(input[1], (json{{"type", "user"},
                              {"message",
                               {{"role", "user"},
                                {"content",
                                 {{{"type", "text"}, {"text", settings.prompt()}},
                                  {{"type", "image"},
                                   {"source",
                                    {{"type", "base64"},
                                     {"media_type", "image/png"},
                                     {"data", pngSignatureBase64}}}}}}}},
                              {"parent_tool_use_id", nullptr}}));
}

// Consent is given because Fast mode without it would end the run after the probe, leaving one
// line of arguments instead of two.
TEST_F(ClaudeExchange, ChosenModelAndFastModeReachTheRecognitionRunOnly) {
    ClaudeFake fake;
    OCRSettings settings = settingsFor(fake);
    settings.claudeModel = "opus";
    settings.claudeFast = true;
    settings.fastCostConsent = true;
    EXPECT_EQ(recognize(settings), "Hello");

    const auto args = lines("args");
    ASSERT_EQ(args.size(), 2u);
    std::vector<std::string> expected = SubscriptionOCR::claudeArguments;
    expected.insert(expected.end(), {"--system-prompt", settings.prompt()});
    EXPECT_EQ(args[0], json(expected));
    // Index 16 is the value of the settings argument, so it moves if claudeArguments gains or
    // loses an entry before it. It is compared as text: the order of its members counts. The
    // probe's arguments are compared first, while the list is still unchanged.
    expected[16] = R"({"disableAllHooks":true,"fastMode":true,"enableAllProjectMcpServers":false})";
    expected.insert(expected.end(), {"--model", "opus"});
    EXPECT_EQ(args[1], json(expected));
}

// What the recognition run prints decides the outcome; the probe before it always succeeds.
TEST_F(ClaudeExchange, OutputMessagesAndExitStatus) {
    const std::string models = ClaudeFake::modelsReply();
    struct Case {
        const char* name;
        std::string run;
        std::string expected;
    };
    // The probe runs the same script, so each case includes the models reply; without it the probe
    // itself would fail. "rate" and "limit" need the space to form "rate limit", whereas "log" and
    // "in" must join directly to form "login". The deeply nested message has balanced brackets and
    // is refused although its syntax is valid.
    const Case cases[] = {
        {"tools offered",
         ClaudeFake::init(json::array({"Bash"})) + models + ClaudeFake::result("x"),
         OCRError::invalidResponse().what()},
        {"no tools member", ClaudeFake::init(nullptr) + models + ClaudeFake::result("x"), "x"},
        {"tools not a list", ClaudeFake::init("Bash") + models + ClaudeFake::result("x"), "x"},
        {"later result wins", models + ClaudeFake::result("first") + ClaudeFake::result("second"),
         "second"},
        {"messages without a type are skipped",
         models + "out {\"message\":\"hi\"}\nout {\"type\":7}\nout {\"type\":\"assistant\"}\n" +
             ClaudeFake::result("x"),
         "x"},
        {"error flag wins over the success subtype",
         models + R"(out {"type":"result","subtype":"success","is_error":true,"result":"boom"})"
                  "\n",
         OCRError::cliFailed("Claude Code").what()},
        {"errors joined with spaces",
         models +
             R"(out {"type":"result","subtype":"error","is_error":true,"errors":["rate","limit"]})"
             "\n",
         OCRError::usageLimit("Claude Code").what()},
        {"result text appended without a space",
         models + R"(out {"type":"result","is_error":true,"errors":["log"],"result":"in"})"
                  "\n",
         OCRError::loginRequired("Claude Code").what()},
        {"an error ends the run before a later success",
         models +
             R"(out {"type":"result","is_error":true,"result":"quota"})"
             "\n" +
             ClaudeFake::result("x"),
         OCRError::usageLimit("Claude Code").what()},
        {"neither error nor success",
         models + R"(out {"type":"result","subtype":"error_max_turns","is_error":false})"
                  "\n",
         OCRError::invalidResponse().what()},
        {"failed exit after a result",
         models + ClaudeFake::result("x") + "err API Error: 401 unauthorized\nexit 1\n",
         OCRError::loginRequired("Claude Code").what()},
        {"exit 0 without a result", models, OCRError::invalidResponse().what()},
        {"blank result", models + ClaudeFake::result(" \n\t"), OCRError::emptyResult().what()},
        {"a line that is not JSON",
         models + "out Error: something broke\n" + ClaudeFake::result("x"),
         OCRError::invalidResponse().what()},
        {"a message nested 80,000 deep",
         models + "out {\"type\":\"assistant\",\"message\":" + std::string(80000, '[') +
             std::string(80000, ']') + "}\n" + ClaudeFake::result("x"),
         OCRError::invalidResponse().what()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClaudeFake fake;
        fake.run = c.run;
        // A returned text and an error's message both arrive as a string, so one column can hold
        // either.
        EXPECT_EQ(outcome([&] { return recognize(settingsFor(fake)); }), c.expected);
    }
}

// The model and Fast checks that stop a run before any image is sent.
TEST_F(ClaudeExchange, ModelAndFastChecksComeBeforeTheImage) {
    struct Case {
        const char* name;
        const char* version;
        std::string model;
        bool fast, consent;
        std::string expected;
    };
    // The last three cases each miss one condition for Fast mode: consent, a chosen model, or the
    // version, where 150 is below 205 in the third number. "mythos" is not among the models the
    // fake lists.
    const Case cases[] = {
        {"unknown model", "2.1.348", "mythos", false, false, OCRError::unavailableModel().what()},
        {"fast without consent", "2.1.348", "opus", true, false,
         OCRError::fastConsentRequired().what()},
        {"fast on the default model", "2.1.348", "", true, true,
         OCRError::fastUnavailable().what()},
        {"fast below 2.1.205", "2.1.150", "opus", true, true, OCRError::fastUnavailable().what()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log grows across cases; left in place, it would hold two lines after the second case
        // and look like a recognition run.
        fs::remove(log.directory() / "input");
        ClaudeFake fake;
        fake.version = c.version;
        OCRSettings settings = settingsFor(fake);
        settings.claudeModel = c.model;
        settings.claudeFast = c.fast;
        settings.fastCostConsent = c.consent;
        EXPECT_EQ(outcome([&] { return recognize(settings); }), c.expected);
        EXPECT_EQ(lines("input").size(), 1u) << "only the probe ran";
    }
}

// SetUp has already created the image, so it is removed here to make reading it fail.
TEST_F(ClaudeExchange, UnreadableImageStopsTheRun) {
    ClaudeFake fake;
    OCRSettings settings = settingsFor(fake);
    fs::remove(workspace.image());
    EXPECT_EQ(outcome([&] { return recognize(settings); }), OCRError::invalidImage().what());
}

// An "is_error" holding the string "true" is not the boolean and does not count as an error.
TEST_F(ClaudeExchange, ParseResultReadsOnlyTheListedMembers) {
    EXPECT_EQ(SubscriptionOCR::parseClaudeResult(
                  json{{"subtype", "success"}, {"is_error", "true"}, {"result", "ok"}}),
              "ok");
    // A list that is not all strings counts as empty; the result text alone is classified.
    EXPECT_EQ(outcome([] {
                  return SubscriptionOCR::parseClaudeResult(
                      json{{"is_error", true}, {"errors", {"rate limit", 1}}, {"result", "other"}});
              }),
              OCRError::cliFailed("Claude Code").what());
    // Success without a result text leaves nothing to return, so it is an invalid response.
    EXPECT_EQ(outcome([] {
                  return SubscriptionOCR::parseClaudeResult(json{{"subtype", "success"}});
              }),
              OCRError::invalidResponse().what());
}

} // namespace
