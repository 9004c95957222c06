#include "FakeScenario.h"
#include "cli/SubscriptionOCR.h"
#include "job/Cancellation.h"
#include "job/OCRWorkspace.h"
#include "model/OCRError.h"
#include "model/OCRSettings.h"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>

inline void PrintTo(const OCRError& error, std::ostream* os) {
    *os << error.what();
}

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The fake cannot write the schema the way the real CLI does (the conformance tests cover that),
// so each test lays out what a successful run would have left in the workspace and the fake
// only exits; what is read afterwards, and when, is what these tests look at.
class CodexPreflight : public testing::Test {
protected:
    fs::path fake(const std::string& steps) {
        return writeFakeCLI(bin.directory() / "codex", steps);
    }

    void writeSchema(const std::string& type, const std::string& text) {
        const fs::path dir = workspace.directory() / "cli-schema/v2";
        fs::create_directories(dir);
        std::ofstream(dir / (type + ".json")) << text;
    }

    static std::string schemaWith(const json& description) {
        return json{{"type", "object"},
                    {"properties", {{"environments", {{"description", description}}}}}}
            .dump();
    }

    // The outcome as one word, so that a table can hold it.
    template <class F> static std::string outcome(F&& f) {
        try {
            f();
            return "passes";
        } catch (const OCRError& e) {
            return e == OCRError::unsupportedCLI("Codex CLI") ? "unsupported" : e.what();
        } catch (const json::parse_error&) {
            return "parse error";
        } catch (const std::system_error& e) {
            return e.code() == std::errc::no_such_file_or_directory ? "no file" : e.what();
        }
    }

    OCRWorkspace bin;
    OCRWorkspace workspace;
};

TEST_F(CodexPreflight, SchemaNeedsEmptyListsToDisableEnvironmentsForThreadsAndTurns) {
    const std::string good = schemaWith("Omitted selects the default. Empty disables access.");
    struct Case {
        const char* name;
        std::optional<std::string> thread, turn;
        std::string expected;
    };
    const Case cases[] = {
        {"both promise it", good, schemaWith("EMPTY DISABLES environment access"), "passes"},
        {"thread stops the check", schemaWith("Sticky environments."), std::nullopt, "unsupported"},
        {"turn without a string", good, schemaWith(json::array({"empty disables"})), "unsupported"},
        {"no environments", good, json{{"properties", {{"cwd", {}}}}}.dump(), "unsupported"},
        {"properties not an object", json{{"properties", "empty disables"}}.dump(), good,
         "unsupported"},
        {"environments not an object", json{{"properties", {{"environments", "x"}}}}.dump(), good,
         "unsupported"},
        {"top level not an object", "[\"empty disables\"]", good, "unsupported"},
        {"thread missing", std::nullopt, good, "no file"},
        {"turn missing", good, std::nullopt, "no file"},
        {"thread not JSON", "{\"properties\":", good, "parse error"},
    };
    const fs::path codex = fake("out ignored output");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(workspace.directory() / "cli-schema");
        if (c.thread)
            writeSchema("ThreadStartParams", *c.thread);
        if (c.turn)
            writeSchema("TurnStartParams", *c.turn);
        EXPECT_EQ(outcome([&] {
                      SubscriptionOCR::verifyEnvironmentSchema(codex, workspace.directory());
                  }),
                  c.expected);
    }
}

TEST_F(CodexPreflight, FailedGenerationIsClassifiedWithTheFileNameAndNothingIsRead) {
    writeSchema("ThreadStartParams", schemaWith("empty disables"));
    writeSchema("TurnStartParams", schemaWith("empty disables"));
    const fs::path codex = fake("err error: unexpected argument '--experimental'\nexit 2");
    try {
        SubscriptionOCR::verifyEnvironmentSchema(codex, workspace.directory());
        ADD_FAILURE() << "passed";
    } catch (const OCRError& e) {
        EXPECT_EQ(e, OCRError::cliFailed("codex"));
    }
}

TEST_F(CodexPreflight, ClientNeedsTheMinimumVersionThenTheSchema) {
    struct Case {
        const char* version;
        bool schema;
        std::string expected;
    };
    const Case cases[] = {
        {"codex-cli 0.142.5", true, "passes"},
        {"codex-cli 0.142.4", true, "unsupported"},
        {"codex-cli", true, "unsupported"},
        {"codex-cli 0.150.0", false, "no file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        fs::remove_all(workspace.directory() / "cli-schema");
        if (c.schema) {
            writeSchema("ThreadStartParams", schemaWith("empty disables"));
            writeSchema("TurnStartParams", schemaWith("empty disables"));
        }
        OCRSettings settings;
        settings.backend = OCRBackend::codex;
        settings.codexPath = fake(std::string("out ") + c.version);
        EXPECT_EQ(
            outcome([&] { SubscriptionOCR::verifyCodexClient(settings, workspace.directory()); }),
            c.expected);
    }
}

TEST_F(CodexPreflight, ClientHonoursTheCancellation) {
    OCRSettings settings;
    settings.codexPath = fake("out codex-cli 0.150.0");
    auto cancellation = std::make_shared<Cancellation>();
    cancellation->cancel();
    EXPECT_EQ(outcome([&] {
                  SubscriptionOCR::verifyCodexClient(settings, workspace.directory(), cancellation);
              }),
              OCRError::cancelled().what());
}

} // namespace
