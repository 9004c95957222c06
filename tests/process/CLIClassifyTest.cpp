#include "process/CLIProcess.h"

#include <gtest/gtest.h>

TEST(CLIProcessClassify, FirstMatchingRuleWinsOnLowerCasedText) {
    struct Case {
        const char* text;
        OCRError expected;
    };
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
        EXPECT_EQ(CLIProcess::classify(c.text, "Codex CLI"), c.expected) << c.text;
}

TEST(CLIProcessClassify, NameIsPassedThroughUnchanged) {
    EXPECT_EQ(CLIProcess::classify("429", "claude"), OCRError::usageLimit("claude"));
    EXPECT_EQ(CLIProcess::classify("x", "Claude Code"), OCRError::cliFailed("Claude Code"));
}
