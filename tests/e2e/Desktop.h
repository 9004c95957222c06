#pragma once

#include "support/TempDir.h"
#include "support/TestSession.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>
#include <xcb/xcb.h>

namespace e2e {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Polls `condition` every `interval` until it holds or `limit` has passed; true when it held.
bool waitFor(const std::function<bool()>& condition, milliseconds limit,
             milliseconds interval = milliseconds(20));

// Reads until the text is `expected` or `limit` has passed; the last reading either way, so a
// failure shows what was there instead.
std::optional<std::string> readUntil(const std::function<std::optional<std::string>()>& read,
                                     const std::string& expected, milliseconds limit,
                                     milliseconds interval);

// True once a server listens on the Unix socket: the file appears at bind(), before listen().
bool acceptsConnections(const std::filesystem::path& socket);

// A child process started without a shell. The destructor ends it (SIGTERM, then SIGKILL) and
// reaps it, so a failing test leaves nothing running.
class Process {
public:
    struct Options {
        bool readOutput = false;          // standard output through a pipe, else inherited
        std::optional<std::string> input; // written to standard input, which is then closed
        bool discardErrors = false;       // standard error to /dev/null, else inherited
    };
    explicit Process(std::vector<std::string> argv) : Process(std::move(argv), Options{}) {}
    Process(std::vector<std::string> argv, Options options);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // The wait status once the process has ended within `limit`.
    std::optional<int> waitExit(milliseconds limit);
    // One line of standard output (without the line feed) within `limit`.
    std::optional<std::string> readLine(milliseconds limit);
    // Standard output to its end; nothing when it does not end within `limit`.
    std::optional<std::string> readAll(milliseconds limit);
    void signal(int number);
    // SIGTERM, SIGKILL after two seconds; returns the wait status.
    int stop();

private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::string buffered_;
    std::optional<int> status_;
};

// The installed program when the package check names it (KORVANE_BINARY_UNDER_TEST), else the
// build's own. A wrong name fails the test instead of quietly testing the build.
std::string programUnderTest();

struct RunResult {
    int status = -1; // wait status
    std::string output;
    bool ok() const;
};

// Runs a short command to its end, at most `limit`.
RunResult run(std::vector<std::string> argv, milliseconds limit = milliseconds(10000),
              bool discardErrors = false);

// Live children of `parent` whose command name is `name`, from /proc.
std::vector<pid_t> childrenNamed(pid_t parent, const std::string& name);
// Whether `pid` still runs (exists and is not a zombie).
bool alive(pid_t pid);
// Every process id in /proc.
std::vector<pid_t> allProcesses();

// Makes the test process the reaper of whatever its children leave behind, and on destruction
// ends and reaps every child still there: SIGTERM first when `grace` is set (for helpers that
// clean up after themselves, such as a FUSE mount's), then SIGKILL.
class ChildReaper {
public:
    explicit ChildReaper(milliseconds grace = milliseconds(0));
    ~ChildReaper();
    ChildReaper(const ChildReaper&) = delete;
    ChildReaper& operator=(const ChildReaper&) = delete;

private:
    milliseconds grace_;
};

// A display connection of the test's own, to look at windows and to notice grabs.
class XConnection {
public:
    explicit XConnection(const std::string& display);
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    xcb_window_t selectionOwner(const std::string& selection);
    // The first window of `pid` that another client has reparented below its own top-level: an
    // icon the tray host has embedded.
    std::optional<xcb_window_t> embeddedWindowOf(pid_t pid);
    // Mapped, with every ancestor mapped.
    bool viewable(xcb_window_t window);
    // Mapped and viewable top-level windows of `pid`.
    std::vector<xcb_window_t> viewableTopLevelsOf(pid_t pid);
    // The window's centre in root coordinates.
    std::pair<int, int> centreOf(xcb_window_t window);

    // Reports pointer grabs that take the pointer away from `window` while it rests there: the
    // selection tool grabs the pointer once it is ready for the drag.
    void watchForGrabs(xcb_window_t window);
    bool waitForGrab(xcb_window_t window, milliseconds limit);
    // Reports the next keyboard grab by any client, seen as the focus leaving for the grab.
    void watchForKeyboardGrab();
    bool waitForKeyboardGrab(milliseconds limit);

private:
    xcb_atom_t atom(const std::string& name);
    std::optional<uint32_t> pidOf(xcb_window_t window);
    std::vector<xcb_window_t> children(xcb_window_t window);
    // Reads the events that have arrived and waits up to `limit` for more, until `done`.
    bool pumpUntil(const std::function<bool()>& done, milliseconds limit);

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    std::vector<xcb_window_t> grabbedAway_; // seen, not yet waited for
    int keyboardGrabs_ = 0;                 // seen, not yet waited for
};

// One private desktop for one test: Xvfb, a session bus, a tray host, throwaway XDG and
// temporary directories, and the program under test. Everything started here is ended by the
// destructor, including what the program leaves behind: the test process adopts orphans.
class Desktop {
public:
    struct Options {
        std::string settings = R"({"languages":["en-US"],"copyFeedback":"none"})";
        bool tray = true;
    };
    Desktop() : Desktop(Options{}) {}
    explicit Desktop(Options options);
    ~Desktop();

    XConnection& x() { return *x_; }

    // Starts the resident program (or a second start, which ends by itself): the one named by
    // KORVANE_BINARY_UNDER_TEST when set, else the build's.
    std::unique_ptr<Process> startProgram(std::vector<std::string> args = {});
    // Shows `lines` in a window at the given place and waits until it is painted; returns the
    // window. Grabs are watched on the last window shown.
    xcb_window_t showText(int x, int y, int width, int height, int pixelSize,
                          const std::vector<std::string>& lines);
    // Waits until the tray host has embedded the program's icon and shows it.
    std::optional<xcb_window_t> waitForTrayIcon(pid_t program, milliseconds limit,
                                                milliseconds interval = milliseconds(20));

    // The program's running screenshot tool, once it is there.
    std::optional<pid_t> waitForSelectionTool(pid_t program, milliseconds limit);
    // Waits until the selection tool holds the pointer, which must rest on the text window.
    bool waitUntilSelecting(milliseconds limit) { return x_->waitForGrab(textWindow_, limit); }
    // Right-clicks the tray icon and waits until its menu is open and holds the keyboard.
    bool openTrayMenu(pid_t program, xcb_window_t icon);

    // Drags from one corner to the other in small steps: the selection tool samples the pointer
    // in a loop and misses instantaneous input.
    void drag(int x0, int y0, int x1, int y1);
    void moveTo(int x, int y);
    // Holds the key long enough for the selection tool's keyboard poll to see it.
    void pressKey(const std::string& key);

    // Puts `text` on the clipboard through xclip, which keeps it until another client takes the
    // clipboard.
    void setClipboard(const std::string& text);
    // Waits until another client has taken the clipboard from setClipboard's xclip; `meanwhile`
    // runs at every poll.
    bool waitUntilClipboardTaken(milliseconds limit, milliseconds interval = milliseconds(20),
                                 const std::function<void()>& meanwhile = {});
    std::optional<std::string> clipboard();
    // Waits until the clipboard holds `expected`; returns what it held last.
    std::optional<std::string> waitForClipboard(const std::string& expected, milliseconds limit);

    // Entries named Korvane-* in the test's temporary directory.
    std::vector<std::string> workspaces() const;

private:
    ChildReaper reaper_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
    TempDir root_;
    std::filesystem::path tmpdir_;
    std::unique_ptr<TestSession> session_;
    std::unique_ptr<XConnection> x_;
    std::unique_ptr<Process> tray_;
    std::vector<std::unique_ptr<Process>> windows_;
    xcb_window_t textWindow_ = 0;
    std::unique_ptr<Process> clipboardOwner_;
};

} // namespace e2e
