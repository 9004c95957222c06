#include "app/DesktopMain.h"

#include "app/AppDelegate.h"
#include "app/CommandLine.h"
#include "app/DiskImageLaunch.h"
#include "app/ExitWatchdog.h"
#include "app/InstanceLease.h"
#include "app/LaunchContext.h"
#include "app/SecondaryInstance.h"
#include "app/SignalQuit.h"
#include "capture/ScreenSelection.h"
#include "capture/SubscriptionOCRDispatch.h"
#include "capture/VisionOCR.h"
#include "feedback/CopyNotification.h"
#include "model/AppModel.h"
#include "model/LocalizedError.h"
#include "platform/DesktopSettingsPane.h"
#include "platform/DiskImageProbe.h"
#include "platform/ScreenCaptureService.h"
#include "platform/UpdateFramework.h"
#include "platform/linux/DBusReopenChannel.h"
#include "platform/linux/DisplaySession.h"
#include "platform/linux/FreedesktopNotificationCenter.h"
#include "platform/linux/PortalGlobalShortcuts.h"
#include "platform/linux/PortalRegistry.h"
#include "platform/linux/QtPasteboard.h"
#include "platform/linux/WaylandScreenCapture.h"
#include "platform/linux/WlCopyPasteboard.h"
#include "platform/linux/X11HotkeyService.h"
#include "platform/linux/XkbKeyboardLayout.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QIcon>
#include <QMessageBox>
#include <QScreen>
#include <QThreadPool>
#include <iostream>

namespace {

// The name the resident instance holds on its session bus, so that a second start can tell
// whether its request reached anybody.
const QString kResidentName = QStringLiteral("io.korvane.Tobbin");

// Qt would abort with a message of its own; a start outside a desktop deserves a clear one.
bool displayReachable() {
    const auto looked = DisplaySession::unreachableDisplay();
    if (looked)
        std::cerr << "korvane-tobbin: デスクトップの画面に接続できません（" << *looked
                  << "）。デスクトップのセッションの中で起動してください。\n";
    return !looked;
}

// The whole life of a second start once its posts are out: silence would hide that the resident
// instance runs in another desktop session, where the request cannot go.
int forwardReopen(QCoreApplication& app, ReopenChannel::Request request) {
    // The disk-image guide waits for the user; everything else ends in a bounded time.
    if (!DiskImageLaunch::isInsideReadOnlyImage())
        ExitWatchdog::arm(SecondaryInstance::Timing{}.forcedExit);
    auto reopen = std::make_shared<DBusReopenChannel>();
    SecondaryInstance secondary(LaunchContext::current(),
                                [reopen, request] { reopen->post(request); });
    QObject::connect(&secondary, &SecondaryInstance::finished, &app, &QCoreApplication::quit);
    secondary.start();
    const int status = app.exec();
    auto* bus = QDBusConnection::sessionBus().interface();
    if (bus && !bus->isServiceRegistered(kResidentName)) {
        std::cerr << "korvane-tobbin: Korvane Tobbinは別のデスクトップセッションで実行中です。"
                     "このセッションで使うには、そちらのKorvane Tobbinを終了してください。\n";
        return 1;
    }
    return status;
}

ReopenChannel::Request requestOf(const CommandLine& commandLine) {
    return commandLine.mode == CommandLine::Mode::settings ? ReopenChannel::Request::settings
                                                           : ReopenChannel::Request::capture;
}

} // namespace

std::optional<int> forwardToRunningInstance(const CommandLine& commandLine, int argc, char** argv) {
    // The disk-image guide needs widgets; an unreachable display gets its message on the way.
    if (DiskImageLaunch::isInsideReadOnlyImage() || DisplaySession::unreachableDisplay())
        return std::nullopt;
    std::optional<InstanceLease> lease;
    try {
        lease.emplace();
    } catch (const std::exception&) {
        return std::nullopt; // the full start explains the cause
    }
    if (lease->isPrimary())
        return std::nullopt;
    QCoreApplication app(argc, argv);
    LaunchContext::setCurrent(LaunchContext::from(commandLine));
    return forwardReopen(app, requestOf(commandLine));
}

int runDesktop(const CommandLine& commandLine, int argc, char** argv) {
    if (!displayReachable())
        return 1;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvane Tobbin"));
    QApplication::setDesktopFileName(QStringLiteral("io.korvane.Tobbin"));
    // Windows and dialogs show the launcher's icon: the installed one, else our own copy.
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("io.korvane.Tobbin"),
                         QIcon(QStringLiteral(":/icons/io.korvane.Tobbin.svg"))));
    QApplication::setQuitOnLastWindowClosed(false);
    LaunchContext::setCurrent(LaunchContext::from(commandLine));

    std::unique_ptr<InstanceLease> lease;
    try {
        lease = std::make_unique<InstanceLease>();
    } catch (const std::exception& error) {
        // The cause names a path: for a start from a terminal it goes to standard error as well.
        const std::string cause = localizedDescription(error);
        std::cerr << "korvane-tobbin: " << cause << '\n' << std::flush;
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Korvane Tobbin"),
                        QStringLiteral("Korvane Tobbinを起動できませんでした。"), QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        // The informative label renders markup whenever the text looks like some: the path goes
        // in escaped.
        box.setInformativeText(
            QStringLiteral("<p>常駐アプリの起動状態を確認できません。アプリを終了してから開き直して"
                           "ください。</p><p>") +
            QString::fromStdString(cause).toHtmlEscaped() + QStringLiteral("</p>"));
        box.exec();
        return 1;
    }

    if (!lease->isPrimary())
        return forwardReopen(app, requestOf(commandLine));

    auto reopen = std::make_shared<DBusReopenChannel>();
    // Listen before anything else: a second start that comes while this one is still starting
    // must not be lost. Signals wait in the bus connection until the event loop runs, and by
    // then the delegate observes them.
    reopen->observe([](ReopenChannel::Request) {});
    QDBusConnection::sessionBus().registerService(kResidentName);

    // Shortcut labels follow the layout from before the settings are first shown.
    auto layout = XkbKeyboardLayout::forApplication();
    KeyboardLayout::setCurrent(layout.get());

    // On Wayland the X11 tools see only Xwayland: a black capture, a clipboard nobody reads.
    const bool wayland = DisplaySession::isWayland();
    if (wayland) {
        // Before any other portal call: the portal's permissions and shortcuts are kept per
        // application.
        PortalRegistry::announce(kResidentName);
        // Static: a job's thread may still be selecting while the program ends.
        static WaylandScreenCapture waylandCapture;
        ScreenCaptureService::setCurrent(&waylandCapture);
    }

    QScreen* screen = QGuiApplication::primaryScreen();
    AppDelegate::Parts parts;
    parts.model = std::make_shared<AppModel>(OCRSettings::load(), nullptr,
                                             ScreenCaptureService::current().isGranted(),
                                             screen ? screen->availableGeometry().height() : 0);
    // The shortcut's label is drawn from the settings: a layout switch draws it again.
    if (layout)
        QObject::connect(layout.get(), &XkbKeyboardLayout::changed, parts.model.get(),
                         &AppModel::settingsChanged);
    if (wayland)
        parts.pasteboard = std::make_shared<WlCopyPasteboard>();
    else
        parts.pasteboard = std::make_shared<QtPasteboard>();
    parts.notifications =
        std::make_shared<CopyNotification>(std::make_shared<FreedesktopNotificationCenter>());
    parts.reopen = reopen;
    parts.select = [](const OCRWorkspace& workspace, std::shared_ptr<Cancellation> token) {
        ScreenSelection::capture(workspace, std::move(token));
    };
    parts.recognize = [](const OCRSettings& settings, const OCRWorkspace& workspace,
                         std::shared_ptr<Cancellation> token) {
        return SubscriptionOCR::recognize(settings, workspace, std::move(token));
    };
    parts.prepare = [](const OCRSettings& settings) {
        if (settings.backend == OCRBackend::vision)
            VisionOCR::prepare(settings.languages);
    };
    parts.screenPermission = [] { return ScreenCaptureService::current().isGranted(); };
    parts.selectionHint = [] { return ScreenCaptureService::current().selectionHint(); };
    // Under Xwayland an X11 grab fires only while an X11 window has focus: never tried there.
    if (wayland)
        parts.hotkeys = PortalGlobalShortcuts::forSession();
    else
        parts.hotkeys = X11HotkeyService::forApplication();
    parts.requestScreenPermission = [] { return ScreenCaptureService::current().request(); };
    parts.openPermissionSettings = [](PermissionKind kind) {
        openDesktopSettings(kind == PermissionKind::screenCapture
                                ? DesktopSettingsPane::screenCapture
                                : DesktopSettingsPane::notifications);
    };
    parts.updateFramework = UpdateFramework::system();

    const auto pasteboard = parts.pasteboard;
    AppDelegate delegate(std::move(parts));
    SignalQuit signalQuit([&delegate] { delegate.requestQuit(); });
    const bool settingsAsked = commandLine.mode == CommandLine::Mode::settings;
    delegate.launch(LaunchContext::current().forwardsReopen() && !settingsAsked,
                    DiskImageProbe::system());
    if (settingsAsked)
        delegate.showSettings();
    const int status = app.exec();
    pasteboard->handOverOnExit();
    // A recogniser still being readied must not outlive the engines' pool.
    QThreadPool::globalInstance()->waitForDone();
    return status;
}
