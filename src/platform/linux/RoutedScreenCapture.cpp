/*
 * Answers the route table's questions about the running session and picks a screenshot route from
 * the answers. Each choice builds a fresh LiveFacts and walks the table with it, so bus names and
 * installed programs are looked up anew, while the compositor's protocols stay with the owner,
 * under its lock, across choices. The chosen route then yields the tool, the hint or the need to
 * consult the permission store.
 */
#include "platform/linux/RoutedScreenCapture.h"

#include "platform/linux/MissingScreenshotTool.h"
#include "platform/linux/WaylandGlobals.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <unistd.h>

namespace {

constexpr auto kRegistryLimit = std::chrono::milliseconds(2000);
constexpr int kBusTimeoutMs = 2000;

// Asked of the bus daemon itself: callable from any thread.
bool nameHasOwner(const char* name) {
    auto call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    call << QString::fromLatin1(name);
    const QDBusReply<bool> reply =
        QDBusConnection::sessionBus().call(call, QDBus::Block, kBusTimeoutMs);
    // An invalid reply (no session bus, a time-out) counts as "no owner", so the route that
    // depends on the name is passed over.
    return reply.isValid() && reply.value();
}

} // namespace

// Each fact is looked up once per choice, on first use.
class RoutedScreenCapture::LiveFacts : public SessionFacts {
public:
    LiveFacts(const RoutedScreenCapture& owner, bool assumePortal)
        : owner_(owner), assumePortal_(assumePortal) {}

    bool wayland() override { return owner_.wayland_; }
    bool wlrootsProtocols() override {
        // Held across the registry query, so a second thread waits and finds a stored answer
        // instead of querying at the same time.
        std::lock_guard guard(owner_.lock_);
        if (!owner_.wlroots_) {
            const auto globals = WaylandGlobals::query(kRegistryLimit);
            // A compositor that did not answer is asked again next time.
            if (!globals)
                return false;
            owner_.wlroots_ = WaylandGlobals::offerWlrootsCapture(*globals);
        }
        return *owner_.wlroots_;
    }
    bool gnomeShell() override {
        return remembered(gnomeShell_, [] { return nameHasOwner("org.gnome.Shell.Screenshot"); });
    }
    bool kwin() override {
        return remembered(kwin_, [] { return nameHasOwner("org.kde.KWin"); });
    }
    bool screenshotPortal() override {
        // The assumption is tested first: with it set, version() and its blocking bus call are
        // never reached.
        return assumePortal_ ||
               remembered(portal_, [] { return PortalScreenshot::version().has_value(); });
    }
    bool executable(const std::string& path) override { return ::access(path.c_str(), X_OK) == 0; }

private:
    // A false answer is stored like a true one, so an absent name costs one bus call per choice
    // even when several routes ask for it.
    template <class F> static bool remembered(std::optional<bool>& fact, F lookUp) {
        if (!fact)
            fact = lookUp();
        return *fact;
    }

    const RoutedScreenCapture& owner_;
    bool assumePortal_;
    std::optional<bool> gnomeShell_, kwin_, portal_;
};

RoutedScreenCapture::RoutedScreenCapture(bool wayland, const ScreenshotToolPaths& paths)
    : wayland_(wayland), routes_(paths) {}

std::unique_ptr<SessionFacts> RoutedScreenCapture::facts(bool assumePortal) const {
    return std::make_unique<LiveFacts>(*this, assumePortal);
}

bool RoutedScreenCapture::isGranted() const {
    // Without a route the capture ends with the message naming what to install.
    const auto choice = chooseRoute(routes_.routes(), *facts(false));
    // The permission store is asked last, and only for a route that asks permission; other routes
    // cost no bus call here.
    return !choice.route || !choice.route->asksPermission || !PortalScreenshot::isDenied();
}

std::string RoutedScreenCapture::selectionHint() const {
    // Kept in a variable because the hint questions the same facts after the choice and reuses
    // what is already looked up.
    auto live = facts(true);
    const auto choice = chooseRoute(routes_.routes(), *live);
    return choice.route && choice.route->selectionHint ? choice.route->selectionHint(*live)
                                                       : std::string();
}

ScreenshotTool& RoutedScreenCapture::tool() {
    const auto choice = chooseRoute(routes_.routes(), *facts(false));
    if (!choice.route)
        throw MissingScreenshotTool(choice.installInstructions);
    // The tool is a member of routes_, so the reference holds as long as this object lives.
    return *choice.route->tool;
}
