#include "e2e/wayland/WaylandSession.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <array>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace e2e {

namespace {

constexpr std::array kVariables = {"HOME",
                                   "TMPDIR",
                                   "XDG_CONFIG_HOME",
                                   "XDG_DATA_HOME",
                                   "XDG_CACHE_HOME",
                                   "XDG_RUNTIME_DIR",
                                   "WAYLAND_DISPLAY",
                                   "SWAYSOCK",
                                   "DISPLAY",
                                   "XDG_CURRENT_DESKTOP",
                                   "XDG_SESSION_TYPE",
                                   "DBUS_SESSION_BUS_ADDRESS",
                                   "QT_QPA_PLATFORM"};

// sway refuses to run as root; as root the compositor runs as nobody.
constexpr uid_t kSwayUser = 65534;

const fs::path kHere = KORVANE_WAYLAND_FIXTURES;

Process::Options quiet(bool readOutput = false) {
    Process::Options options;
    options.readOutput = readOutput;
    options.discardErrors = true;
    return options;
}

// Only processes of this desktop count: tests run side by side, each with its own sway, and
// another test's slurp must not pass for ours.
bool runsNamedOn(const std::string& name, const std::string& display) {
    const std::string entryWanted = "WAYLAND_DISPLAY=" + display;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream comm(entry.path() / "comm");
        std::string text;
        if (!comm || !std::getline(comm, text) || text != name)
            continue;
        std::ifstream environ(entry.path() / "environ", std::ios::binary);
        for (std::string variable; std::getline(environ, variable, '\0');)
            if (variable == entryWanted)
                return true;
    }
    return false;
}

} // namespace

WaylandSession::WaylandSession(Options options) {
    for (const char* name : kVariables) {
        const char* value = std::getenv(name);
        saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    const fs::path base = root_.path();
    // The compositor's user must reach its own folders below ours.
    fs::permissions(base, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    for (const char* folder : {"home", "tmp", "config/korvane", "data", "cache", "rt"})
        fs::create_directories(base / folder);
    fs::permissions(base / "rt", fs::perms::owner_all);
    tmpdir_ = base / "tmp";
    std::ofstream(base / "config/korvane/OCRSettings.v1") << options.settings;

    ::unsetenv("DISPLAY"); // nothing may fall back to X11
    ::setenv("HOME", (base / "home").c_str(), 1);
    ::setenv("TMPDIR", tmpdir_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (base / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (base / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (base / "cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (base / "rt").c_str(), 1);
    ::setenv("XDG_CURRENT_DESKTOP", "sway", 1);
    ::setenv("XDG_SESSION_TYPE", "wayland", 1);
    ::setenv("QT_QPA_PLATFORM", "wayland", 1);

    startSway();
    startBus();
    if (options.portal) {
        services_.push_back(
            std::make_unique<Process>(std::vector<std::string>{"/usr/bin/pipewire"}, quiet()));
        if (!waitFor([&] { return acceptsConnections(base / "rt/pipewire-0"); }, 10s))
            throw std::runtime_error("pipewire did not start");
        // A desktop starts its portal at login; started on the first call instead, on a busy
        // machine the portal and its backend can take longer than a user's request may wait.
        auto version = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.portal.Desktop"),
            QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        version << QStringLiteral("org.freedesktop.portal.Screenshot") << QStringLiteral("version");
        if (!QDBusReply<QDBusVariant>(bus_->call(version, QDBus::Block, 60000)).isValid())
            throw std::runtime_error("the desktop portal did not start");
    }
    if (options.tray) {
        services_.push_back(std::make_unique<Process>(
            std::vector<std::string>{"/usr/bin/waybar", "-c", (kHere / "waybar/config").string(),
                                     "-s", (kHere / "waybar/style.css").string()},
            quiet()));
        waitForBusName(QStringLiteral("org.kde.StatusNotifierWatcher"));
    }
}

void WaylandSession::startSway() {
    const fs::path base = root_.path();
    const fs::path runtime = base / "sway-rt", home = base / "sway-home";
    fs::create_directories(runtime);
    fs::create_directories(home);
    fs::permissions(runtime, fs::perms::owner_all);
    std::vector<std::string> argv;
    if (::geteuid() == 0) {
        for (const auto& folder : {runtime, home}) {
            if (::chown(folder.c_str(), kSwayUser, kSwayUser) != 0)
                throw std::runtime_error("cannot hand " + folder.string() + " to nobody");
        }
        argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    for (const std::string& word : std::vector<std::string>{
             "/usr/bin/env", "-i", "PATH=/usr/bin:/bin", "HOME=" + home.string(),
             "XDG_RUNTIME_DIR=" + runtime.string(), "WLR_BACKENDS=headless",
             "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman", "/usr/bin/sway", "-c",
             (kHere / "sway-headless.conf").string()})
        argv.push_back(word);
    sway_ = std::make_unique<Process>(argv, quiet());

    fs::path ipc;
    const bool up = waitFor(
        [&] {
            if (!acceptsConnections(runtime / "wayland-1"))
                return false;
            for (const auto& entry : fs::directory_iterator(runtime)) {
                if (entry.path().filename().string().starts_with("sway-ipc."))
                    ipc = entry.path();
            }
            return !ipc.empty() && acceptsConnections(ipc);
        },
        10s);
    if (!up)
        throw std::runtime_error("sway did not start");
    ::setenv("WAYLAND_DISPLAY", (runtime / "wayland-1").c_str(), 1);
    ::setenv("SWAYSOCK", ipc.c_str(), 1);
}

void WaylandSession::startBus() {
    const fs::path socket = root_.path() / "rt/bus";
    const std::string address = "unix:path=" + socket.string();
    dbus_ = std::make_unique<Process>(std::vector<std::string>{"/usr/bin/dbus-daemon", "--session",
                                                               "--address=" + address, "--nofork",
                                                               "--nopidfile"},
                                      quiet());
    if (!waitFor([&] { return acceptsConnections(socket); }, 10s))
        throw std::runtime_error("the session bus did not start");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    // Services the bus starts (the portal and its backends) need to find the compositor.
    run({"/usr/bin/dbus-update-activation-environment", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP",
         "XDG_SESSION_TYPE", "SWAYSOCK", "XDG_RUNTIME_DIR", "HOME", "TMPDIR"},
        10s, true);
    static int sessions = 0;
    busName_ = QStringLiteral("wayland-e2e-%1").arg(++sessions);
    bus_ = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(QString::fromStdString(address), busName_));
    if (!bus_->isConnected())
        throw std::runtime_error("cannot reach the session bus");
}

void WaylandSession::waitForBusName(const QString& name) {
    const bool owned = waitFor(
        [&] {
            QDBusReply<bool> reply = bus_->interface()->call(QStringLiteral("NameHasOwner"), name);
            return reply.isValid() && reply.value();
        },
        10s, 50ms);
    if (!owned)
        throw std::runtime_error(name.toStdString() + " did not appear");
}

WaylandSession::~WaylandSession() {
    bus_.reset();
    QDBusConnection::disconnectFromBus(busName_);
    windows_.clear();
    for (auto service = services_.rbegin(); service != services_.rend(); ++service)
        service->reset();
    dbus_.reset();
    sway_.reset();
    for (const auto& [name, value] : saved_) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

std::unique_ptr<Process> WaylandSession::startProgram(std::vector<std::string> args) {
    std::vector<std::string> argv{KORVANE_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return std::make_unique<Process>(argv, quiet());
}

WaylandSession::Rect WaylandSession::showText(const std::string& line) {
    constexpr int kPixels = 56;
    windows_.push_back(
        std::make_unique<Process>(std::vector<std::string>{E2E_TEXT_WINDOW, "0", "0", "1280", "760",
                                                           std::to_string(kPixels), line},
                                  quiet(true)));
    const pid_t pid = windows_.back()->pid();
    if (!windows_.back()->readLine(15s))
        throw std::runtime_error("the text window was not painted");
    // sway tiles the window; the text sits at its left edge, centred vertically.
    std::optional<Rect> window;
    std::function<void(const nlohmann::json&)> find = [&](const nlohmann::json& node) {
        if (node.value("pid", 0) == pid && node.contains("rect")) {
            const auto& r = node["rect"];
            window = Rect{r["x"], r["y"], r["width"], r["height"]};
        }
        for (const char* key : {"nodes", "floating_nodes"})
            if (node.contains(key))
                for (const auto& child : node[key])
                    find(child);
    };
    waitFor(
        [&] {
            const auto tree = run({"/usr/bin/swaymsg", "-r", "-t", "get_tree"}, 5s, true);
            if (tree.ok())
                find(nlohmann::json::parse(tree.output, nullptr, false));
            return window.has_value();
        },
        10s, 50ms);
    if (!window)
        throw std::runtime_error("sway does not show the text window");
    const int middle = window->y + window->height / 2;
    return {window->x + 8, middle - kPixels, std::min(window->width - 16, 1240), 2 * kPixels};
}

std::optional<pid_t> WaylandSession::waitForChild(pid_t parent, const std::string& name,
                                                  std::chrono::milliseconds limit) {
    std::optional<pid_t> found;
    waitFor(
        [&] {
            auto children = childrenNamed(parent, name);
            if (!children.empty())
                found = children.front();
            return found.has_value();
        },
        limit);
    return found;
}

bool WaylandSession::waitForSelectionLayer(std::chrono::milliseconds limit) {
    const std::string display = std::getenv("WAYLAND_DISPLAY");
    return waitFor([&] { return runsNamedOn("slurp", display); }, limit);
}

void WaylandSession::drag(int x0, int y0, int x1, int y1) {
    run({E2E_VPOINTER, std::to_string(kWidth), std::to_string(kHeight), "drag", std::to_string(x0),
         std::to_string(y0), std::to_string(x1), std::to_string(y1)},
        10s, true);
}

void WaylandSession::pressKey(const std::string& key) {
    // wtype's first key can be lost: it waits before it types.
    run({"/usr/bin/wtype", "-s", "300", "-k", key}, 10s, true);
}

void WaylandSession::setClipboard(const std::string& text) {
    Process::Options options = quiet();
    options.input = text;
    Process copy({"/usr/bin/wl-copy"}, options);
    copy.waitExit(5s);
}

std::optional<std::string> WaylandSession::clipboard() {
    auto pasted = run({"/usr/bin/wl-paste", "--no-newline"}, 5s, true);
    if (!pasted.ok())
        return std::nullopt;
    return pasted.output;
}

std::optional<std::string> WaylandSession::waitForClipboard(const std::string& expected,
                                                            std::chrono::milliseconds limit) {
    return readUntil([&] { return clipboard(); }, expected, limit, 100ms);
}

std::vector<std::string> WaylandSession::workspaces() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(tmpdir_))
        if (entry.path().filename().string().starts_with("Korvane-"))
            names.push_back(entry.path().filename());
    return names;
}

// --- the tray item over D-Bus ---

std::optional<TrayItem> TrayItem::waitFor(QDBusConnection& bus, pid_t pid,
                                          std::chrono::milliseconds limit) {
    std::optional<TrayItem> item;
    e2e::waitFor(
        [&] {
            auto get = QDBusMessage::createMethodCall(
                QStringLiteral("org.kde.StatusNotifierWatcher"),
                QStringLiteral("/StatusNotifierWatcher"),
                QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
            get << QStringLiteral("org.kde.StatusNotifierWatcher")
                << QStringLiteral("RegisteredStatusNotifierItems");
            QDBusReply<QDBusVariant> items = bus.call(get, QDBus::Block, 2000);
            if (!items.isValid())
                return false;
            for (const QString& entry : items.value().variant().toStringList()) {
                // "service/path", or the service alone with the usual path.
                const auto slash = entry.indexOf(QLatin1Char('/'));
                const QString service = slash < 0 ? entry : entry.left(slash);
                const QString path =
                    slash < 0 ? QStringLiteral("/StatusNotifierItem") : entry.mid(slash);
                QDBusReply<uint> owner = bus.interface()->servicePid(service);
                if (!owner.isValid() || static_cast<pid_t>(owner.value()) != pid)
                    continue;
                auto menu = QDBusMessage::createMethodCall(
                    service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                    QStringLiteral("Get"));
                menu << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("Menu");
                QDBusReply<QDBusVariant> menuPath = bus.call(menu, QDBus::Block, 2000);
                if (!menuPath.isValid())
                    continue;
                item = TrayItem(bus, service,
                                menuPath.value().variant().value<QDBusObjectPath>().path());
                return true;
            }
            return false;
        },
        limit, 100ms);
    return item;
}

namespace {

void walk(const QDBusArgument& node, std::vector<std::pair<int, QString>>& entries) {
    int id = 0;
    QVariantMap properties;
    node.beginStructure();
    node >> id >> properties;
    entries.emplace_back(id, properties.value(QStringLiteral("label")).toString());
    node.beginArray();
    while (!node.atEnd()) {
        QDBusVariant child;
        node >> child;
        walk(child.variant().value<QDBusArgument>(), entries);
    }
    node.endArray();
    node.endStructure();
}

} // namespace

QStringList TrayItem::labels() const {
    const QString interface = QStringLiteral("com.canonical.dbusmenu");
    // The host asks before it shows the menu; the program may fill it in then.
    auto about = QDBusMessage::createMethodCall(service_, menuPath_, interface,
                                                QStringLiteral("AboutToShow"));
    about << 0;
    bus_->call(about, QDBus::Block, 2000);
    auto layout =
        QDBusMessage::createMethodCall(service_, menuPath_, interface, QStringLiteral("GetLayout"));
    layout << 0 << -1 << QStringList();
    const QDBusMessage reply = bus_->call(layout, QDBus::Block, 2000);
    QStringList labels;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2)
        return labels;
    std::vector<std::pair<int, QString>> entries;
    walk(reply.arguments().at(1).value<QDBusArgument>(), entries);
    for (const auto& [id, label] : entries)
        if (id != 0)
            labels << label;
    return labels;
}

std::optional<int> TrayItem::idOf(const QString& label) const {
    auto layout = QDBusMessage::createMethodCall(
        service_, menuPath_, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("GetLayout"));
    layout << 0 << -1 << QStringList();
    const QDBusMessage reply = bus_->call(layout, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2)
        return std::nullopt;
    std::vector<std::pair<int, QString>> entries;
    walk(reply.arguments().at(1).value<QDBusArgument>(), entries);
    for (const auto& [id, text] : entries)
        if (text == label)
            return id;
    return std::nullopt;
}

bool TrayItem::click(const QString& label) const {
    labels(); // as the host does: AboutToShow first
    const auto id = idOf(label);
    if (!id)
        return false;
    auto event = QDBusMessage::createMethodCall(
        service_, menuPath_, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"));
    event << *id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << 0u;
    return bus_->call(event, QDBus::Block, 2000).type() == QDBusMessage::ReplyMessage;
}

} // namespace e2e
