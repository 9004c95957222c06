#pragma once

#include "e2e/Desktop.h"
#include "support/TempDir.h"

#include <QDBusConnection>
#include <QString>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace e2e {

// One headless GNOME or KDE Plasma desktop for one test, run as the test's own user so that the
// program under test, the desktop's screenshot tool and the test share one session bus. Each
// session has its own buses (a private stand-in for the system bus too), runtime directory and
// throwaway XDG folders. Everything started here, and whatever the buses activated, is ended by
// the destructor: the test process adopts orphans.
class DesktopSession {
public:
    struct Options {
        bool tray = false;
        std::string settings = R"({"languages":["en-US"],"copyFeedback":"none"})";
    };
    struct Rect {
        int x, y, width, height;
    };
    enum class Key { escape, enter };
    static constexpr int kWidth = 1280, kHeight = 800;

    virtual ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // What the route on this desktop runs: "gnome-screenshot" or "spectacle".
    virtual std::string toolName() const = 0;
    // The tool's area selection, saving to `file`, as the program runs it.
    virtual std::vector<std::string> toolCommand(const std::filesystem::path& file) const = 0;

    // The resident program under Qt's Wayland platform (or a second start).
    std::unique_ptr<Process> startProgram(std::vector<std::string> args = {});

    // A full-screen window showing `line` large, once painted; where the text is on screen.
    Rect showText(const std::string& line);
    // Puts the pointer on the text window and waits until the window has kept it for a while.
    bool pointAtText(std::chrono::milliseconds limit);
    // Waits until something full-screen took the pointer from the text window (a selection
    // tool ready for the drag), or gave it back.
    bool waitUntilCovered(std::chrono::milliseconds limit);
    bool waitUntilUncovered(std::chrono::milliseconds limit) { return waitForState(false, limit); }
    // Presses Escape until the selection is gone, as a user does when the first press is lost.
    bool dismissSelection(std::chrono::milliseconds limit);

    virtual void moveTo(int x, int y) = 0;
    virtual void drag(int x0, int y0, int x1, int y1) = 0;
    virtual void pressKey(Key key) = 0;
    // Shift+Alt+Super+T, held for a moment as a person holds it.
    virtual void pressDefaultShortcut() = 0;
    // What a full session runs for key bindings that this one does not start by itself.
    virtual void startKeyBindings() {}
    // Selects `area` as a user does with this desktop's tool.
    virtual void select(const Rect& area);

    void setClipboard(const std::string& text);
    // What wl-paste returns; nothing when it fails, and pasteError() says why.
    std::optional<std::string> clipboard();
    const std::string& pasteError() const { return pasteError_; }
    std::optional<std::string> waitForClipboard(const std::string& expected,
                                                std::chrono::milliseconds limit);

    // Whether `pid` has registered a StatusNotifierItem with the watcher.
    bool waitForTrayItem(pid_t pid, std::chrono::milliseconds limit);
    bool hasBusName(const QString& name);

    QDBusConnection& bus() { return *bus_; }
    const std::filesystem::path& root() const { return root_.path(); }
    std::filesystem::path runtimeDir() const { return root_.path() / "rt"; }
    // Entries named Korvane-* in the program's temporary directory.
    std::vector<std::string> workspaces() const;
    // How long the desktop took to come up.
    std::chrono::milliseconds startTime() const { return startTime_; }

    // Live processes that run with `runtimeDir` as theirs: a session's leftovers once it ended.
    static std::vector<pid_t> processesOf(const std::filesystem::path& runtimeDir);

protected:
    DesktopSession(const std::string& desktop, const Options& options);
    void setVariable(const char* name, const std::optional<std::string>& value);
    // A service of the desktop, its output in a log file in the session's folder.
    Process& startService(const std::vector<std::string>& argv, const std::string& log);
    // The error for a service that did not come up, with the end of its log: the session's
    // folder is gone by the time anyone reads the message.
    std::runtime_error notStarted(const std::string& what, const std::string& log) const;
    void waitForBusName(const QString& name, std::chrono::milliseconds limit);
    void startBuses();
    void markStarted();

private:
    // Reads one report of the text window within `limit`; false when none came.
    bool readWindow(std::chrono::milliseconds limit);
    bool waitForState(bool covered, std::chrono::milliseconds limit);

    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
    TempDir root_;
    // After root_: what is left is ended before the folder it may still use is removed. Politely
    // first: the document portal's FUSE helper unmounts only when it may end by itself.
    ChildReaper reaper_{std::chrono::seconds(3)};
    std::filesystem::path tmpdir_;
    Clock::time_point started_ = Clock::now();
    std::chrono::milliseconds startTime_{0};
    std::vector<std::unique_ptr<Process>> services_;
    std::unique_ptr<Process> textWindow_;
    Rect text_{};
    bool covered_ = true; // until the text window says it has the pointer
    std::string pasteError_;
    std::unique_ptr<QDBusConnection> bus_;
    QString busName_;
};

// gnome-shell 43 headless on a virtual monitor. Input goes through Mutter's RemoteDesktop, whose
// session stays open throughout: it gives the seat the keyboard that a window-less wl-copy needs.
class GnomeSession : public DesktopSession {
public:
    explicit GnomeSession(const Options& options = {});
    ~GnomeSession() override;

    std::string toolName() const override { return "gnome-screenshot"; }
    std::vector<std::string> toolCommand(const std::filesystem::path& file) const override;
    void moveTo(int x, int y) override;
    void drag(int x0, int y0, int x1, int y1) override;
    void pressKey(Key key) override;
    void pressDefaultShortcut() override;
    // GNOME's settings daemon for key bindings (gsd-media-keys).
    void startKeyBindings() override;

private:
    void startRemoteDesktop();
    void leaveOverview();
    void notify(const char* method, const QVariantList& arguments);

    QString remoteDesktop_;
};

// kwin_wayland 5.27 on its virtual backend; input through KWin's fake-input protocol. With a
// tray, kded's StatusNotifierWatcher stands in for Plasma's panel: headless KWin runs none.
class KdeSession : public DesktopSession {
public:
    explicit KdeSession(const Options& options = {});
    ~KdeSession() override;

    std::string toolName() const override { return "spectacle"; }
    std::vector<std::string> toolCommand(const std::filesystem::path& file) const override;
    void moveTo(int x, int y) override;
    void drag(int x0, int y0, int x1, int y1) override;
    void pressKey(Key key) override;
    void pressDefaultShortcut() override;
    // spectacle keeps the rectangle up after the drag until the user confirms it.
    void select(const Rect& area) override;

private:
    void startFakeInput();
    void inject(const std::vector<std::string>& actions);

    std::unique_ptr<Process> fakeInput_;
    int actions_ = -1; // where fakeInput_ reads its actions
};

} // namespace e2e
