#pragma once

#include "e2e/Desktop.h"
#include "support/TempDir.h"

#include <QDBusConnection>
#include <QStringList>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// One headless sway desktop for one test: sway as an unprivileged user (it refuses root), and as
// ourselves a session bus, optionally pipewire with the wlroots portal backend, and waybar as
// the tray host. Clients reach sway through an absolute WAYLAND_DISPLAY. Everything started here,
// and whatever the bus activated, is ended by the destructor: the test process adopts orphans.
class WaylandSession {
public:
    struct Options {
        bool portal = false;
        bool tray = false;
        std::string settings = R"({"languages":["en-US"],"copyFeedback":"none"})";
    };
    struct Rect {
        int x, y, width, height;
    };
    static constexpr int kWidth = 1280, kHeight = 800;

    explicit WaylandSession(Options options);
    ~WaylandSession();
    WaylandSession(const WaylandSession&) = delete;
    WaylandSession& operator=(const WaylandSession&) = delete;

    // The resident program under Qt's Wayland platform (or a second start).
    std::unique_ptr<Process> startProgram(std::vector<std::string> args = {});
    // A window showing `line` large, once sway has mapped it; where the text is on screen.
    Rect showText(const std::string& line);

    // Waits until a client of `name` runs below `parent`.
    std::optional<pid_t> waitForChild(pid_t parent, const std::string& name,
                                      std::chrono::milliseconds limit);
    // Waits until slurp's layer surface is mapped, so a drag reaches it.
    bool waitForSelectionLayer(std::chrono::milliseconds limit);
    void drag(int x0, int y0, int x1, int y1);
    void pressKey(const std::string& key);

    void setClipboard(const std::string& text);
    std::optional<std::string> clipboard();
    std::optional<std::string> waitForClipboard(const std::string& expected,
                                                std::chrono::milliseconds limit);

    // The session bus of this desktop, as the test's own client.
    QDBusConnection& bus() { return *bus_; }
    // Entries named Korvane-* in the program's temporary directory.
    std::vector<std::string> workspaces() const;
    const std::filesystem::path& root() const { return root_.path(); }

private:
    void startSway();
    void startBus();
    void waitForBusName(const QString& name);

    ChildReaper reaper_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
    TempDir root_;
    std::filesystem::path tmpdir_;
    std::unique_ptr<Process> sway_;
    std::unique_ptr<Process> dbus_;
    std::vector<std::unique_ptr<Process>> services_;
    std::vector<std::unique_ptr<Process>> windows_;
    std::unique_ptr<QDBusConnection> bus_;
    QString busName_;
};

// The program's StatusNotifierItem as the tray host sees it, and its exported menu.
class TrayItem {
public:
    // The item that `pid` registered with the watcher, once it has.
    static std::optional<TrayItem> waitFor(QDBusConnection& bus, pid_t pid,
                                           std::chrono::milliseconds limit);
    // The labels of the menu's entries, in order.
    QStringList labels() const;
    // Activates the entry labelled `label`, as a click in the tray host's menu does.
    bool click(const QString& label) const;

private:
    TrayItem(QDBusConnection& bus, QString service, QString menuPath)
        : bus_(&bus), service_(std::move(service)), menuPath_(std::move(menuPath)) {}
    std::optional<int> idOf(const QString& label) const;

    QDBusConnection* bus_;
    QString service_;
    QString menuPath_;
};

} // namespace e2e
