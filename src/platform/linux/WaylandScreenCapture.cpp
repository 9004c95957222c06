/*
 * Picks how a screenshot is taken on Wayland and hands out the matching tool. offers() probes the
 * compositor's registry, the installed programs and the session bus; choose() ranks the findings,
 * and tool() turns the route into a member object or throws with a message for the desktop found.
 * offers() leaves the portal flag false, so callers fill it in: tool() by asking, selectionHint()
 * by assuming it. The wlroots answer is cached under a mutex.
 */
#include "platform/linux/WaylandScreenCapture.h"

#include "platform/linux/MissingScreenshotTool.h"
#include "platform/linux/WaylandGlobals.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <unistd.h>

namespace {

constexpr auto kRegistryLimit = std::chrono::milliseconds(2000);
constexpr int kBusTimeoutMs = 2000;

bool installed(const char* path) {
    return ::access(path, X_OK) == 0;
}

bool wlrootsToolsInstalled() {
    return installed("/usr/bin/slurp") && installed("/usr/bin/grim");
}

// Asked of the bus daemon itself: callable from any thread.
bool nameHasOwner(const char* name) {
    auto call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    call << QString::fromLatin1(name);
    // Blocks the caller for up to two seconds; an error or a timeout counts as no owner.
    const QDBusReply<bool> reply =
        QDBusConnection::sessionBus().call(call, QDBus::Block, kBusTimeoutMs);
    return reply.isValid() && reply.value();
}

} // namespace

// A direct route needs both halves, the compositor's side and the program. GNOME Shell without
// gnome-screenshot therefore falls through to the portal, or to none if that is absent too.
WaylandScreenCapture::Route WaylandScreenCapture::choose(const Offers& offers) {
    if (offers.wlrootsProtocols && offers.wlrootsTools)
        return Route::wlroots;
    if (offers.gnomeShell && offers.gnomeScreenshot)
        return Route::gnomeScreenshot;
    if (offers.kwin && offers.spectacle)
        return Route::spectacle;
    return offers.portal ? Route::portal : Route::none;
}

std::string WaylandScreenCapture::selectionHint(const Offers& offers) {
    const auto route = choose(offers);
    // spectacle keeps the region up until it is confirmed.
    if (route == Route::spectacle)
        return "範囲をドラッグし、Enterキーで確定してください。Escで中止できます。";
    if (route != Route::portal)
        return {};
    if (offers.kwin)
        return "KDEのスクリーンショットのダイアログでは範囲を選べません。画面を選ぶと、画面全体の"
               "文字を読み取ります。範囲を選ぶにはkde-spectacleをインストールしてください。";
    if (offers.gnomeShell)
        return "スクリーンショットのダイアログで範囲の選択を選んでから、範囲をドラッグしてください"
               "。"
               "gnome-screenshotをインストールすると、すぐに範囲を選べます。";
    return {};
}

std::string WaylandScreenCapture::missingRouteMessage(const Offers& offers) {
    // The order matters for an Offers with several flags set: the first desktop that matches
    // decides which package is named.
    if (offers.gnomeShell)
        return "GNOMEで画面を取り込む手段が見つかりません。gnome-screenshotをインストールしてくださ"
               "い（またはxdg-desktop-portal-gnome）。";
    if (offers.kwin)
        return "KDEで画面を取り込む手段が見つかりません。kde-"
               "spectacleをインストールしてください（ま"
               "たはxdg-desktop-portal-kde）。";
    if (offers.wlrootsProtocols)
        return "このデスクトップで画面を取り込むには、grimとslurpをインストールしてください。";
    return MissingScreenshotTool::kAnyDesktop;
}

bool WaylandScreenCapture::wlrootsProtocols() const {
    // Held across the query, so a second thread waits for the first one's answer, up to the
    // registry limit, instead of opening its own connection.
    std::lock_guard guard(lock_);
    if (!wlroots_) {
        const auto globals = WaylandGlobals::query(kRegistryLimit);
        // A compositor that did not answer is asked again next time.
        if (!globals)
            return false;
        // A definite no is cached like a yes, so a changed set of protocols goes unnoticed for the
        // life of this object.
        wlroots_ = WaylandGlobals::offerWlrootsCapture(*globals);
    }
    return *wlroots_;
}

WaylandScreenCapture::Offers WaylandScreenCapture::offers() const {
    Offers offers;
    offers.wlrootsProtocols = wlrootsProtocols();
    offers.wlrootsTools = wlrootsToolsInstalled();
    // Stops here even when slurp or grim is missing. The desktop flags then stay false, which
    // leaves the portal or the message that names grim and slurp.
    if (offers.wlrootsProtocols)
        return offers;
    // The compositors hold these names for their own screenshot programs.
    offers.gnomeShell = nameHasOwner("org.gnome.Shell.Screenshot");
    offers.gnomeScreenshot = gnomeScreenshot_.isInstalled();
    // KWin is asked about only when GNOME Shell does not hold its name, which saves a blocking bus
    // call and keeps the two flags exclusive.
    offers.kwin = !offers.gnomeShell && nameHasOwner("org.kde.KWin");
    offers.spectacle = spectacle_.isInstalled();
    return offers;
}

bool WaylandScreenCapture::portalOffered(const Offers& offers) const {
    const auto route = choose(offers);
    // The route is tested first, so with a direct tool at hand the short circuit keeps the portal
    // from being asked at all.
    return (route == Route::portal || route == Route::none) &&
           PortalScreenshot::version().has_value();
}

bool WaylandScreenCapture::isGranted() const {
    const auto offered = offers();
    // The portal flag is still false here, so any route other than none is a direct tool and the
    // portal's denial does not matter.
    if (choose(offered) != Route::none)
        return true;
    return !PortalScreenshot::isDenied();
}

std::string WaylandScreenCapture::selectionHint() const {
    // Asked on the GUI thread: the portal is not asked (that may start it); without one the
    // capture ends with the message of tool() right after.
    auto offered = offers();
    offered.portal = true;
    return selectionHint(offered);
}

ScreenshotTool& WaylandScreenCapture::tool() {
    auto offered = offers();
    offered.portal = portalOffered(offered);
    switch (choose(offered)) {
    case Route::wlroots:
        return slurpGrim_;
    case Route::gnomeScreenshot:
        return gnomeScreenshot_;
    case Route::spectacle:
        return spectacle_;
    case Route::portal:
        return portal_;
    case Route::none:
        break;
    }
    throw MissingScreenshotTool(missingRouteMessage(offered));
}
