// The settings form of the resident program on a private X display, driven from the keyboard
// with the fake Codex CLI as the backend.
#include "cli/CodexFake.h"
#include "e2e/Desktop.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

using namespace e2e;
using namespace std::chrono_literals;

namespace {

// The settings as the program last saved them; null while the file cannot be read.
nlohmann::json savedSettings() {
    std::ifstream in(std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) /
                     "korvane/OCRSettings.v1");
    std::stringstream text;
    text << in.rdbuf();
    return nlohmann::json::parse(text.str(), nullptr, false);
}

bool savedAs(const char* key, const nlohmann::json& value) {
    const auto settings = savedSettings();
    return settings.is_object() && settings.contains(key) && settings[key] == value;
}

// The fake answers the version, the schema and the app server's handshake, account and model
// list; it marks when the check has come as far as the models (the check stops it once listed).
std::filesystem::path writeCodex(const std::filesystem::path& dir) {
    CodexFake fake;
    fake.afterAccount = "write " + (dir / "listing").string() + " yes\n" + CodexFake::modelList();
    return fake.write(dir / "codex");
}

std::string settingsWith(const std::string& backend, const std::filesystem::path& codex) {
    return nlohmann::json{{"backend", backend},
                          {"codexPath", codex.string()},
                          {"languages", {"en-US"}},
                          {"copyFeedback", "none"}}
        .dump();
}

class SettingsForm : public ::testing::Test {
protected:
    explicit SettingsForm(const std::string& backend)
        : codex(writeCodex(fakes.path())), desktop(options(backend)) {}

    Desktop::Options options(const std::string& backend) {
        Desktop::Options o;
        o.settings = settingsWith(backend, codex);
        return o;
    }

    // Waits for the settings window and gives it the keyboard (there is no window manager).
    std::optional<xcb_window_t> waitForWindow(const Process& program) {
        std::vector<xcb_window_t> windows;
        if (!waitFor(
                [&] {
                    windows = desktop.x().viewableTopLevelsOf(program.pid());
                    return !windows.empty();
                },
                10s))
            return std::nullopt;
        auto [x, y] = desktop.x().centreOf(windows.front());
        desktop.moveTo(x, y);
        run({"xdotool", "windowfocus", "--sync", std::to_string(windows.front())});
        return windows.front();
    }

    void keys(std::vector<std::string> names) {
        names.insert(names.begin(), {"xdotool", "key", "--delay", "60"});
        ASSERT_TRUE(run(std::move(names)).ok());
    }

    TempDir fakes;
    std::filesystem::path codex;
    Desktop desktop;
};

class FromTheTrayMenu : public SettingsForm {
protected:
    FromTheTrayMenu() : SettingsForm("vision") {}
};

class WithoutConsent : public SettingsForm {
protected:
    WithoutConsent() : SettingsForm("codex") {}
};

} // namespace

// Opened from the tray menu, the form switches to Codex, takes the consent, checks the fake CLI
// and offers the models it listed: picking the first one saves it.
TEST_F(FromTheTrayMenu, CheckListsTheCLIsModels) {
    auto program = desktop.startProgram({"--login-item"});
    auto icon = desktop.waitForTrayIcon(program->pid(), 15s);
    ASSERT_TRUE(icon) << "no tray icon was embedded";
    ASSERT_TRUE(desktop.openTrayMenu(program->pid(), *icon));
    ASSERT_TRUE(run({"xdotool", "key", "Down", "Down", "Return"}).ok()); // "設定…"
    const auto window = waitForWindow(*program);
    ASSERT_TRUE(window) << "the settings window did not open";
    // The window carries the application's icon, not the theme's generic one.
    const auto windowIcon =
        run({"xprop", "-id", std::to_string(*window), "_NET_WM_ICON"}, 10s, true);
    EXPECT_NE(windowIcon.output.find("_NET_WM_ICON(CARDINAL) = "), std::string::npos)
        << windowIcon.output;

    // The capture button has the focus; past the licences link is the backend picker.
    ASSERT_NO_FATAL_FAILURE(keys({"Tab", "Tab", "Down"}));
    ASSERT_TRUE(waitFor([] { return savedAs("backend", "codex"); }, 5s)) << savedSettings().dump();

    // Languages, the availability button, the path, its chooser, then the consent switch.
    ASSERT_NO_FATAL_FAILURE(keys({"Tab", "Tab", "Tab", "Tab", "Tab", "space"}));
    ASSERT_TRUE(waitFor([] { return savedAs("cloudConsent", true); }, 5s))
        << savedSettings().dump();

    // The switch to Codex started the check: the fake lists its models and the check ends.
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(fakes.path() / "listing"); }, 20s))
        << "the check never asked the fake CLI for its models";
    ASSERT_TRUE(waitFor([&] { return childrenNamed(program->pid(), "codex").empty(); }, 10s));

    // The model picker is usable now: the first listed model follows the CLI's default.
    ASSERT_NO_FATAL_FAILURE(keys({"Tab", "Down"}));
    EXPECT_TRUE(waitFor([] { return savedAs("codexModel", "gpt-a"); }, 5s))
        << savedSettings().dump();
    EXPECT_TRUE(program->running());
}

// A capture with a CLI backend and no consent opens the settings at the consent switch.
TEST_F(WithoutConsent, CaptureOpensTheConsentSwitch) {
    auto program = desktop.startProgram({"--login-item"});
    ASSERT_TRUE(desktop.waitForTrayIcon(program->pid(), 15s));
    auto second = desktop.startProgram();
    ASSERT_TRUE(second->waitExit(3s)) << "the second start is still running";
    ASSERT_TRUE(waitForWindow(*program)) << "no settings window after the refused capture";
    EXPECT_TRUE(childrenNamed(program->pid(), "maim").empty()) << "a selection was started";

    ASSERT_NO_FATAL_FAILURE(keys({"space"}));
    EXPECT_TRUE(waitFor([] { return savedAs("cloudConsent", true); }, 5s))
        << savedSettings().dump();
}
