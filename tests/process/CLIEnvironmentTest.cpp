#include "process/CLIEnvironment.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

namespace {

struct passwd* me() {
    return ::getpwuid(::getuid());
}

} // namespace

TEST(CLIEnvironment, ExactlyTheSevenVariables) {
    auto* user = me();
    ASSERT_NE(user, nullptr);
    std::map<std::string, std::string> expected{
        {"HOME", user->pw_dir},
        {"USER", user->pw_name},
        {"PATH", "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin"},
        {"TMPDIR", "/tmp/Korvane-1234"},
        {"LANG", "en_US.UTF-8"},
        {"DISABLE_AUTOUPDATER", "1"},
        {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"},
    };
    EXPECT_EQ(CLIEnvironment::make("/tmp/Korvane-1234"), expected);
}

TEST(CLIEnvironment, OwnEnvironmentIsNotConsulted) {
    // HOME and USER come from the password database, and nothing else leaks in.
    const char* oldHome = std::getenv("HOME");
    std::string savedHome = oldHome ? oldHome : "";
    ::setenv("HOME", "/somewhere/else", 1);
    ::setenv("USER", "impostor", 1);
    ::setenv("KORVANE_SECRET", "leak", 1);
    auto environment = CLIEnvironment::make("/tmp/w");
    if (oldHome)
        ::setenv("HOME", savedHome.c_str(), 1);
    ::unsetenv("KORVANE_SECRET");

    EXPECT_EQ(environment.size(), 7u);
    EXPECT_EQ(environment.count("KORVANE_SECRET"), 0u);
    EXPECT_EQ(environment["HOME"], me()->pw_dir);
    EXPECT_EQ(environment["USER"], me()->pw_name);
}

TEST(CLIEnvironment, OnlyTmpdirFollowsTheWorkspace) {
    auto a = CLIEnvironment::make("/tmp/Korvane-A");
    auto b = CLIEnvironment::make("/tmp/Korvane-B");
    EXPECT_EQ(a["TMPDIR"], "/tmp/Korvane-A");
    EXPECT_EQ(b["TMPDIR"], "/tmp/Korvane-B");
    a.erase("TMPDIR");
    b.erase("TMPDIR");
    EXPECT_EQ(a, b);
}

TEST(CLIEnvironment, HomeOverrideForTests) {
    CLIEnvironment::setHomeOverride("/tmp/throwaway-home");
    auto overridden = CLIEnvironment::make("/tmp/w");
    CLIEnvironment::setHomeOverride(std::nullopt);
    EXPECT_EQ(overridden["HOME"], "/tmp/throwaway-home");
    EXPECT_EQ(CLIEnvironment::make("/tmp/w")["HOME"], me()->pw_dir);
}

TEST(CLIEnvironment, TheExecutablesFoldersLeadThePath) {
    const std::string fixed = "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";
    struct Case {
        std::filesystem::path executable;
        std::string path;
    };
    const Case cases[] = {
        {"", fixed},
        {"codex", fixed}, // never a relative folder
        {"/home/u/.nvm/versions/node/v20/bin/codex", "/home/u/.nvm/versions/node/v20/bin:" + fixed},
        {"/odd:folder/codex", fixed}, // a ':' would split it into two entries
    };
    for (const auto& c : cases)
        EXPECT_EQ(CLIEnvironment::make("/tmp/w", c.executable)["PATH"], c.path) << c.executable;
}
