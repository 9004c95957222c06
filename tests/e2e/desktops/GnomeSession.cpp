#include "e2e/desktops/DesktopSession.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace e2e {

namespace {

const QString kShell = QStringLiteral("org.gnome.Shell");
const QString kRemoteDesktop = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
constexpr int kLeftButton = 0x110; // BTN_LEFT

bool logSays(const fs::path& log, const std::string& words) {
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.find(words) != std::string::npos)
            return true;
    return false;
}

QDBusMessage call(QDBusConnection& bus, const QString& service, const QString& path,
                  const QString& interface, const QString& method, const QVariantList& arguments) {
    auto message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    const QDBusMessage reply = bus.call(message, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        throw std::runtime_error(method.toStdString() + ": " + reply.errorMessage().toStdString());
    return reply;
}

} // namespace

GnomeSession::GnomeSession(const Options& options) : DesktopSession("GNOME", options) {
    startBuses();
    const fs::path log = root() / "gnome-shell.log";
    const std::vector<std::string> shell{"/usr/bin/gnome-shell",
                                         "--headless",
                                         "--wayland",
                                         "--no-x11",
                                         "--virtual-monitor",
                                         std::to_string(kWidth) + "x" + std::to_string(kHeight),
                                         "--wayland-display",
                                         "korvane-gnome"};
    // The shell forks to start the input method daemon and runs script code in the child before
    // exec; on a busy machine that child now and then deadlocks on a lock another thread held at
    // the fork, and the shell waits for it forever. A fresh shell gets past it.
    for (int attempt = 1;; ++attempt) {
        Process& process = startService(shell, "gnome-shell.log");
        std::optional<Clock::time_point> forkSeen;
        bool hung = false;
        // The shell says so once its startup is through; before that it may still open the
        // Overview.
        const bool started = waitFor(
            [&] {
                if (logSays(log, "GNOME Shell started"))
                    return true;
                if (childrenNamed(process.pid(), "gnome-shell").empty())
                    forkSeen.reset();
                else if (!forkSeen)
                    forkSeen = Clock::now();
                hung = forkSeen && Clock::now() - *forkSeen > 5s;
                return hung;
            },
            30s, 50ms);
        if (started && !hung)
            break;
        if (!hung || attempt == 3)
            throw notStarted("gnome-shell", "gnome-shell.log");
        std::printf("[ note     ] gnome-shell hung at startup (attempt %d); starting it again\n",
                    attempt);
        for (pid_t child : childrenNamed(process.pid(), "gnome-shell"))
            ::kill(child, SIGKILL);
        process.stop();
    }
    setVariable("WAYLAND_DISPLAY", "korvane-gnome");
    markStarted();

    // A hot corner under a drag that starts at the screen's edge would open the Overview.
    run({"/usr/bin/gsettings", "set", "org.gnome.desktop.interface", "enable-hot-corners", "false"},
        10s, true);
    // The portal asks the user before its first screenshot; answered as a user would.
    call(bus(), QStringLiteral("org.freedesktop.impl.portal.PermissionStore"),
         QStringLiteral("/org/freedesktop/impl/portal/PermissionStore"),
         QStringLiteral("org.freedesktop.impl.portal.PermissionStore"),
         QStringLiteral("SetPermission"),
         {QStringLiteral("screenshot"), true, QStringLiteral("screenshot"), QString(),
          QStringList{QStringLiteral("yes")}});
    startRemoteDesktop();
    leaveOverview();
}

GnomeSession::~GnomeSession() {
    if (!remoteDesktop_.isEmpty()) {
        try {
            call(bus(), kRemoteDesktop, remoteDesktop_,
                 QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session"), QStringLiteral("Stop"),
                 {});
        } catch (const std::exception&) {
            // The shell may be gone already; the session ends with it.
        }
    }
}

std::vector<std::string> GnomeSession::toolCommand(const fs::path& file) const {
    return {"/usr/bin/gnome-screenshot", "-a", "-f", file.string()};
}

void GnomeSession::startRemoteDesktop() {
    waitForBusName(kRemoteDesktop, 10s);
    const auto created =
        call(bus(), kRemoteDesktop, QStringLiteral("/org/gnome/Mutter/RemoteDesktop"),
             kRemoteDesktop, QStringLiteral("CreateSession"), {});
    remoteDesktop_ = created.arguments().value(0).value<QDBusObjectPath>().path();
    call(bus(), kRemoteDesktop, remoteDesktop_,
         QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session"), QStringLiteral("Start"), {});
    // The first key after Start can be lost.
    constexpr uint kShift = 0xffe1;
    notify("NotifyKeyboardKeysym", {kShift, true});
    notify("NotifyKeyboardKeysym", {kShift, false});
}

void GnomeSession::leaveOverview() {
    // A fresh shell starts in the Overview, where new windows get no keyboard focus and a
    // window-less wl-copy cannot own the selection.
    const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
    const bool left = waitFor(
        [&] {
            call(bus(), kShell, QStringLiteral("/org/gnome/Shell"), properties,
                 QStringLiteral("Set"),
                 {kShell, QStringLiteral("OverviewActive"),
                  QVariant::fromValue(QDBusVariant(false))});
            std::this_thread::sleep_for(200ms);
            const auto active =
                call(bus(), kShell, QStringLiteral("/org/gnome/Shell"), properties,
                     QStringLiteral("Get"), {kShell, QStringLiteral("OverviewActive")});
            return !active.arguments().value(0).value<QDBusVariant>().variant().toBool();
        },
        10s, 100ms);
    if (!left)
        throw std::runtime_error("the shell stays in the Overview");
}

void GnomeSession::notify(const char* method, const QVariantList& arguments) {
    call(bus(), kRemoteDesktop, remoteDesktop_,
         QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session"), QString::fromLatin1(method),
         arguments);
}

void GnomeSession::moveTo(int x, int y) {
    // Relative motion only (absolute needs a screen-cast stream): far to the top left clamps the
    // pointer to the corner, from where the way is known.
    notify("NotifyPointerMotionRelative", {-10000.0, -10000.0});
    notify("NotifyPointerMotionRelative", {double(x), double(y)});
}

void GnomeSession::drag(int x0, int y0, int x1, int y1) {
    moveTo(x0, y0);
    std::this_thread::sleep_for(100ms);
    notify("NotifyPointerButton", {kLeftButton, true});
    constexpr int kSteps = 8;
    for (int step = 0; step < kSteps; ++step) {
        std::this_thread::sleep_for(30ms);
        notify("NotifyPointerMotionRelative", {double(x1 - x0) / kSteps, double(y1 - y0) / kSteps});
    }
    std::this_thread::sleep_for(100ms);
    notify("NotifyPointerButton", {kLeftButton, false});
}

void GnomeSession::startKeyBindings() {
    startService({"/usr/libexec/gsd-media-keys"}, "gsd-media-keys.log");
    waitForBusName(QStringLiteral("org.gnome.SettingsDaemon.MediaKeys"), 20s);
}

void GnomeSession::pressDefaultShortcut() {
    // Shift_L, Alt_L, Super_L, t.
    const uint keysyms[] = {0xffe1, 0xffe9, 0xffeb, 0x74};
    for (uint keysym : keysyms) {
        notify("NotifyKeyboardKeysym", {keysym, true});
        std::this_thread::sleep_for(30ms);
    }
    std::this_thread::sleep_for(150ms);
    for (auto it = std::rbegin(keysyms); it != std::rend(keysyms); ++it)
        notify("NotifyKeyboardKeysym", {*it, false});
}

void GnomeSession::pressKey(Key key) {
    const uint keysym = key == Key::escape ? 0xff1b : 0xff0d;
    notify("NotifyKeyboardKeysym", {keysym, true});
    std::this_thread::sleep_for(50ms);
    notify("NotifyKeyboardKeysym", {keysym, false});
}

} // namespace e2e
