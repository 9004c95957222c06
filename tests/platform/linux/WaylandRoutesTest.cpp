// The Wayland routes that run tools, against scripted stand-ins: slurp and grim, the desktops' own
// screenshot programs, the portal's shared picture file, and wl-copy with its read-back; and which
// route a session gets, X11's included.
#include "FakeScenario.h"
#include "job/Cancellation.h"
#include "platform/linux/DesktopScreenshotCommand.h"
#include "platform/linux/MaimScreenshot.h"
#include "platform/linux/PortalImage.h"
#include "platform/linux/ScreenshotRoutes.h"
#include "platform/linux/ScreenshotToolRun.h"
#include "platform/linux/SlurpGrimScreenshot.h"
#include "platform/linux/WlCopyPasteboard.h"
#include "support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The wall clock, because PortalImage compares the request time with file times.
std::chrono::system_clock::time_point now() {
    return std::chrono::system_clock::now();
}

// Reads the bytes unchanged. A missing file gives an empty string, so tests that care about
// absence check for it separately.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SlurpGrimScreenshotTest, OnlyAWellFormedRegionReachesGrim) {
    struct Case {
        const char* slurp;
        bool selected;
        const char* grimArguments; // nullptr: grim never ran
    };
    // A negative offset is valid, as a monitor may lie above or left of the origin. The third row
    // starts with a good region but has trailing text, which must not turn into further grim
    // arguments. The last row exits with 0 yet prints nothing, which is no selection either.
    const Case cases[] = {
        {"out 10,-20 300x40\nexit 0", true, R"(["-g","10,-20 300x40","IMAGE"])"},
        {"err selection cancelled\nexit 1", false, nullptr},
        {"out 10,20 300x40 -o /etc/passwd\nexit 0", false, nullptr},
        {"exit 0", false, nullptr},
    };
    for (const auto& c : cases) {
        TempDir root;
        const auto calls = root.path() / "grim-calls";
        const auto slurp = writeFakeCLI(root.path() / "slurp", c.slurp);
        // The fake records its arguments and writes a picture to the third one, which is the image
        // path after "-g" and the region.
        const auto grim = writeFakeCLI(root.path() / "grim",
                                       "save-args " + calls.string() + "\nwrite {{arg:3}} png\n");
        SlurpGrimScreenshot tool(slurp.string(), grim.string());
        const ScreenshotTool::Request request{root.path() / "selection.png", root.path(),
                                              std::make_shared<Cancellation>(), 10};
        EXPECT_EQ(tool.select(request), c.selected) << c.slurp;
        if (c.grimArguments) {
            std::string expected = c.grimArguments;
            // The image path differs in each temporary folder, so the table holds the five-letter
            // placeholder IMAGE and the real path is put in here.
            expected.replace(expected.find("IMAGE"), 5, request.image.string());
            EXPECT_EQ(contents(calls), expected + "\n") << c.slurp;
        } else {
            // The fake creates this file whenever it runs, so its absence proves that grim was
            // never started.
            EXPECT_FALSE(fs::exists(calls)) << c.slurp;
        }
    }
}

TEST(DesktopScreenshotCommandTest, TheImageIsTheLastArgumentAndOnlyStatusZeroReportsIt) {
    struct Case {
        const char* name;
        // Holds the static factory of the tool under test, so one loop can cover both programs
        // although their arguments differ.
        std::function<DesktopScreenshotCommand(std::string)> make;
        const char* arguments;
        const char* script;
        bool selected;
    };
    // The script writes to the argument where each tool expects its image: the third for
    // gnome-screenshot, the fifth for spectacle. The spectacle row ending in exit 2 has written a
    // picture all the same, so the exit status decides and not the file's existence.
    const Case cases[] = {
        {"gnome-screenshot", DesktopScreenshotCommand::gnomeScreenshot, R"(["-a","-f","IMAGE"])",
         "write {{arg:3}} png\nexit 0", true},
        {"gnome-screenshot", DesktopScreenshotCommand::gnomeScreenshot, R"(["-a","-f","IMAGE"])",
         "exit 1", false},
        {"spectacle", DesktopScreenshotCommand::spectacle, R"(["-b","-n","-r","-o","IMAGE"])",
         "write {{arg:5}} png\nexit 0", true},
        {"spectacle", DesktopScreenshotCommand::spectacle, R"(["-b","-n","-r","-o","IMAGE"])",
         "write {{arg:5}} png\nexit 2", false},
        // A helper that keeps the tool's output open neither holds the selection nor drops it.
        {"spectacle", DesktopScreenshotCommand::spectacle, R"(["-b","-n","-r","-o","IMAGE"])",
         "write {{arg:5}} png\ngrandchild 60000\nexit 0", true},
    };
    for (const auto& c : cases) {
        TempDir root;
        const auto calls = root.path() / "calls";
        auto tool = c.make(
            writeFakeCLI(root.path() / c.name, "save-args " + calls.string() + "\n" + c.script)
                .string());
        EXPECT_TRUE(tool.isInstalled());
        const ScreenshotTool::Request request{root.path() / "selection.png", root.path(),
                                              std::make_shared<Cancellation>(), 10};
        EXPECT_EQ(tool.select(request), c.selected) << c.name << ": " << c.script;
        std::string expected = c.arguments;
        expected.replace(expected.find("IMAGE"), 5, request.image.string());
        EXPECT_EQ(contents(calls), expected + "\n") << c.name;
    }
    // The loop's fakes exist and are executable; a path with nothing behind it must give the
    // opposite answer.
    EXPECT_FALSE(DesktopScreenshotCommand::spectacle("/nonexistent/spectacle").isInstalled());
}

// maim selects with no click tolerance, so that a click is not the window under the pointer;
// the pixel it then writes is no selection either.
TEST(MaimScreenshotTest, AClickWithoutADragIsACancel) {
    // A PNG signature and header of the given size, as maim writes it.
    auto png = [](const char* width, const char* height) {
        // The literals are raw, so the backslash escapes reach the fake's script as text and are
        // turned into bytes there. Width and height are four bytes each, highest byte first: 00 00
        // 01 2c is 300.
        return std::string(R"(\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR)") + width + height +
               R"(\x08\x02\x00\x00\x00.)";
    };
    // The pictures measure 300x40, 1x1 and 300x2. The last shows that one tiny side is enough to
    // make it a cancel, however long the other side is.
    struct Case {
        const char* what;
        std::string image;
        bool selected;
    } cases[] = {
        {"a drag", png(R"(\x00\x00\x01\x2c)", R"(\x00\x00\x00\x28)"), true},
        {"a click", png(R"(\x00\x00\x00\x01)", R"(\x00\x00\x00\x01)"), false},
        {"a stroke", png(R"(\x00\x00\x01\x2c)", R"(\x00\x00\x00\x02)"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir root;
        const auto calls = root.path() / "calls";
        // The image path is maim's eleventh argument: eight for the selection options and their
        // values, then "-f", "png" and the path.
        MaimScreenshot tool(writeFakeCLI(root.path() / "maim", "save-args " + calls.string() +
                                                                   "\nwrite {{arg:11}} " + c.image +
                                                                   "\nexit 0")
                                .string());
        const ScreenshotTool::Request request{root.path() / "selection.png", root.path(),
                                              std::make_shared<Cancellation>(), 10};
        EXPECT_EQ(tool.select(request), c.selected);
        // The fake writes the picture in all three cases, so a cancelled selection has to remove
        // it again and leave nothing for a later step to pick up.
        EXPECT_EQ(fs::exists(request.image), c.selected);
        EXPECT_EQ(contents(calls), R"(["-s","-t","0","-u","-b","3","-c","0.21,0.52,0.89,1","-f",)"
                                   R"("png",")" +
                                       request.image.string() + "\"]\n");
    }
}

// A screenshot tool runs in the desktop session: its HOME is the session's, not the password
// database's.
TEST(ScreenshotToolRunTest, ToolsGetTheSessionsHome) {
    TempDir root;
    const auto tool = root.path() / "tool";
    std::ofstream(tool) << "#!/bin/sh\necho \"$HOME\"\n";
    fs::permissions(tool, fs::perms::owner_all);
    const char* old = ::getenv("HOME");
    // Copied at once, because setenv may invalidate the pointer that getenv returned. After that
    // the pointer serves only to tell whether HOME was set.
    const std::string saved = old ? old : "";
    ::setenv("HOME", root.path().c_str(), 1);
    const ScreenshotTool::Request request{root.path() / "selection.png", root.path(),
                                          std::make_shared<Cancellation>(), 10};
    // HOME must be changed before this call, as the tool prints the value it inherits. Restoring
    // it comes before the checks, so a failed expectation does not affect later tests.
    const auto outcome = ScreenshotToolRun::run(tool.string(), {}, request, 10);
    if (old)
        ::setenv("HOME", saved.c_str(), 1);
    EXPECT_EQ(outcome.status, 0);
    // The first line is expected without its newline.
    EXPECT_EQ(outcome.firstLine, root.path().string());
}

// A session as the routes see it: its facts, and which programs are installed.
struct ScriptedFacts : SessionFacts {
    // By default a Wayland session with no known desktop, no portal and nothing installed; each
    // row switches on what it needs.
    bool isWayland = true, wlroots = false, gnome = false, kde = false, portal = false;
    std::set<std::string> installed;
    bool wayland() override { return isWayland; }
    bool wlrootsProtocols() override { return wlroots; }
    bool gnomeShell() override { return gnome; }
    bool kwin() override { return kde; }
    bool screenshotPortal() override { return portal; }
    // Looks the path up in the set and never on disk, so the result does not depend on what the
    // test machine has installed.
    bool executable(const std::string& path) override { return installed.contains(path); }
};

TEST(ScreenshotRoutesTest, TheFirstCompatibleInstalledRouteIsTakenElseWhatToInstall) {
    // The same default paths go into the facts and into the routes below. If they differed, a
    // program listed as installed would not be found.
    const ScreenshotToolPaths tools;
    const std::set<std::string> maim{tools.maim}, wlroots{tools.slurp, tools.grim},
        gnomeScreenshot{tools.gnomeScreenshot}, spectacle{tools.spectacle};
    struct Case {
        const char* session;
        ScriptedFacts facts;
        const char* route;     // nullptr: none
        const char* hintNames; // nullptr: no hint
        const char* missing;   // what the message names when no route is installed
    };
    // The flags are positional: wayland, wlroots, gnome, kde, portal. Swapping two of them still
    // compiles, so a new row needs care.
    const auto session = [](bool wayland, bool wlroots, bool gnome, bool kde, bool portal,
                            std::set<std::string> installed) {
        ScriptedFacts f;
        f.isWayland = wayland, f.wlroots = wlroots, f.gnome = gnome, f.kde = kde, f.portal = portal;
        f.installed = std::move(installed);
        return f;
    };
    // The portal is a fallback for Wayland only: X11 without maim gets no route although its
    // portal flag is set. On Wayland a desktop's own tool comes before the portal, as the sway,
    // GNOME and KDE rows show, each with and without its programs.
    const Case cases[] = {
        {"X11", session(false, false, false, false, false, maim), "maim", nullptr, "maim"},
        {"X11 without maim", session(false, false, false, false, true, {}), nullptr, nullptr,
         "maim"},
        {"sway", session(true, true, false, false, true, wlroots), "slurp+grim", nullptr,
         "grimとslurp"},
        {"sway without grim", session(true, true, false, false, true, {}), "portal", nullptr,
         "grimとslurp"},
        {"GNOME", session(true, false, true, false, true, gnomeScreenshot), "gnome-screenshot",
         nullptr, "gnome-screenshot"},
        {"GNOME without gnome-screenshot", session(true, false, true, false, true, {}), "portal",
         "gnome-screenshot", "gnome-screenshot"},
        {"GNOME without anything", session(true, false, true, false, false, {}), nullptr, nullptr,
         "gnome-screenshot"},
        {"KDE", session(true, false, false, true, true, spectacle), "spectacle", "Enter",
         "kde-spectacle"},
        {"KDE without spectacle", session(true, false, false, true, true, {}), "portal", "画面全体",
         "kde-spectacle"},
        // spectacle installed on GNOME is no KDE route: KWin's screenshot interface is missing.
        {"GNOME with spectacle", session(true, false, true, false, true, spectacle), "portal",
         "gnome-screenshot", "gnome-screenshot"},
        // maim on Wayland would record only Xwayland's black screen.
        {"another desktop", session(true, false, false, false, true, maim), "portal", nullptr,
         "kde-spectacle"},
        {"nothing", session(true, false, false, false, false, {}), nullptr, nullptr, "grimとslurp"},
    };
    const LinuxScreenshotRoutes routes(tools);
    // Taken by value, because the second half of the loop strips the facts of this row.
    for (auto c : cases) {
        const auto choice = chooseRoute(routes.routes(), c.facts);
        EXPECT_EQ(choice.route ? choice.route->name : "none",
                  std::string(c.route ? c.route : "none"))
            << c.session;
        // The hint is an optional callable, so both the route and its hint are tested before the
        // call; without either the hint counts as empty.
        const auto hint = choice.route && choice.route->selectionHint
                              ? choice.route->selectionHint(c.facts)
                              : std::string();
        if (c.hintNames)
            EXPECT_NE(hint.find(c.hintNames), std::string::npos) << c.session << ": " << hint;
        else
            EXPECT_EQ(hint, "") << c.session;
        // Instructions are checked here only when nothing was chosen. Rows with a route use their
        // missing name in the stripped check further down.
        if (!choice.route) {
            EXPECT_NE(choice.installInstructions.find(c.missing), std::string::npos)
                << c.session << ": " << choice.installInstructions;
        }
        // With nothing installed and no portal, the message names what this desktop needs.
        c.facts.installed.clear();
        // The desktop flags stay, so the message still has to fit the session. The rows "another
        // desktop" and "nothing" end up with identical facts but look for different names, so that
        // one message must contain both kde-spectacle and grimとslurp.
        c.facts.portal = false;
        const auto bare = chooseRoute(routes.routes(), c.facts);
        EXPECT_EQ(bare.route, nullptr) << c.session;
        EXPECT_NE(bare.installInstructions.find(c.missing), std::string::npos)
            << c.session << ": " << bare.installInstructions;
    }
}

TEST(PortalImageTest, TakesOnlyARegularFileOfOurOwnAndCopiesIt) {
    TempDir root;
    const auto destination = root.path() / "selection.png";
    const auto plain = [&](const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    };

    plain(root.path() / "shot.png", "\x89PNG picture");
    // The limit of 1024 bytes is well above this picture and is what the 2048-byte file below
    // exceeds.
    PortalImage::take(root.path() / "shot.png", destination, 1024, now());
    EXPECT_EQ(contents(destination), "\x89PNG picture");
    struct stat st {};
    ASSERT_EQ(::stat(destination.c_str(), &st), 0);
    // The copy is private to its owner whatever mode the source has; the plain stream above
    // creates the source with the default mode.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(contents(root.path() / "shot.png"), "\x89PNG picture"); // not the portal's folder

    // Whatever else someone left at the shared path is refused, unread and where it was.
    const std::function<fs::path()> hostile[] = {
        [&] {
            // The target would be acceptable by itself, so only the link in front of it can cause
            // the refusal.
            plain(root.path() / "secret", "not a screenshot");
            fs::create_symlink(root.path() / "secret", root.path() / "link.png");
            return root.path() / "link.png";
        },
        [&] {
            ::mkfifo((root.path() / "fifo.png").c_str(), 0600);
            // A plain open for reading would block on a pipe that has no writer, so a careless
            // implementation hangs here instead of failing.
            return root.path() / "fifo.png";
        },
        [&] {
            plain(root.path() / "big.png", std::string(2048, 'x'));
            return root.path() / "big.png";
        },
        [&] {
            // A regular file of our own and small enough, but with a link count of two.
            plain(root.path() / "linked.png", "two names");
            fs::create_hard_link(root.path() / "linked.png", root.path() / "other-name");
            return root.path() / "linked.png";
        },
        [&] { return root.path() / "missing.png"; },
    };
    for (const auto& make : hostile) {
        // Clears the copy left by the successful take or an earlier round, so that the check for
        // its absence below means something.
        fs::remove(destination);
        const auto source = make();
        EXPECT_THROW(PortalImage::take(source, destination, 1024, now()), std::system_error)
            << source;
        EXPECT_FALSE(fs::exists(destination)) << source;
        // symlink_status looks at the link itself and not at its target, so a removed link would
        // be noticed. Only the missing file was never there.
        EXPECT_EQ(fs::exists(fs::symlink_status(source)), source.filename() != "missing.png")
            << source;
    }
    // Only root can give a file away, so the foreign owner is tested just when the tests run as
    // root.
    if (::geteuid() == 0) {
        fs::remove(destination);
        plain(root.path() / "theirs.png", "another user's");
        ASSERT_EQ(::chown((root.path() / "theirs.png").c_str(), 65534, 65534), 0);
        EXPECT_THROW(PortalImage::take(root.path() / "theirs.png", destination, 1024, now()),
                     std::system_error);
        EXPECT_FALSE(fs::exists(destination));
    }
}

// The portal's URI can name any file of the user's: only a PNG that the portal has just left
// straight in its own folder goes after the copy; every other file stays where it was.
TEST(PortalImageTest, RemovesOnlyAFreshPictureInThePortalsFolder) {
    // Carries the complete eight-byte PNG signature, since removal depends on the file being a
    // PNG.
    const std::string png = "\x89PNG\r\n\x1a\npicture";
    TempDir root;
    const fs::path folder = PortalImage::kPortalFolder;
    // The files land in the portal's real folder, which other runs may share; the process id keeps
    // their names apart.
    const std::string unique = "korvane-portal-test-" + std::to_string(::getpid());
    const fs::path link = folder / (unique + "-link");
    // A path through this link begins with the portal's folder although the file lies in the
    // temporary one.
    fs::create_directory_symlink(root.path(), link);
    struct Case {
        const char* name;
        // Where the file really is. It differs from the named path in the rows that reach it
        // through the link or through "..".
        fs::path file;
        fs::path named; // the path the portal's URI gives
        std::string bytes;
        // Subtracted from the current time: 1s puts the request just before the file is written,
        // so the file is fresh, while -10s puts it ten seconds ahead, so the file is older than
        // the request.
        std::chrono::seconds requestedAgo;
        bool removed;
    };
    // Only the first row meets every condition for removal. In the ".." row the path starts with
    // the portal's folder as text but climbs out of it, so comparing prefixes would not be enough.
    const Case cases[] = {
        {"the portal's picture", folder / (unique + ".png"), folder / (unique + ".png"), png, 1s,
         true},
        {"made before the request", folder / (unique + ".png"), folder / (unique + ".png"), png,
         -10s, false},
        {"a text file", folder / (unique + ".txt"), folder / (unique + ".txt"), "my notes", 1s,
         false},
        {"in another folder", root.path() / "shot.png", root.path() / "shot.png", png, 1s, false},
        {"through a linked folder", root.path() / "shot.png", link / "shot.png", png, 1s, false},
        {"with ..", root.path() / "shot.png",
         folder / ".." / fs::relative(root.path(), "/") / "shot.png", png, 1s, false},
    };
    for (const auto& c : cases) {
        std::ofstream(c.file, std::ios::binary) << c.bytes;
        const auto destination = root.path() / "selection.png";
        // Nothing is thrown in any row: the picture is copied each time, and only the fate of the
        // source differs.
        PortalImage::take(c.named, destination, 1024, now() - c.requestedAgo);
        EXPECT_EQ(contents(destination), c.bytes) << c.name;
        EXPECT_EQ(!fs::exists(c.file), c.removed) << c.name;
        // Removes what take left in place, so that the next row using the same name writes a new
        // file. Removing one that is already gone is no error.
        fs::remove(c.file);
        fs::remove(destination);
    }
    // Deletes the link itself and leaves the temporary folder behind it to its owner.
    fs::remove(link);
}

// A clipboard in a file, served by a fake wl-copy and wl-paste. Each call takes the next step of
// its plan (one per line; an empty plan means success): wl-copy "refuse" (the compositor ignores
// the selection, wl-copy still exits 0) or "fail"; wl-paste "refuse", or "other TEXT" (another
// client copies TEXT while this read is refused).
struct FakeClipboard {
    explicit FakeClipboard(const fs::path& folder) : folder(folder) {
        // Each call first logs its arguments as one line of "writes", even if it then fails or is
        // refused. Both of those steps still drain the input, so the writer does not meet a broken
        // pipe.
        script("wl-copy", "printf '%s\\n' \"$*\" >> \"$d/writes\"\n"
                          "case \"$step\" in\n"
                          "  fail) cat > /dev/null; exit 1;;\n"
                          "  refuse) cat > /dev/null;;\n"
                          "  *) if [ \"$1\" = --clear ]; then rm -f \"$d/clipboard\";\n"
                          "     else cat > \"$d/clipboard\"; fi;;\n"
                          "esac\n");
        // A step that matches no pattern, such as "read", is simply used up by a normal read. With
        // no clipboard file the fake fails, as it does for a refusal.
        script("wl-paste", "case \"$step\" in\n"
                           "  refuse) echo 'No selection' >&2; exit 1;;\n"
                           "  other\\ *) printf '%s' \"${step#other }\" > \"$d/clipboard\"\n"
                           "           echo 'No selection' >&2; exit 1;;\n"
                           "esac\n"
                           "[ -e \"$d/clipboard\" ] || { echo 'No selection' >&2; exit 1; }\n"
                           "cat \"$d/clipboard\"\n");
    }
    void script(const std::string& name, const std::string& body) const {
        const auto path = folder / name;
        // The common start of both scripts takes the first line of the plan and deletes it, so the
        // next call sees the next step. A missing or used-up plan gives an empty step, which means
        // success.
        std::ofstream(path) << "#!/bin/sh\nd=$(dirname \"$0\")\nplan=\"$0.plan\"\n"
                               "step=$(head -n 1 \"$plan\" 2>/dev/null); sed -i 1d \"$plan\" "
                               "2>/dev/null\n"
                            << body;
        fs::permissions(path, fs::perms::owner_all);
    }
    void plan(const std::string& name, const std::string& steps) const {
        std::ofstream(folder / (name + ".plan")) << steps;
    }
    WlCopyPasteboard::Tools tools() const {
        return {(folder / "wl-copy").string(), (folder / "wl-paste").string()};
    }
    std::optional<std::string> holds() const {
        // No file means a cleared clipboard, which is kept apart from one that holds empty text.
        if (!fs::exists(folder / "clipboard"))
            return std::nullopt;
        return contents(folder / "clipboard");
    }
    fs::path folder;
};

// A copy counts once it reads back; a refused one is made again; one that never lands leaves the
// clipboard cleared. What another client copies after the write is never overwritten.
TEST(WlCopyPasteboardTest, ACopyCountsWhenItReadsBackAndNeverOverwritesANewerOne) {
    const std::string text = "請求書 No.42\nTotal";
    const std::string write = R"(--type text/plain;charset=utf-8)"
                              "\n";
    struct Case {
        const char* name;
        std::optional<std::string> before;
        std::string copyPlan;
        std::string pastePlan; // the first read is of what the clipboard held before
        bool done;
        // One line per wl-copy call in order, so it gives the number of attempts as well as a
        // final clear.
        std::string writes;
        std::optional<std::string> after;
    };
    // In "refused once" the first write is dropped, the read-back still finds "older", and a
    // second write lands: two lines. In "newer copy" the write lands, the next read is refused
    // while "newer" arrives, and the copy counts as done without another write. In "always
    // refused" both writes are dropped, and the third call, "--clear", finds its plan empty and
    // works.
    const Case cases[] = {
        {"lands", "older", "", "", true, write, text},
        {"refused once", "older", "refuse\n", "", true, write + write, text},
        {"refused once, empty before", std::nullopt, "refuse\n", "", true, write + write, text},
        {"read-back refused once", "older", "", "read\nrefuse\n", true, write, text},
        {"newer copy during the read-back", "older", "", "read\nother newer\n", true, write,
         "newer"},
        {"always refused", "older", "refuse\nrefuse\n", "", false, write + write + "--clear\n",
         std::nullopt},
        {"wl-copy fails", "older", "fail\nfail\n", "", false, write + write + "--clear\n",
         std::nullopt},
        {"never readable", "older", "", "refuse\nrefuse\nrefuse\nrefuse\n", false,
         write + write + "--clear\n", std::nullopt},
    };
    for (const auto& c : cases) {
        TempDir root;
        FakeClipboard clipboard(root.path());
        if (c.before)
            std::ofstream(root.path() / "clipboard") << *c.before;
        clipboard.plan("wl-copy", c.copyPlan);
        clipboard.plan("wl-paste", c.pastePlan);
        {
            // The inner scope destroys the pasteboard before the files are checked, so anything
            // run at its end is in the log as well.
            WlCopyPasteboard pasteboard(clipboard.tools(), WlCopyPasteboard::kTimeLimit, 2,
                                        std::chrono::milliseconds(1));
            // No expected log begins with "--clear", so this call may not run wl-copy by itself
            // here; the older text stays until the copy replaces it.
            pasteboard.clearContents();
            EXPECT_EQ(pasteboard.setString(text), c.done) << c.name;
        }
        EXPECT_EQ(contents(root.path() / "writes"), c.writes) << c.name;
        EXPECT_EQ(clipboard.holds(), c.after) << c.name;
    }
}

TEST(WlCopyPasteboardTest, WithoutTheToolsTheMessageNamesThePackage) {
    TempDir root;
    // Only wl-copy is absent. With wl-paste in place, the exception must come from the missing
    // copying program.
    const auto paste = writeFakeCLI(root.path() / "wl-paste", "exit 0");
    WlCopyPasteboard pasteboard({(root.path() / "wl-copy").string(), paste.string()});
    try {
        pasteboard.setString("text");
        // Reached only when nothing was thrown, whichever value setString returned. An exception
        // of another type is not caught here and fails the test too.
        ADD_FAILURE() << "a copy without wl-copy claimed success or failed silently";
    } catch (const MissingClipboardTool& error) {
        EXPECT_NE(std::string(error.what()).find("wl-clipboard"), std::string::npos);
    }
}

} // namespace
