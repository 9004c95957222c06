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
#include "feedback/CopyNotification.h"
#include "model/AppModel.h"
#include "platform/ScreenCaptureService.h"
#include "platform/linux/DBusReopenChannel.h"
#include "platform/linux/FreedesktopNotificationCenter.h"
#include "platform/linux/QtPasteboard.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>

int runDesktop(const CommandLine& commandLine, int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvane Tobbin"));
    QApplication::setDesktopFileName(QStringLiteral("io.korvane.Tobbin"));
    QApplication::setQuitOnLastWindowClosed(false);
    LaunchContext::setCurrent(LaunchContext::from(commandLine));

    std::unique_ptr<InstanceLease> lease;
    try {
        lease = std::make_unique<InstanceLease>();
    } catch (const std::exception&) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Korvane Tobbin"),
                        QStringLiteral("Korvane Tobbinを起動できませんでした。"), QMessageBox::Ok);
        box.setInformativeText(QStringLiteral(
            "常駐アプリの起動状態を確認できません。アプリを終了してから開き直してください。"));
        box.exec();
        return 0;
    }

    auto reopen = std::make_shared<DBusReopenChannel>();
    if (!lease->isPrimary()) {
        if (!DiskImageLaunch::isInsideReadOnlyImage())
            ExitWatchdog::arm(SecondaryInstance::Timing{}.forcedExit);
        SecondaryInstance secondary(LaunchContext::current(), [reopen] { reopen->post(); });
        QObject::connect(&secondary, &SecondaryInstance::finished, &app, &QCoreApplication::quit);
        secondary.start();
        return app.exec();
    }

    QScreen* screen = QGuiApplication::primaryScreen();
    AppDelegate::Parts parts;
    parts.model = std::make_shared<AppModel>(OCRSettings::load(), nullptr,
                                             ScreenCaptureService::current().isGranted(),
                                             screen ? screen->availableGeometry().height() : 0);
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
    parts.screenPermission = [] { return ScreenCaptureService::current().isGranted(); };

    AppDelegate delegate(std::move(parts));
    SignalQuit signalQuit([&delegate] { delegate.requestQuit(); });
    delegate.launch(LaunchContext::current().forwardsReopen());
    const int status = app.exec();
    return status;
}
