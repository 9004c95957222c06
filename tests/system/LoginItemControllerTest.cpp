/*
 * Tests switching the start at login on and off, mostly against real autostart files in a
 * temporary folder. The fixture writes or reads the entry directly while the controller or the
 * service acts on it, so both the reported state and the file's exact text can be checked. Further
 * cases cover the escaping of the Exec line, failures turned into user messages, the choice of
 * executable and the desktop's settings command.
 */
#include "system/LoginItemController.h"

#include "platform/linux/XdgAutostartService.h"
#include "system/LoginItemError.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// The space in the path makes correct quoting necessary in every test that uses it.
const std::string ourProgram = "/opt/Korvane Tobbin/bin/korvane-tobbin";

// Gives each test its own root folder and a service for ourProgram. The autostart folder itself is
// not created here, so a first registration has to create it.
class LoginItemTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/korvane-autostart-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        directory = root / "autostart";
        service = std::make_shared<XdgAutostartService>(directory, ourProgram);
    }
    void TearDown() override { fs::remove_all(root); }

    void writeEntry(const std::string& text) {
        fs::create_directories(directory);
        std::ofstream(service->entryPath()) << text;
    }
    // A missing file reads as an empty string, so a test fails on its comparison and not in this
    // helper.
    std::string entry() const {
        std::ifstream in(service->entryPath());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The extra text goes after the generated entry, so it must consist of whole lines.
    std::string ourEntryWith(const std::string& extra) {
        return XdgAutostartService::entryText(ourProgram) + extra;
    }

    fs::path root, directory;
    std::shared_ptr<XdgAutostartService> service;
};

TEST_F(LoginItemTest, SwitchingOnWritesOurEntryAndOffDeletesIt) {
    LoginItemController controller(service);
    EXPECT_EQ(controller.state(), LoginItemState::notRegistered);

    EXPECT_EQ(controller.setEnabled(true), LoginItemState::enabled);
    const std::string text = entry();
    EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos);
    EXPECT_NE(text.find("Type=Application\n"), std::string::npos);
    // Without the quotes the path would split at its space into two arguments.
    EXPECT_NE(text.find("Exec=\"/opt/Korvane Tobbin/bin/korvane-tobbin\" --login-item\n"),
              std::string::npos);
    // Written through a temporary file that is gone afterwards.
    EXPECT_EQ(std::distance(fs::directory_iterator(directory), fs::directory_iterator()), 1);

    EXPECT_EQ(controller.setEnabled(false), LoginItemState::notRegistered);
    EXPECT_FALSE(fs::exists(service->entryPath()));
}

// An entry that starts this program is enabled, the same entry with an off switch is
// requiresApproval, and a file that does not validly start it is notFound. The last group includes
// near misses: a longer path that begins with ours, and an Exec line outside the [Desktop Entry]
// group.
TEST_F(LoginItemTest, StateIsReadFromTheEntry) {
    struct Case {
        const char* what;
        std::string text;
        LoginItemState state;
    };
    const Case cases[] = {
        {"ours", ourEntryWith(""), LoginItemState::enabled},
        {"switched off by Hidden", ourEntryWith("Hidden=true\n"), LoginItemState::requiresApproval},
        {"switched off by GNOME",
         "[Desktop Entry]\nExec=\"" + ourProgram +
             "\" --login-item\nX-GNOME-Autostart-enabled=false\n",
         LoginItemState::requiresApproval},
        {"another program", "[Desktop Entry]\nExec=/usr/bin/other --login-item\n",
         LoginItemState::notFound},
        {"our path as a prefix only", "[Desktop Entry]\nExec=\"" + ourProgram + "-old\"\n",
         LoginItemState::notFound},
        {"no Exec", "[Desktop Entry]\nType=Application\n", LoginItemState::notFound},
        {"no group", "Exec=\"" + ourProgram + "\"\n", LoginItemState::notFound},
        {"Exec in another group",
         "[Desktop Action x]\nExec=\"" + ourProgram + "\"\n[Desktop Entry]\nName=x\n",
         LoginItemState::notFound},
        {"unterminated quote", "[Desktop Entry]\nExec=\"" + ourProgram + "\n",
         LoginItemState::notFound},
    };
    // Each write replaces the previous text while the service object stays the same, so the state
    // has to be read from the file every time.
    for (const auto& c : cases) {
        writeEntry(c.text);
        EXPECT_EQ(service->state(), c.state) << c.what;
    }
}

TEST_F(LoginItemTest, UnreadableEntryIsNotFoundWithoutBlocking) {
    fs::create_directories(directory);
    // A FIFO without a writer blocks an ordinary open for reading, which would freeze the caller.
    ASSERT_EQ(::mkfifo(service->entryPath().c_str(), 0600), 0); // opening it for reading could hang
    EXPECT_EQ(service->state(), LoginItemState::notFound);
    // The FIFO has to go first, because a directory now takes the same path as a second kind of
    // entry that cannot be read as a file.
    fs::remove(service->entryPath());
    fs::create_directories(service->entryPath());
    EXPECT_EQ(service->state(), LoginItemState::notFound);
}

// Asking to switch on does not override an off switch set through the desktop: the file stays
// identical, and the note tells the user where to enable it.
TEST_F(LoginItemTest, EntryWaitingForTheDesktopIsLeftAsItIs) {
    const std::string switchedOff = ourEntryWith("Hidden=true\n");
    writeEntry(switchedOff);
    LoginItemController controller(service);
    EXPECT_EQ(controller.setEnabled(true), LoginItemState::requiresApproval);
    EXPECT_EQ(entry(), switchedOff);
    EXPECT_EQ(note(LoginItemState::requiresApproval),
              "デスクトップの自動起動設定で有効にすると起動します。");
}

TEST_F(LoginItemTest, SomeoneElsesEntryIsNeverDeleted) {
    const std::string other = "[Desktop Entry]\nExec=/usr/bin/other\n";
    writeEntry(other);
    LoginItemController controller(service);
    EXPECT_EQ(controller.setEnabled(false), LoginItemState::notFound);
    // Called directly, without the controller, to show that the service itself spares an entry
    // that starts another program.
    service->unregisterItem();
    EXPECT_EQ(entry(), other);
    EXPECT_EQ(note(LoginItemState::notFound), "登録状態を確認できません。");
    EXPECT_EQ(note(LoginItemState::enabled), std::nullopt);
    // Switching on takes the name over for this program.
    EXPECT_EQ(controller.setEnabled(true), LoginItemState::enabled);
}

// Every character a path may hold survives the Exec line: none splits it, expands it, or names a
// field code.
TEST_F(LoginItemTest, ExecLineCarriesAnyPathIntact) {
    // Two layers of escaping add up here. Quoting puts a backslash before a dollar sign, backtick,
    // double quote or backslash, and the desktop file's string rules then double every backslash.
    // A dollar sign thus ends up behind two backslashes, and one backslash becomes four. The
    // percent sign is doubled instead, since %f alone would be a field code.
    const std::pair<std::string, std::string> cases[] = {
        {"/opt/My App/run", R"(Exec="/opt/My App/run" --login-item)"},
        {"/tmp/$HOME/`id`/run", R"(Exec="/tmp/\\$HOME/\\`id\\`/run" --login-item)"},
        {R"(/tmp/a"b\c/run)", R"(Exec="/tmp/a\\"b\\\\c/run" --login-item)"},
        {"/tmp/100%f/run", R"(Exec="/tmp/100%%f/run" --login-item)"},
        {"/tmp/x;rm -rf ~ &|<>*?#()'/run", R"(Exec="/tmp/x;rm -rf ~ &|<>*?#()'/run" --login-item)"},
        {"/tmp/日本語/run", R"(Exec="/tmp/日本語/run" --login-item)"},
    };
    // Checks each path in three ways: the exact line in the text, the state read back after
    // registering, and the arguments parsed from the line. The last two would catch a writer and a
    // reader that disagree.
    for (const auto& [path, line] : cases) {
        const std::string text = XdgAutostartService::entryText(path);
        EXPECT_NE(text.find(line + "\n"), std::string::npos) << text;
        XdgAutostartService program(directory, path);
        program.registerItem();
        EXPECT_EQ(program.state(), LoginItemState::enabled) << path;
        // Drops the five characters of "Exec=", as execArguments takes only the value.
        const auto value = line.substr(std::string("Exec=").size());
        EXPECT_EQ(XdgAutostartService::execArguments(value),
                  (std::vector<std::string>{path, "--login-item"}));
    }
}

// The refused paths are a relative one, one with a line break, an empty one, one with a tab (the
// escape is followed by "here") and one whose bytes are not valid UTF-8.
TEST_F(LoginItemTest, PathsAnExecLineCannotHoldAreRefused) {
    for (const std::string path :
         {"relative/run", "/tmp/line\nbreak", "", "/tmp/tab\there", "/tmp/\xff\xfe/run"}) {
        LoginItemController controller(std::make_shared<XdgAutostartService>(directory, path));
        EXPECT_THROW(controller.setEnabled(true), LoginItemError) << path;
    }
    // A refusal must also leave no entry behind.
    EXPECT_FALSE(fs::exists(service->entryPath()));
}

TEST_F(LoginItemTest, FailedRegistrationIsReportedWithItsMessage) {
    // This blocks creation of the folder even for root, which missing write permission would not.
    std::ofstream(directory).put('x'); // a file where the folder should be
    LoginItemController controller(service);
    try {
        controller.setEnabled(true);
        FAIL() << "no error";
    } catch (const LoginItemError& error) {
        EXPECT_EQ(error, LoginItemError::registration());
        EXPECT_STREQ(
            error.what(),
            "ログイン時起動を登録できませんでした。自動起動の設定を確認し、再試行してください。");
    }
    // The blocked folder reads as notFound, whereas a folder that does not exist yet reads as
    // notRegistered in the first test.
    EXPECT_EQ(controller.state(), LoginItemState::notFound);
}

// Root may delete any file, so a removal the desktop refuses is played by a service that fails.
TEST(LoginItemControllerTest, FailedRemovalIsReportedWithItsMessage) {
    struct Refusing : LoginItemService {
        LoginItemState state() const override { return LoginItemState::enabled; }
        void registerItem() override {}
        // A plain runtime_error, which the controller has to turn into its own removal error with
        // the message for the user.
        void unregisterItem() override { throw std::runtime_error("refused"); }
        void openSettings() override {}
    };
    LoginItemController controller(std::make_shared<Refusing>());
    try {
        controller.setEnabled(false);
        FAIL() << "no error";
    } catch (const LoginItemError& error) {
        EXPECT_EQ(error, LoginItemError::removal());
        EXPECT_STREQ(
            error.what(),
            "ログイン時起動を解除できませんでした。自動起動の設定を確認し、再試行してください。");
    }
}

// Inside an AppImage the running binary lies in a temporary mount that disappears on exit, so the
// image file named by APPIMAGE is the path to register.
TEST(XdgAutostartServiceTest, ExecutableIsTheAppImageWhenThereIsOne) {
    ::setenv("APPIMAGE", "/home/u/Apps/Korvane.AppImage", 1);
    EXPECT_EQ(XdgAutostartService::defaultExecutable(), "/home/u/Apps/Korvane.AppImage");
    ::setenv("APPIMAGE", "relative.AppImage", 1);
    // A relative value is ignored, and the path of the running binary is used instead.
    EXPECT_EQ(XdgAutostartService::defaultExecutable(),
              fs::read_symlink("/proc/self/exe").string());
    ::unsetenv("APPIMAGE");
}

TEST(XdgAutostartServiceTest, StartupSettingsOfKnownDesktopsWhenInstalled) {
    const auto installed = [](std::set<QString> names) {
        return [names](const QString& name) {
            return names.contains(name) ? "/usr/bin/" + name : QString();
        };
    };
    using Command = std::optional<std::vector<QString>>;
    EXPECT_EQ(XdgAutostartService::startupSettingsCommand("KDE", installed({"systemsettings"})),
              (Command{{"/usr/bin/systemsettings", "kcm_autostart"}}));
    // The desktop name may be a list separated by colons, and one known part is enough.
    EXPECT_EQ(XdgAutostartService::startupSettingsCommand("ubuntu:GNOME",
                                                          installed({"gnome-session-properties"})),
              (Command{{"/usr/bin/gnome-session-properties"}}));
    EXPECT_EQ(XdgAutostartService::startupSettingsCommand("XFCE", installed({})), std::nullopt);
    // An installed settings program does not count when the desktop is unnamed or unknown, as here
    // and in the next check.
    EXPECT_EQ(XdgAutostartService::startupSettingsCommand("", installed({"systemsettings"})),
              std::nullopt);
    EXPECT_EQ(
        XdgAutostartService::startupSettingsCommand("Hyprland", installed({"systemsettings"})),
        std::nullopt);
}

} // namespace
