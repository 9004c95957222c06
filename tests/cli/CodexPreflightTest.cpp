/*
 * Tests the checks a Codex client has to pass: a minimum version, and generated schemas for
 * threads and turns whose "environments" description says that empty disables them. Most tests lay
 * the schema files out in the workspace and use a scripted executable that just prints or exits;
 * the test of file kinds and sizes lets the executable create them. Tables reuse one workspace, so
 * each case first clears the schema directory.
 */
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
#include <sys/resource.h>

// Inline, because another test defines the same function at global scope and the two may be linked
// into one program.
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
    // Each call replaces the same file, so a path kept from an earlier call runs the newest steps.
    fs::path fake(const std::string& steps) {
        return writeFakeCLI(bin.directory() / "codex", steps);
    }

    void writeSchema(const std::string& type, const std::string& text) {
        const fs::path dir = workspace.directory() / "cli-schema/v2";
        fs::create_directories(dir);
        std::ofstream(dir / (type + ".json")) << text;
    }

    // The description is a json value rather than a string so that a test can also put a list
    // there.
    static std::string schemaWith(const json& description) {
        return json{{"type", "object"},
                    {"properties", {{"environments", {{"description", description}}}}}}
            .dump();
    }

    // The outcome as one word, so that a table can hold it. Anything but an OCRError shows.
    template <class F> static std::string outcome(F&& f) {
        try {
            f();
            return "passes";
        } catch (const OCRError& e) {
            if (e == OCRError::unsupportedCLI("Codex CLI"))
                return "unsupported";
            return e == OCRError::invalidResponse() ? "invalid" : e.what();
        } catch (const std::exception& e) {
            // An exception of another kind, such as a parser or filesystem error that escapes,
            // fails the one case with its message instead of ending the whole test.
            return std::string("not an OCRError: ") + e.what();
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
    // A file that is missing or does not parse is "invalid"; one that parses but lacks the promise
    // in the right place is "unsupported". The phrase is matched without regard to case. In the
    // second case the turn file is missing too, yet the result is "unsupported", so the thread
    // file is judged before the turn file is needed.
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
        {"thread missing", std::nullopt, good, "invalid"},
        {"turn missing", good, std::nullopt, "invalid"},
        {"thread not JSON", "{\"properties\":", good, "invalid"},
    };
    const fs::path codex = fake("out ignored output");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Otherwise a "missing" case would find the file of the case before it.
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
    // Both files would pass if they were read, so an error can only come from the exit status.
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
    // 0.142.5 is the lowest version accepted here, and output without a number is refused like an
    // old version. The last case has a good version but no schema files, so it fails at the
    // schema.
    const Case cases[] = {
        {"codex-cli 0.142.5", true, "passes"},
        {"codex-cli 0.142.4", true, "unsupported"},
        {"codex-cli", true, "unsupported"},
        {"codex-cli 0.150.0", false, "invalid"},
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
        // The script prints the version however it is called, which does no harm when the schema
        // is generated, as that output is ignored.
        settings.codexPath = fake(std::string("out ") + c.version);
        EXPECT_EQ(
            outcome([&] { SubscriptionOCR::verifyCodexClient(settings, workspace.directory()); }),
            c.expected);
    }
}

// Files the CLI leaves are read as warily as its output: neither their kind nor their size may
// cost more than the output limit, or block.
TEST_F(CodexPreflight, SchemaFilesOnlyAsLargeAsTheOutputLimitAndRegularAreRead) {
    const std::string thread = "{{after:--out}}/v2/ThreadStartParams.json";
    struct Case {
        const char* name;
        std::string step;
    };
    // The limit is 16 MiB, or 16,777,216 bytes, so 16,777,217 is the first size refused. /dev/zero
    // has no end, and opening a FIFO for reading normally blocks until a writer comes. The nested
    // file is regular and, at 160,000 bytes, far below the limit, so size and kind do not explain
    // its refusal.
    const Case cases[] = {
        {"512 MiB sparse file", "sparse " + thread + " 536870912"},
        {"one byte over the limit", "sparse " + thread + " 16777217"},
        {"link to /dev/zero", "symlink " + thread + " /dev/zero"},
        {"FIFO", "fifo " + thread},
        {"nested 80,000 deep",
         "write " + thread + " " + std::string(80000, '[') + std::string(80000, ']')},
    };
    // ru_maxrss is a peak that does not fall again, so one reading after the loop covers all the
    // cases. RUSAGE_SELF leaves out the memory of the executables started.
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(workspace.directory() / "cli-schema");
        // The turn file is good in each case, so "invalid" has to come from the thread file.
        const fs::path codex = fake(c.step + "\nwrite {{after:--out}}/v2/TurnStartParams.json " +
                                    schemaWith("empty disables"));
        EXPECT_EQ(outcome([&] {
                      SubscriptionOCR::verifyEnvironmentSchema(codex, workspace.directory());
                  }),
                  "invalid");
    }
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    // ru_maxrss is in KiB. Reading any of these whole would take hundreds of MiB.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024);
}

// The version is acceptable and no schema files exist, so a check that ignored the cancellation
// would end as "invalid" instead.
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
