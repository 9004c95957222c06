#include "e2e/desktops/DesktopSession.h"

#include <QDBusMessage>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace e2e {

KdeSession::KdeSession(const Options& options) : DesktopSession("KDE", options) {
    setVariable("KDE_SESSION_VERSION", "5");
    setVariable("KDE_FULL_SESSION", "true");
    startBuses();
    // The installed kwin_wayland carries a file capability that a container's bounding set may
    // lack, and then does not start at all; a plain copy does. KWin knows itself by this name.
    const fs::path kwin = root() / "bin/kwin_wayland";
    fs::copy_file("/usr/bin/kwin_wayland", kwin);
    startService({"/usr/bin/env", "KWIN_WAYLAND_NO_PERMISSION_CHECKS=1", kwin.string(), "--virtual",
                  "--width", std::to_string(kWidth), "--height", std::to_string(kHeight),
                  "--socket", "korvane-kde", "--no-lockscreen"},
                 "kwin.log");
    if (!waitFor([&] { return acceptsConnections(runtimeDir() / "korvane-kde"); }, 20s, 50ms))
        throw notStarted("kwin_wayland", "kwin.log");
    waitForBusName(QStringLiteral("org.kde.KWin"), 20s);
    setVariable("WAYLAND_DISPLAY", "korvane-kde");
    markStarted();
    startFakeInput();

    if (options.tray) {
        startService({"/usr/bin/kded5"}, "kded5.log");
        waitForBusName(QStringLiteral("org.kde.kded5"), 20s);
        // Plasma asks kded for the watcher at login.
        auto load = QDBusMessage::createMethodCall(
            QStringLiteral("org.kde.kded5"), QStringLiteral("/kded"),
            QStringLiteral("org.kde.kded5"), QStringLiteral("loadModule"));
        load << QStringLiteral("statusnotifierwatcher");
        bus().call(load, QDBus::Block, 10000);
        waitForBusName(QStringLiteral("org.kde.StatusNotifierWatcher"), 10s);
    }
}

std::vector<std::string> KdeSession::toolCommand(const fs::path& file) const {
    return {"/usr/bin/spectacle", "-b", "-n", "-r", "-o", file.string()};
}

KdeSession::~KdeSession() {
    if (actions_ >= 0)
        ::close(actions_); // the client's end of input: it leaves
    fakeInput_.reset();
}

void KdeSession::startFakeInput() {
    const fs::path fifo = root() / "fake-input";
    if (::mkfifo(fifo.c_str(), 0600) != 0)
        throw std::runtime_error("cannot make " + fifo.string());
    Process::Options options;
    options.readOutput = true;
    fakeInput_ =
        std::make_unique<Process>(std::vector<std::string>{"/bin/sh", "-c", "exec \"$0\" <\"$1\"",
                                                           E2E_KWIN_FAKEINPUT, fifo.string()},
                                  options);
    actions_ = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (actions_ < 0 || fakeInput_->readLine(10s) != "ready")
        throw std::runtime_error("KWin's fake input is not available");
}

void KdeSession::inject(const std::vector<std::string>& actions) {
    std::string line;
    for (const auto& action : actions)
        line += action + " ";
    line.back() = '\n';
    if (::write(actions_, line.data(), line.size()) != static_cast<ssize_t>(line.size()) ||
        fakeInput_->readLine(15s) != "ok")
        throw std::runtime_error("KWin did not take the injected input: " + line);
}

void KdeSession::moveTo(int x, int y) {
    inject({"abs:" + std::to_string(x) + "," + std::to_string(y)});
}

void KdeSession::drag(int x0, int y0, int x1, int y1) {
    std::vector<std::string> actions{"abs:" + std::to_string(x0) + "," + std::to_string(y0),
                                     "sleep:0.1", "down:272"};
    constexpr int kSteps = 8;
    for (int step = 1; step <= kSteps; ++step) {
        actions.push_back("sleep:0.03");
        actions.push_back("abs:" + std::to_string(x0 + (x1 - x0) * step / kSteps) + "," +
                          std::to_string(y0 + (y1 - y0) * step / kSteps));
    }
    actions.insert(actions.end(), {"sleep:0.1", "up:272"});
    inject(actions);
}

void KdeSession::pressKey(Key key) {
    // Linux input event codes.
    inject({key == Key::escape ? "key:1" : "key:28"});
}

void KdeSession::pressDefaultShortcut() {
    // Linux input codes: left Shift, left Alt, left Meta, T.
    const int codes[] = {42, 56, 125, 20};
    std::vector<std::string> actions;
    for (int code : codes)
        actions.insert(actions.end(), {"press:" + std::to_string(code), "sleep:0.03"});
    actions.push_back("sleep:0.15");
    for (auto it = std::rbegin(codes); it != std::rend(codes); ++it)
        actions.push_back("release:" + std::to_string(*it));
    inject(actions);
}

void KdeSession::select(const Rect& area) {
    drag(area.x, area.y, area.x + area.width, area.y + area.height);
    std::this_thread::sleep_for(300ms);
    pressKey(Key::enter);
}

} // namespace e2e
