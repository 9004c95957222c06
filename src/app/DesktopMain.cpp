#include "app/DesktopMain.h"

#include "app/AppDelegate.h"
#include "app/CommandLine.h"
#include "app/DiskImageLaunch.h"
#include "app/ExitWatchdog.h"
#include "app/InstanceLease.h"
#include "app/LaunchContext.h"
#include "app/QtTranslations.h"
#include "app/SecondaryInstance.h"
#include "app/SignalQuit.h"
#include "appmodel/AppModel.h"
#include "capture/ScreenSelection.h"
#include "capture/VisionOCR.h"
#include "dispatch/SubscriptionOCRDispatch.h"
#include "feedback/CopyNotification.h"
#include "job/OCRWorkspace.h"
#include "model/LocalizedError.h"
#include "platform/KeyboardLayout.h"
#include "platform/Pasteboard.h"
#include "platform/Platform.h"
#include "platform/ReopenChannel.h"
#include "platform/ScreenCaptureService.h"
#include "platform/UpdateFramework.h"
#include "system/LoginItemController.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QScreen>
#include <QThreadPool>
#include <iostream>

namespace {

// Qt would abort with a message of its own; a start outside a desktop deserves a clear one.
bool displayReachable(Platform& platform) {
    const auto looked = platform.unreachableDisplay();
    if (looked)
        std::cerr << "korvane-tobbin: デスクトップの画面に接続できません（" << *looked
                  << "）。デスクトップのセッションの中で起動してください。\n";
    return !looked;
}

// The whole life of a second start once its posts are out: silence would hide that the resident
// instance runs in another desktop session, where the request cannot go.
int forwardReopen(QCoreApplication& app, Platform& platform, ReopenChannel::Request request) {
    const auto executable = platform.executablePath();
    const DiskImageProbe& probe = platform.diskImageProbe();
    // The disk-image guide waits for the user; everything else ends in a bounded time.
    if (!DiskImageLaunch::isInsideReadOnlyImage(executable, probe))
        ExitWatchdog::arm(SecondaryInstance::Timing{}.forcedExit);
    // A resident that quits is gone afterwards: whether it could hear is asked before.
    const bool quit = request == ReopenChannel::Request::quit;
    const bool reachableBefore = quit && platform.residentReachable();
    auto reopen = platform.reopenChannel();
    SecondaryInstance secondary(
        LaunchContext::current(), [reopen, request] { reopen->post(request); },
        [&] { DiskImageLaunch::guideIfNeeded(executable, probe); });
    QObject::connect(&secondary, &SecondaryInstance::finished, &app, &QCoreApplication::quit);
    secondary.start();
    const int status = app.exec();
    if (quit ? !reachableBefore : !platform.residentReachable()) {
        std::cerr << "korvane-tobbin: Korvane Tobbinは別のデスクトップセッションで実行中です。"
                     "このセッションで使うには、そちらのKorvane Tobbinを終了してください。\n";
        return 1;
    }
    return status;
}

ReopenChannel::Request requestOf(const CommandLine& commandLine) {
    switch (commandLine.mode) {
    case CommandLine::Mode::settings:
        return ReopenChannel::Request::settings;
    case CommandLine::Mode::quit:
        return ReopenChannel::Request::quit;
    default:
        return ReopenChannel::Request::capture;
    }
}

} // namespace

std::optional<int> forwardToRunningInstance(const CommandLine& commandLine, Platform& platform,
                                            int argc, char** argv) {
    // The disk-image guide needs widgets; an unreachable display gets its message on the way.
    if (DiskImageLaunch::isInsideReadOnlyImage(platform.executablePath(),
                                               platform.diskImageProbe()) ||
        platform.unreachableDisplay())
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
    return forwardReopen(app, platform, requestOf(commandLine));
}

int runDesktop(const CommandLine& commandLine, Platform& platform, int argc, char** argv) {
    if (!displayReachable(platform))
        return 1;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvane Tobbin"));
    QApplication::setDesktopFileName(QStringLiteral("io.korvane.Tobbin"));
    loadQtTranslations(app);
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
        return forwardReopen(app, platform, requestOf(commandLine));

    // Pictures of the user's screen that a killed instance left behind.
    OCRWorkspace::removeAbandoned();

    auto reopen = platform.reopenChannel();
    // Listen before anything else: a second start that comes while this one is still starting
    // must not be lost. Signals wait in the bus connection until the event loop runs, and by
    // then the delegate observes them.
    reopen->observe([](ReopenChannel::Request) {});
    platform.becomeResident();

    // Shortcut labels follow the layout from before the settings are first shown.
    const auto layout = platform.keyboardLayout();
    KeyboardLayout::setCurrent(layout.get());
    struct ForgetLayout {
        ~ForgetLayout() { KeyboardLayout::setCurrent(nullptr); }
    } forgetLayout;

    const auto screenCapture = platform.screenCapture();
    QScreen* screen = QGuiApplication::primaryScreen();
    AppDelegate::Parts parts;
    parts.model = std::make_shared<AppModel>(
        OCRSettings::load(), std::make_shared<LoginItemController>(platform.loginItems()),
        screenCapture->isGranted(), screen ? screen->availableGeometry().height() : 0);
    parts.model->setPermissionApplies(screenCapture->hasPermission());
    // The shortcut's label is drawn from the settings: a layout switch draws it again.
    if (layout)
        layout->observeChanges([model = parts.model.get()] { emit model->settingsChanged(); });
    parts.pasteboard = platform.pasteboard();
    parts.notifications = std::make_shared<CopyNotification>(platform.notifications());
    parts.reopen = reopen;
    parts.select = [screenCapture](const OCRWorkspace& workspace,
                                   std::shared_ptr<Cancellation> token) {
        ScreenSelection::capture(workspace, std::move(token), *screenCapture);
    };
    parts.recognize = [](const OCRSettings& settings, const OCRWorkspace& workspace,
                         std::shared_ptr<Cancellation> token) {
        return SubscriptionOCR::recognize(settings, workspace, std::move(token));
    };
    parts.prepare = [](const OCRSettings& settings) {
        if (settings.backend == OCRBackend::vision)
            VisionOCR::prepare(settings.languages);
    };
    parts.screenPermission = [screenCapture] { return screenCapture->isGranted(); };
    parts.selectionHint = [screenCapture] { return screenCapture->selectionHint(); };
    parts.hotkeys = platform.hotkeys();
    parts.requestScreenPermission = [screenCapture] { return screenCapture->request(); };
    parts.openPermissionSettings = [&platform](PermissionKind kind) {
        platform.openSettings(kind == PermissionKind::screenCapture
                                  ? DesktopSettingsPane::screenCapture
                                  : DesktopSettingsPane::notifications);
    };
    parts.updateFramework = platform.updateFramework();

    const auto pasteboard = parts.pasteboard;
    AppDelegate delegate(std::move(parts));
    SignalQuit signalQuit([&delegate] { delegate.requestQuit(); });
    const bool settingsAsked = commandLine.mode == CommandLine::Mode::settings;
    // A start from the read-only image may end in the guide.
    DiskImageLaunch::guideIfNeeded(platform.executablePath(), platform.diskImageProbe());
    delegate.launch(LaunchContext::current().forwardsReopen() && !settingsAsked);
    if (settingsAsked)
        delegate.showSettings();
    const int status = app.exec();
    pasteboard->handOverOnExit();
    // A recogniser still being readied must not outlive the engines' pool.
    QThreadPool::globalInstance()->waitForDone();
    return status;
}
