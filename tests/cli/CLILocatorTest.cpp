// Where a CLI is found when the settings name none that exists, and what the user is told when
// none is found anywhere.
#include "cli/CLILocator.h"

#include "cli/ModelDiscovery.h"
#include "model/OCRError.h"
#include "model/OCRSettings.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

fs::path install(const fs::path& file, bool executable = true) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "#!/bin/sh\nexit 0\n";
    fs::permissions(file, executable ? fs::perms::owner_all : fs::perms::owner_read);
    return file;
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = ::getenv(name))
            old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

} // namespace

// The session as the program reads it: PATH, HOME and npm's prefix (from the environment or
// ~/.npmrc), each place in its turn; a stored path of the user's own wins while it exists.
TEST(CLILocatorTest, LooksWhereInstallersPutTheCLI) {
    struct Case {
        const char* what;
        OCRBackend backend;
        const char* stored; // relative to the temporary root; nullptr: the default
        std::vector<const char*> installed;
        const char* npmrc;    // the prefix line of ~/.npmrc, or nullptr
        const char* npmEnv;   // NPM_CONFIG_PREFIX, or nullptr
        const char* expected; // relative to the root; nullptr: the stored path stands
    } cases[] = {
        {"on PATH",
         OCRBackend::codex,
         nullptr,
         {"bin1/codex", "home/.local/bin/codex"},
         nullptr,
         nullptr,
         "bin1/codex"},
        {"the installer's ~/.local/bin",
         OCRBackend::claude,
         nullptr,
         {"home/.local/bin/claude", "npm/bin/claude"},
         "prefix = ~/../npm",
         nullptr,
         "home/.local/bin/claude"},
        {"npm's prefix from ~/.npmrc",
         OCRBackend::codex,
         nullptr,
         {"npm/bin/codex"},
         "prefix=~/../npm",
         nullptr,
         "npm/bin/codex"},
        {"npm's prefix from the environment",
         OCRBackend::claude,
         nullptr,
         {"npm2/bin/claude"},
         "prefix=~/../npm",
         "npm2",
         "npm2/bin/claude"},
        {"not executable", OCRBackend::codex, nullptr, {"bin1/codex!"}, nullptr, nullptr, nullptr},
        {"the user's own path",
         OCRBackend::codex,
         "mine/codex",
         {"mine/codex", "bin1/codex"},
         nullptr,
         nullptr,
         nullptr},
        {"the user's path is gone",
         OCRBackend::claude,
         "gone/claude",
         {"bin1/claude"},
         nullptr,
         nullptr,
         "bin1/claude"},
        {"nowhere", OCRBackend::claude, nullptr, {}, nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir root;
        const fs::path r = root.path();
        fs::create_directories(r / "home");
        for (std::string file : c.installed) {
            const bool executable = !file.ends_with('!');
            if (!executable)
                file.pop_back();
            install(r / file, executable);
        }
        if (c.npmrc)
            std::ofstream(r / "home/.npmrc") << "; npm settings\n" << c.npmrc << "\n";
        ScopedEnv path("PATH", "relative/bin:" + (r / "bin1").string() + ":/nonexistent");
        ScopedEnv home("HOME", (r / "home").string());
        ScopedEnv npm("NPM_CONFIG_PREFIX", c.npmEnv ? (r / c.npmEnv).string() : "");
        ::unsetenv(c.npmEnv ? "npm_config_prefix" : "NPM_CONFIG_PREFIX");

        OCRSettings settings;
        settings.backend = c.backend;
        if (c.stored)
            (c.backend == OCRBackend::codex ? settings.codexPath : settings.claudePath) =
                (r / c.stored).string();
        const std::string before = settings.cliPath();
        const auto found = CLILocator::resolve(settings);
        if (c.expected) {
            ASSERT_TRUE(found);
            EXPECT_EQ(found->lexically_normal(), (r / c.expected).lexically_normal());
            EXPECT_EQ(settings.cliPath(), found->string());
        } else {
            EXPECT_FALSE(found);
            EXPECT_EQ(settings.cliPath(), before);
        }
    }
}

// A ~/.npmrc that is no file (a FIFO someone left there) is not waited on: the lookup goes on.
TEST(CLILocator, AnNpmrcThatIsNoFileIsPassedOver) {
    TempDir root;
    const fs::path r = root.path();
    fs::create_directories(r / "home");
    ASSERT_EQ(::mkfifo((r / "home/.npmrc").c_str(), 0600), 0);
    install(r / "bin1/claude", true);
    ScopedEnv path("PATH", (r / "bin1").string());
    ScopedEnv home("HOME", (r / "home").string());
    ScopedEnv npm("NPM_CONFIG_PREFIX", "");
    ::unsetenv("NPM_CONFIG_PREFIX");
    ::unsetenv("npm_config_prefix");
    OCRSettings settings;
    settings.backend = OCRBackend::claude;
    settings.claudePath = (r / "gone/claude").string();
    auto found = std::async(std::launch::async, [&] { return CLILocator::resolve(settings); });
    const bool ended = found.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!ended) // let the stuck reader go, so that the test ends
        ::close(::open((r / "home/.npmrc").c_str(), O_WRONLY | O_NONBLOCK));
    EXPECT_TRUE(ended) << "the lookup waits on the FIFO";
    EXPECT_EQ(found.get(), r / "bin1/claude");
}

// With nothing installed anywhere, the check names the command that installs the CLI, and runs
// nothing.
TEST(CLILocatorTest, NothingFoundNamesTheInstallCommand) {
    TempDir root;
    ScopedEnv path("PATH", (root.path() / "bin").string());
    ScopedEnv home("HOME", root.path().string());
    OCRSettings settings;
    settings.backend = OCRBackend::claude;
    if (fs::exists(settings.claudePath))
        GTEST_SKIP() << settings.claudePath << " is installed on this machine";
    try {
        ModelDiscovery::discover(settings, root.path());
        FAIL() << "no error";
    } catch (const OCRError& error) {
        EXPECT_EQ(error.errorCase(), OCRError::Case::missingCLI);
        EXPECT_NE(std::string(error.what()).find("npm install -g @anthropic-ai/claude-code"),
                  std::string::npos)
            << error.what();
    }
}
