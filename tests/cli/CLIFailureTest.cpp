/*
 * Checks how the error output of a command-line tool becomes an OCRError. The classify tests hand
 * text straight to the classifier, while the run test executes a scripted tool and compares the
 * error thrown, so the capping and decoding of standard error are covered too. Text that fits no
 * rule, the empty text included, ends as cliFailed.
 */
#include "cli/CLIFailure.h"

#include "FakeScenario.h"
#include "support/ErrorOf.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <string>

namespace {

std::string repeated(const std::string& text, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i)
        out += text;
    return out;
}

} // namespace

TEST(CLIFailureClassify, FirstMatchingRuleWinsOnLowerCasedText) {
    struct Case {
        const char* text;
        OCRError expected;
    };
    // The quota case also contains "login" and still counts as a usage limit, so the usage rules
    // have to be tried before the login rules.
    const Case cases[] = {
        {"Error: Rate Limit exceeded", OCRError::usageLimit("Codex CLI")},
        {"you hit your usage limit", OCRError::usageLimit("Codex CLI")},
        {"HTTP 429 Too Many Requests", OCRError::usageLimit("Codex CLI")},
        {"quota exhausted; please login again", OCRError::usageLimit("Codex CLI")},
        {"Please LOGIN first", OCRError::loginRequired("Codex CLI")},
        {"you are not logged in", OCRError::loginRequired("Codex CLI")},
        {"401 UNAUTHORIZED", OCRError::loginRequired("Codex CLI")},
        {"Authentication failed", OCRError::loginRequired("Codex CLI")},
        {"connection reset by peer", OCRError::cliFailed("Codex CLI")},
        {"", OCRError::cliFailed("Codex CLI")},
        // Non-ASCII text around a keyword does not hide it.
        {"エラー: QUOTA を超えました", OCRError::usageLimit("Codex CLI")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CLIFailure::classify(c.text, "Codex CLI"), c.expected) << c.text;
}

TEST(CLIFailureClassify, NameIsPassedThroughUnchanged) {
    EXPECT_EQ(CLIFailure::classify("429", "claude"), OCRError::usageLimit("claude"));
    EXPECT_EQ(CLIFailure::classify("x", "Claude Code"), OCRError::cliFailed("Claude Code"));
}

TEST(CLIFailureRun, ClassifiesStandardErrorWithTheExecutableName) {
    struct Case {
        std::string steps;
        OCRError expected;
    };
    TempDir workspace;
    // Each call overwrites the same file, so the table keeps steps rather than paths, and a script
    // is written just before its run.
    const auto fake = [&](const std::string& steps) {
        return writeFakeCLI(workspace.path() / "codex", steps).string();
    };
    // After 65,530 bytes of flood, 429 ends at byte 65,533 and is seen; after 65,536 it lies past
    // the cap. In the last case "quota " takes 6 bytes and leaves 65,530, which is 21,843
    // three-byte characters and one stray byte.
    const Case cases[] = {
        {"err HTTP 429\nexit 1", OCRError::usageLimit("codex")},
        {"err Not logged in\nexit 2", OCRError::loginRequired("codex")},
        {"exit 1", OCRError::cliFailed("codex")},
        {"raw-err quota \\xff\nexit 1", OCRError::cliFailed("codex")}, // malformed: empty
        // Only the first 65,536 bytes of standard error take part.
        {"flood-err 65536\nerr 429\nexit 1", OCRError::cliFailed("codex")},
        {"flood-err 65530\nerr 429\nexit 1", OCRError::usageLimit("codex")},
        // The cap cuts a character in two; what comes before it is still read as text.
        {"raw-err quota " + repeated("\u3042", 30000) + "\nexit 1", OCRError::usageLimit("codex")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorOf([&] { CLIFailure::run(fake(c.steps), {}, workspace.path(), 10); }),
                  c.expected)
            << c.steps;
}
