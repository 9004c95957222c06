/*
 * Feeds argument lists to CommandLine::parse and inspects the variant it returns, which holds
 * either a CommandLine or a UsageError. The accepted lists are compared field by field, while for
 * the refused ones only the kind of result counts. Nothing is started and no file is opened, so
 * paths and image names here are plain text.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

using Mode = CommandLine::Mode;

TEST(CommandLine, Modes) {
    struct Case {
        std::vector<std::string> args;
        Mode mode;
        // Set by --login-item, which leaves the mode at resident.
        bool loginItem;
        std::vector<std::string> files;
        // No value means --languages was absent; an empty list means it was given with an empty
        // string. The two must stay distinct.
        std::optional<std::vector<std::string>> languages;
    };
    // Options may come before or after the mode, with their value attached by "=" or as the next
    // argument. "en-US,ko-KR" is split at the comma into two entries, and after "--" even
    // "--odd-name.png" is taken as a file.
    const Case cases[] = {
        {{}, Mode::resident, false, {}, std::nullopt},
        {{"--login-item"}, Mode::resident, true, {}, std::nullopt},
        {{"--capture"}, Mode::capture, false, {}, std::nullopt},
        {{"--settings"}, Mode::settings, false, {}, std::nullopt},
        {{"--quit"}, Mode::quit, false, {}, std::nullopt},
        {{"--version"}, Mode::version, false, {}, std::nullopt},
        {{"--help"}, Mode::help, false, {}, std::nullopt},
        {{"--recognize", "a.png"}, Mode::recognize, false, {"a.png"}, std::nullopt},
        {{"--recognize", "a.png", "b.png", "--languages", "en-US,ko-KR"},
         Mode::recognize,
         false,
         {"a.png", "b.png"},
         std::vector<std::string>{"en-US", "ko-KR"}},
        {{"--languages=ja-JP", "--recognize", "--", "--odd-name.png"},
         Mode::recognize,
         false,
         {"--odd-name.png"},
         std::vector<std::string>{"ja-JP"}},
        {{"--recognize", "a.png", "--languages", ""},
         Mode::recognize,
         false,
         {"a.png"},
         std::vector<std::string>{}},
    };
    for (const auto& c : cases) {
        auto parsed = CommandLine::parse(c.args);
        // Has to stop the test on failure, since std::get throws when the variant holds the other
        // type. The printed arguments identify the failing row.
        ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed))
            << ::testing::PrintToString(c.args);
        const auto& cl = std::get<CommandLine>(parsed);
        EXPECT_EQ(cl.mode, c.mode);
        EXPECT_EQ(cl.loginItem, c.loginItem);
        EXPECT_EQ(cl.files, c.files);
        EXPECT_EQ(cl.languages, c.languages);
    }
}

// The upper bound of 86400 seconds, one day, is itself allowed; UsageErrors covers 86401, 0,
// negative and fractional values. Without the option the limit stays unset instead of getting a
// default here.
TEST(CommandLine, RecognizeTakesATimeLimitInWholeSeconds) {
    for (const auto& [args, expected] :
         {std::pair{std::vector<std::string>{"--recognize", "a.png"}, std::optional<double>()},
          std::pair{std::vector<std::string>{"--recognize", "a.png", "--time-limit", "5"},
                    std::optional<double>(5)},
          std::pair{std::vector<std::string>{"--time-limit=86400", "--recognize", "a.png"},
                    std::optional<double>(86400)}}) {
        auto parsed = CommandLine::parse(args);
        ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed)) << ::testing::PrintToString(args);
        EXPECT_EQ(std::get<CommandLine>(parsed).timeLimit, expected);
        // The number after --time-limit must not end up among the files.
        EXPECT_EQ(std::get<CommandLine>(parsed).files, std::vector<std::string>{"a.png"});
    }
}

TEST(CommandLine, CheckTakesABackendAndACLIPath) {
    struct Case {
        std::vector<std::string> args;
        // Left empty when --backend is absent, so that the stored setting can decide later.
        std::optional<OCRBackend> backend;
        std::optional<std::string> cliPath;
    };
    // "vision" and "tesseract" both give OCRBackend::vision. A path without a backend is accepted
    // at this stage, because whether it fits depends on the stored backend, which the parser does
    // not know.
    const Case cases[] = {
        {{"--check"}, std::nullopt, std::nullopt},
        {{"--check", "--backend", "vision"}, OCRBackend::vision, std::nullopt},
        {{"--check", "--backend", "tesseract"}, OCRBackend::vision, std::nullopt},
        {{"--cli-path", "/opt/codex", "--check", "--backend=codex"},
         OCRBackend::codex,
         "/opt/codex"},
        {{"--check", "--cli-path=/usr/bin/claude"}, std::nullopt, "/usr/bin/claude"},
    };
    for (const auto& c : cases) {
        auto parsed = CommandLine::parse(c.args);
        ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed))
            << ::testing::PrintToString(c.args);
        const auto& cl = std::get<CommandLine>(parsed);
        EXPECT_EQ(cl.mode, Mode::check);
        EXPECT_EQ(cl.backend, c.backend);
        EXPECT_EQ(cl.cliPath, c.cliPath);
    }
}

TEST(CommandLine, UsageErrors) {
    // The refusals fall into a few kinds: a missing or unknown argument, two modes at once, an
    // option without the mode it belongs to, and a value out of range. --login-item cannot be
    // combined with another mode either. An empty --cli-path is refused although an empty
    // --languages is accepted, and a path next to a backend that runs no CLI is caught here
    // because both are on the command line.
    const std::vector<std::string> cases[] = {
        {"--recognize"},
        {"--recognize", "--languages"},
        {"--bogus"},
        {"stray"},
        {"--capture", "--version"},
        {"--languages", "ja-JP"},
        {"--login-item", "--capture"},
        {"--settings", "--capture"},
        {"--quit", "--capture"},
        {"--login-item", "--quit"},
        {"--login-item", "--settings"},
        {"--check", "--backend"},
        {"--check", "--backend", "Tesseract"},
        {"--check", "--backend", "tesseract", "--cli-path", "/usr/bin/codex"},
        {"--check", "--backend", "Codex"},
        {"--check", "--cli-path"},
        {"--check", "--cli-path", ""},
        {"--check", "--backend", "vision", "--cli-path", "/usr/bin/claude"},
        {"--backend", "codex"},
        {"--recognize", "a.png", "--cli-path", "/usr/bin/codex"},
        {"--check", "--capture"},
        {"--check", "stray"},
        {"--recognize", "a.png", "--time-limit", "0"},
        {"--recognize", "a.png", "--time-limit", "-5"},
        {"--recognize", "a.png", "--time-limit", "1.5"},
        {"--recognize", "a.png", "--time-limit", "86401"},
        {"--recognize", "a.png", "--time-limit"},
        {"--capture", "--time-limit", "30"},
    };
    for (const auto& args : cases)
        EXPECT_TRUE(std::holds_alternative<CommandLine::UsageError>(CommandLine::parse(args)))
            << ::testing::PrintToString(args);
}
