/*
 * Sets up a throwaway Wayland desktop for one test and drives it: private folders, environment
 * variables, two D-Bus daemons, logged services and a full-screen text window. The variables are
 * changed in the test process itself, so children started later inherit them, and the destructor
 * puts the old values back. The constructor only prepares folders and variables; startBuses must
 * run before anything that uses `bus_`, and markStarted once the compositor can be named. showText
 * must come before the pointer waits, because they follow the "enter" and "leave" lines its window
 * prints and keep the last one in `covered_`.
 */
#include "e2e/desktops/DesktopSession.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace e2e {

namespace {

Process::Options quiet(bool readOutput = false) {
    Process::Options options;
    options.readOutput = readOutput;
    options.discardErrors = true;
    return options;
}

} // namespace

DesktopSession::DesktopSession(const std::string& desktop, const Options& options) {
    const fs::path base = root_.path();
    for (const char* folder : {"home", "tmp", "config/korvane", "data", "cache", "rt", "bin"})
        fs::create_directories(base / folder);
    fs::permissions(base / "rt", fs::perms::owner_all);
    tmpdir_ = base / "tmp";
    // The temporary stream closes at the end of this statement, so the settings are complete on
    // disk before a program can be started.
    std::ofstream(base / "config/korvane/OCRSettings.v1") << options.settings;

    setVariable("DISPLAY", std::nullopt); // nothing may fall back to X11
    setVariable("HOME", (base / "home").string());
    setVariable("TMPDIR", tmpdir_.string());
    setVariable("XDG_CONFIG_HOME", (base / "config").string());
    setVariable("XDG_DATA_HOME", (base / "data").string());
    setVariable("XDG_CACHE_HOME", (base / "cache").string());
    setVariable("XDG_RUNTIME_DIR", runtimeDir().string());
    setVariable("XDG_CURRENT_DESKTOP", desktop);
    setVariable("XDG_SESSION_TYPE", "wayland");
    setVariable("QT_QPA_PLATFORM", "wayland");
    setVariable("NO_AT_BRIDGE", "1");
}

// Also runs when a derived constructor throws, since the base is complete by then. Dropping `bus_`
// releases only a handle; disconnectFromBus removes the named connection, and both happen before
// the daemons go. Services end in reverse order of their start, so a later one does not lose an
// earlier one it relies on.
DesktopSession::~DesktopSession() {
    bus_.reset();
    QDBusConnection::disconnectFromBus(busName_);
    textWindow_.reset();
    for (auto service = services_.rbegin(); service != services_.rend(); ++service)
        service->reset();
    // The document portal mounts itself there; a mount left behind would keep the folder. A mount
    // whose helper has already gone cannot even be looked at (ECONNABORTED): unmounted all the
    // same.
    std::error_code unseen;
    // A failed look gives file_type::none rather than not_found, so a dead mount still reaches
    // fusermount3. With -z it is detached even while in use.
    if (fs::symlink_status(runtimeDir() / "doc", unseen).type() != fs::file_type::not_found)
        run({"/usr/bin/fusermount3", "-u", "-z", (runtimeDir() / "doc").string()}, 5s, true);
    for (const auto& [name, value] : saved_) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

// Remembers a variable's value only at its first change: one that was "a" and is set to "b" and
// then "c" goes back to "a". An empty optional means unset, both in `value` and in `saved_`.
void DesktopSession::setVariable(const char* name, const std::optional<std::string>& value) {
    bool known = false;
    for (const auto& entry : saved_)
        known = known || entry.first == name;
    if (!known) {
        // Copied before the change below, because setenv may invalidate the pointer getenv
        // returned.
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

// Returns without waiting for the service to be ready. The reference stays valid as `services_`
// grows, since the vector holds pointers.
Process& DesktopSession::startService(const std::vector<std::string>& argv,
                                      const std::string& log) {
    // The log path arrives as $0 and the command as "$@", so neither needs quoting. exec replaces
    // the shell, which makes the Process's pid that of the service, and appending lets both buses
    // write to one log.
    std::vector<std::string> shell{"/bin/sh", "-c", "exec \"$@\" >>\"$0\" 2>&1",
                                   (root() / log).string()};
    shell.insert(shell.end(), argv.begin(), argv.end());
    services_.push_back(std::make_unique<Process>(shell, quiet()));
    return *services_.back();
}

std::runtime_error DesktopSession::notStarted(const std::string& what,
                                              const std::string& log) const {
    std::ifstream in(root() / log);
    std::deque<std::string> tail;
    for (std::string line; std::getline(in, line);) {
        tail.push_back(std::move(line));
        if (tail.size() > 20)
            tail.pop_front();
    }
    std::string message = what + " did not start; the end of " + log + ":";
    for (const auto& line : tail)
        message += "\n  " + line;
    return std::runtime_error(message);
}

void DesktopSession::startBuses() {
    const fs::path session = runtimeDir() / "bus", system = runtimeDir() / "system_bus_socket";
    // The desktop's services look for a system bus; a private one answers in its place.
    for (const auto& socket : {session, system})
        startService({"/usr/bin/dbus-daemon", "--session", "--address=unix:path=" + socket.string(),
                      "--nofork", "--nopidfile"},
                     "dbus.log");
    // The daemons start in the background, so their addresses are published only once both sockets
    // accept connections.
    if (!waitFor([&] { return acceptsConnections(session) && acceptsConnections(system); }, 10s))
        throw std::runtime_error("the buses did not start");
    setVariable("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + session.string());
    setVariable("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + system.string());
    // Qt keeps connections by name for the whole process. A new number each time (desktop-e2e-1,
    // then desktop-e2e-2) keeps a later session from being handed an earlier one's connection.
    static int sessions = 0;
    busName_ = QStringLiteral("desktop-e2e-%1").arg(++sessions);
    bus_ = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
        QString::fromLocal8Bit(std::getenv("DBUS_SESSION_BUS_ADDRESS")), busName_));
    if (!bus_->isConnected())
        throw std::runtime_error("cannot reach the session bus");
}

// The values come from this process's environment, so WAYLAND_DISPLAY has to be set before the
// call. Services the bus has already activated do not get them.
void DesktopSession::markStarted() {
    // Services the bus starts (the portal, the permission store) need to find the compositor.
    run({"/usr/bin/dbus-update-activation-environment", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP",
         "XDG_SESSION_TYPE", "XDG_RUNTIME_DIR", "HOME", "TMPDIR", "DBUS_SYSTEM_BUS_ADDRESS",
         "QT_QPA_PLATFORM"},
        10s, true);
    startTime_ = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_);
}

// An error reply counts as "no owner", so a caller that polls simply tries again.
bool DesktopSession::hasBusName(const QString& name) {
    QDBusReply<bool> reply = bus_->interface()->call(QStringLiteral("NameHasOwner"), name);
    return reply.isValid() && reply.value();
}

void DesktopSession::waitForBusName(const QString& name, std::chrono::milliseconds limit) {
    if (!waitFor([&] { return hasBusName(name); }, limit, 50ms))
        throw std::runtime_error(name.toStdString() + " did not appear");
}

// The caller owns the process; it is not among `services_`.
std::unique_ptr<Process> DesktopSession::startProgram(std::vector<std::string> args) {
    std::vector<std::string> argv{KORVANE_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<Process>(argv, quiet());
}

DesktopSession::Rect DesktopSession::showText(const std::string& line) {
    textWindow_ = std::make_unique<Process>(
        std::vector<std::string>{E2E_TEXT_WINDOW, "fullscreen", "56", line}, quiet(true));
    const auto announced = textWindow_->readLine(20s);
    std::istringstream words(announced.value_or(""));
    std::string word;
    // "text 24 367 1150 66" gives x 24, y 367, width 1150 and height 66. When no line came in time
    // the string is empty, the first read fails and the same error is thrown.
    if (!(words >> word >> text_.x >> text_.y >> text_.width >> text_.height) || word != "text")
        throw std::runtime_error("the text window was not painted full screen");
    return text_;
}

// True means that a line came, even one that leaves `covered_` as it was.
bool DesktopSession::readWindow(std::chrono::milliseconds limit) {
    const auto line = textWindow_->readLine(limit);
    if (line == "enter" || line == "leave")
        covered_ = *line == "leave";
    return line.has_value();
}

// Answers at once when the last known state already matches, leaving later reports unread.
// Otherwise each read gets only what remains of the limit.
bool DesktopSession::waitForState(bool covered, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (covered_ != covered && Clock::now() < deadline)
        readWindow(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    return covered_ == covered;
}

bool DesktopSession::waitUntilCovered(std::chrono::milliseconds limit) {
    if (!waitForState(true, limit))
        return false;
    // The tool takes the keyboard a moment after the pointer; a user reacts no faster.
    std::this_thread::sleep_for(300ms);
    return true;
}

// Presses at least once, even with a limit of zero. With 10 s and 1.5 s per try that is about
// seven presses, and the last wait may run past the limit.
bool DesktopSession::dismissSelection(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    do {
        pressKey(Key::escape);
        if (waitUntilUncovered(1500ms))
            return true;
    } while (Clock::now() < deadline);
    return false;
}

bool DesktopSession::pointAtText(std::chrono::milliseconds limit) {
    // Once a selection has ended, GNOME's shell can take the pointer once more: only a window
    // that holds the pointer and hears nothing more for a while is ready for the next one.
    const auto deadline = Clock::now() + limit;
    // With text at x 24 and 1000 wide, the pointer goes to 524, then 525, then 524 again.
    for (int nudge = 0; Clock::now() < deadline; nudge = 1 - nudge) {
        // A move to where the pointer already is would not count as motion.
        moveTo(text_.x + text_.width / 2 + nudge, text_.y + text_.height / 2);
        waitForState(false, 2s);
        // Reads on until 500 ms pass in silence, so `covered_` below reflects the last report and
        // not merely the first "enter".
        while (readWindow(500ms)) {
        }
        if (!covered_)
            return true;
    }
    return false;
}

void DesktopSession::select(const Rect& area) {
    drag(area.x, area.y, area.x + area.width, area.y + area.height);
}

void DesktopSession::setClipboard(const std::string& text) {
    // Only what wl-paste reads back counts: a window-less wl-copy can fail on GNOME.
    for (int attempt = 0; attempt < 3; ++attempt) {
        Process::Options options = quiet();
        options.input = text;
        Process copy({"/usr/bin/wl-copy"}, options);
        // wl-copy leaves a background process to serve the text and then exits. Any exit status
        // passes here, as the read-back decides.
        if (copy.waitExit(5s) && clipboard() == text)
            return;
    }
    throw std::runtime_error("wl-copy did not take the clipboard: " + pasteError_);
}

// --no-newline keeps the result comparable with the exact text that was set. Only the first line
// of a complaint is stored, and a later success does not clear it.
std::optional<std::string> DesktopSession::clipboard() {
    // wl-paste's complaint ("No selection", "This seat has no keyboard") explains a failure.
    auto pasted = run({"/bin/sh", "-c", "exec /usr/bin/wl-paste --no-newline 2>\"$0\"",
                       (root() / "wl-paste.err").string()},
                      5s);
    if (!pasted.ok()) {
        std::ifstream error(root() / "wl-paste.err");
        std::getline(error, pasteError_);
        return std::nullopt;
    }
    return pasted.output;
}

std::optional<std::string> DesktopSession::waitForClipboard(const std::string& expected,
                                                            std::chrono::milliseconds limit) {
    return readUntil([&] { return clipboard(); }, expected, limit, 100ms);
}

bool DesktopSession::waitForTrayItem(pid_t pid, std::chrono::milliseconds limit) {
    return waitFor(
        [&] {
            auto get = QDBusMessage::createMethodCall(
                QStringLiteral("org.kde.StatusNotifierWatcher"),
                QStringLiteral("/StatusNotifierWatcher"),
                QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
            get << QStringLiteral("org.kde.StatusNotifierWatcher")
                << QStringLiteral("RegisteredStatusNotifierItems");
            // A missing watcher or a call that takes over 2 s counts as "not yet" and is tried
            // again.
            QDBusReply<QDBusVariant> items = bus_->call(get, QDBus::Block, 2000);
            if (!items.isValid())
                return false;
            for (const QString& entry : items.value().variant().toStringList()) {
                // "service/path", or the service alone.
                const QString service = entry.section(QLatin1Char('/'), 0, 0);
                // An entry such as ":1.42/StatusNotifierItem" is cut to ":1.42". The bus then
                // tells which process owns that name, which ties the item to `pid`.
                QDBusReply<uint> owner = bus_->interface()->servicePid(service);
                if (owner.isValid() && static_cast<pid_t>(owner.value()) == pid)
                    return true;
            }
            return false;
        },
        limit, 100ms);
}

// Looks at the top level only, at files and folders alike.
std::vector<std::string> DesktopSession::workspaces() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(tmpdir_))
        if (entry.path().filename().string().starts_with("Korvane-"))
            names.push_back(entry.path().filename());
    return names;
}

// Matches by path alone, so it works after the session is gone. /proc shows the environment a
// process was started with, as NUL-separated entries, and the whole entry must match: ".../rt"
// does not find ".../rt2". A process that has ended or cannot be read yields no entries and is
// left out.
std::vector<pid_t> DesktopSession::processesOf(const fs::path& runtimeDir) {
    const std::string wanted = "XDG_RUNTIME_DIR=" + runtimeDir.string();
    std::vector<pid_t> found;
    for (pid_t pid : allProcesses()) {
        if (pid == ::getpid())
            continue;
        std::ifstream environ("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
        for (std::string variable; std::getline(environ, variable, '\0');)
            if (variable == wanted) {
                found.push_back(pid);
                break;
            }
    }
    return found;
}

} // namespace e2e
