/*
 * Connects the tray icon, its menu, the settings window, the shortcut and the updater to one
 * model, and runs captures one at a time. launch() wires these up; after that a capture passes its
 * checks on the GUI thread, selects and recognizes on the job's thread, and returns to the GUI
 * thread in complete(), which reports the outcome. gate_ admits a single job and carries its
 * cancellation, and two generation counters let delayed callbacks notice that they are out of
 * date. Installing an update and quitting both depend on the same busy state.
 */
#include "app/AppDelegate.h"

#include "app/LicensePanel.h"
#include "appmodel/AppModel.h"
#include "feedback/CopyNotification.h"
#include "feedback/PermissionAlert.h"
#include "feedback/ToastMessage.h"
#include "feedback/ToastPresenter.h"
#include "job/OCRResult.h"
#include "job/OCRWorkspace.h"
#include "model/OCRError.h"
#include "model/PlatformText.h"
#include "model/SystemErrorText.h"
#include "model/UserDefaults.h"
#include "platform/Pasteboard.h"
#include "platform/ReopenChannel.h"
#include "settings_ui/MenuBarIconImage.h"
#include "settings_ui/SettingsWindow.h"
#include "shortcut/ShortcutError.h"
#include "system/UpdateRelaunch.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTextBoundaryFinder>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdlib>

namespace {

const QString kSelecting =
    QStringLiteral("範囲をドラッグして選択してください。Escで中止できます。");
// showBusyLater() compares the status with this text to learn whether anything has replaced it
// since, so no other state may use the same words.
const QString kRecognizing = QStringLiteral("文字を認識しています…");
const QString kRecognizingLong =
    QStringLiteral("文字を認識しています…トレイのメニューの「キャンセル」で中止できます。");
const QString kShortcutNotBound =
    QStringLiteral("デスクトップがショートカットを割り当てませんでした。デスクトップのキーボードシ"
                   "ョートカットの設定"
                   "で、コマンド「korvane-tobbin --capture」にキーを割り当ててください。");
const QString kCancelling = QStringLiteral("キャンセルしています…");
const QString kConsentMissing =
    QStringLiteral("設定で画像の外部送信を有効にしてから実行してください。");
constexpr int kMenuTitleLength = 70;
constexpr auto kJobDelay = std::chrono::milliseconds(150);
// Past this, a recognition shows that it runs: a badge on the tray icon and the status.
constexpr auto kBusyDelay = std::chrono::milliseconds(1000);
constexpr auto kInstallDelay = std::chrono::milliseconds(5000);

// Counts what a reader sees as characters: the finder starts at 0 and stops at the end of each
// cluster, so an "e" with a combining accent gives 1 and an empty text gives 0.
qsizetype graphemeCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// The first characters of a status, for the one-line menu title.
QString leading(const QString& text, int characters) {
    // The cut falls on a cluster's edge, so no surrogate pair or combined character is split. For
    // a limit of 70, a text of 70 characters comes back whole because the loop stops exactly at
    // its end, and a shorter one is returned early.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (int i = 0; i < characters; ++i) {
        if (finder.toNextBoundary() == -1)
            return text;
    }
    return text.left(finder.position());
}

// Needs a non-null exception, as rethrowing null is undefined. std::system_error derives from
// std::exception, so its handler has to stand first or its own text would reach the user.
QString messageOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::system_error& e) {
        // The system's own text is English and names our internals; the reason is enough.
        return QStringLiteral("処理を実行できませんでした（%1）。")
            .arg(QString::fromStdString(systemErrorText(e.code().value())));
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QString::fromUtf8(OCRError::invalidResponse().what());
    }
}

bool isError(const std::exception_ptr& error, const OCRError& expected) {
    try {
        std::rethrow_exception(error);
    } catch (const OCRError& e) {
        return e == expected;
    } catch (...) {
        return false;
    }
}

} // namespace

// The parameter is moved from, so the other members read parts_ instead, which works only while
// parts_ is declared before them in the class.
AppDelegate::AppDelegate(Parts parts, QObject* parent)
    : QObject(parent), parts_(std::move(parts)), model_(parts_.model), hotkey_(parts_.hotkeys),
      toast_(new ToastPresenter(this)), permissionPrompts_(parts_.clock) {}

AppDelegate::~AppDelegate() {
    // Cancelled before the join, so that the job has been told to stop by the time it is waited
    // for.
    gate_.cancel();
    // The job's thread is joined, never left running; one stuck past the limit in a tool or the
    // recogniser ends the process rather than outliving the objects it uses.
    if (!job_.join(kQuitLimit))
        std::_Exit(EXIT_FAILURE);
    if (permissionAlert_)
        delete permissionAlert_.data();
    if (window_)
        delete window_.data();
}

QMessageBox* AppDelegate::permissionAlert() const {
    return permissionAlert_.data();
}

// The model's actions are set before the shortcut is registered, and the capture of a manual start
// comes last, when the tray, the menu and the updater it can reach exist.
void AppDelegate::launch(bool manualStart) {
    tray_ = new QSystemTrayIcon(this);
    menu_ = new QMenu();
    // A QMenu takes a widget as its parent and this object is none, so the menu is tied to our end
    // by the signal instead.
    connect(this, &QObject::destroyed, menu_, &QObject::deleteLater);
    tray_->setContextMenu(menu_);
    tray_->setToolTip(QStringLiteral("Korvane Tobbin"));
    // A click on the icon opens the menu, as the context click does.
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::Trigger && menu_)
            menu_->popup(QCursor::pos());
    });
    // settingsChanged comes for other settings too, so the icon last drawn is remembered. It
    // starts empty, which makes the first call draw.
    observe(model_.get(), &AppModel::settingsChanged, &AppModel::settings, this,
            [this, last = std::optional<MenuBarIcon>()](const OCRSettings& s) mutable {
                if (last == s.menuBarIcon)
                    return;
                last = s.menuBarIcon;
                updateTrayIcon();
            });
    // A theme switch changes the palette's foreground: draw the icon again in the new one.
    qApp->installEventFilter(this);
    tray_->show();

    if (parts_.reopen) {
        QPointer<AppDelegate> self(this);
        parts_.reopen->observe([self](ReopenChannel::Request request) {
            if (!self)
                return;
            if (request == ReopenChannel::Request::settings)
                self->showSettings();
            else if (request == ReopenChannel::Request::quit)
                self->requestQuit();
            else
                self->capture();
        });
    }

    // The callbacks below are held by other objects and may be called after this one is gone; self
    // is null then, and they do nothing.
    QPointer<AppDelegate> self(this);
    model_->saveAction = [self] {
        if (!self)
            return;
        self->model_->settings().save(self->defaults());
        if (self->model_->settings().copyFeedback == CopyFeedback::none)
            self->toast_->hide();
    };
    model_->captureAction = [self] {
        if (self)
            self->capture();
    };
    model_->cancelAction = [self] {
        if (self)
            self->cancel();
    };
    model_->shortcutAction = [self](std::optional<Shortcut> shortcut) {
        if (self)
            self->setShortcut(shortcut);
    };
    model_->recordingAction = [self](bool recording) {
        if (self)
            self->hotkey_.suspended = recording;
    };
    model_->quitAction = [self] {
        if (self)
            self->requestQuit();
    };
    model_->permissionAction = [self](PermissionKind kind) {
        if (self)
            self->permissionHelp(kind);
    };

    hotkey_.action = [self] {
        if (self)
            self->capture();
    };
    // The stored shortcut stays what the user chose; the form says that the desktop did not bind
    // it and where to bind the command instead.
    if (parts_.hotkeys)
        parts_.hotkeys->observeLateRefusals([self] {
            if (self && self->hotkey_.registered())
                self->model_->setShortcutError(kShortcutNotBound);
        });
    // Comes after the action and the refusal observer are in place, so neither an early press nor
    // an early refusal is lost.
    setShortcut(model_->settings().shortcut);

    updates_ = std::make_unique<UpdateController>(parts_.updateFramework, defaults());
    updates_->canInstall = [self] { return self && self->canInstallUpdate(); };
    updates_->onChange = [self] {
        if (self)
            self->updateMenu();
    };
    updates_->bringToFront = [self] {
        if (self && self->window_ && self->window_->isVisible()) {
            self->window_->raise();
            self->window_->activateWindow();
        }
    };
    model_->setUpdatesAvailable(updates_->isAvailable());
    model_->setAutoUpdate(updates_->automaticallyUpdates());
    model_->autoUpdateAction = [self](bool on) {
        if (!self)
            return;
        self->updates_->setAutomaticallyUpdates(on);
        // Read back from the updater, so the form shows what it kept and not just what was asked
        // for.
        self->model_->setAutoUpdate(self->updates_->automaticallyUpdates());
    };
    model_->updateCheckAction = [self] {
        if (self)
            self->checkForUpdates();
    };

    // The settings' height limit follows the usable area of the screen the window is on.
    for (QScreen* screen : QGuiApplication::screens())
        watchScreen(screen);
    connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watchScreen(screen);
        updateSettingsHeightLimit();
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, &AppDelegate::updateSettingsHeightLimit);
    connect(qApp, &QGuiApplication::primaryScreenChanged, this,
            &AppDelegate::updateSettingsHeightLimit);

    // Permissions can change in the desktop's settings while the program runs.
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive)
                    refreshPermissions();
            });

    connect(model_.get(), &AppModel::statusChanged, this, &AppDelegate::updateMenu);
    connect(model_.get(), &AppModel::isBusyChanged, this, &AppDelegate::updateMenu);
    updateMenu();
    model_->refreshLoginItem();
    model_->checkAvailability();

    // Consumed on every start, so that only the relaunch right after an update skips the capture.
    const bool relaunched = UpdateRelaunch::consume(defaults());
    if (manualStart && !relaunched)
        capture();
}

void AppDelegate::updateSettingsHeightLimit() {
    // Before the window exists, and while it has no screen, the primary screen counts. A usable
    // height of 1040 gives a limit of 960; with no screen at all the last limit stays.
    QScreen* s =
        window_ && window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
    if (s)
        model_->setSettingsHeightLimit(s->availableGeometry().height() - 80);
}

void AppDelegate::watchScreen(QScreen* screen) {
    connect(screen, &QScreen::availableGeometryChanged, this,
            &AppDelegate::updateSettingsHeightLimit);
}

bool AppDelegate::screenPermission() const {
    return parts_.screenPermission ? parts_.screenPermission() : true;
}

// Holds when there is no job, no recording of a shortcut, no permission prompt and no settings
// window on screen. Code that ends one of these states calls installIfIdle(), so an install
// refused earlier gets another chance.
bool AppDelegate::canInstallUpdate() const {
    return !model_->isBusy() && !model_->recording() && !permissionPrompts_.isPresented() &&
           !(window_ && window_->isVisible());
}

void AppDelegate::checkForUpdates() {
    if (updates_)
        updates_->checkForUpdates();
}

void AppDelegate::refreshPermissions() {
    model_->refreshLoginItem();
    model_->setPermission(screenPermission());
    if (!parts_.notifications)
        return;
    QPointer<AppDelegate> self(this);
    parts_.notifications->permissionStatus([self](NotificationAuthorization status) {
        if (self)
            self->model_->setNotificationsAllowed(status == NotificationAuthorization::authorized ||
                                                  status == NotificationAuthorization::provisional);
    });
}

void AppDelegate::permissionHelp(PermissionKind kind) {
    model_->setPermission(screenPermission());
    QPointer<AppDelegate> self(this);
    // Runs at once without a notification service, otherwise when the status arrives, so it holds
    // copies and not references to this call's locals.
    auto decide = [self, kind](bool notifications) {
        if (!self)
            return;
        if (!PermissionKinds::isGranted(kind, self->model_->permission(), notifications)) {
            self->showPermissionAlert(kind);
            return;
        }
        self->model_->setStatus(
            kind == PermissionKind::screenCapture
                ? QStringLiteral("画面収録は許可済みです。")
                : QString::fromUtf8(platformText(PlatformTextId::notificationsAuthorized)));
        self->refreshPermissions();
    };
    if (!parts_.notifications) {
        decide(false);
        return;
    }
    parts_.notifications->permissionStatus([decide](NotificationAuthorization status) {
        decide(status == NotificationAuthorization::authorized ||
               status == NotificationAuthorization::provisional);
    });
}

void AppDelegate::showPermissionAlert(PermissionKind kind) {
    // begin() refuses a second alert while one is up. It is paired with finish() in
    // handlePermissionResponse(); until then captures and update installs are held back.
    if (!permissionPrompts_.begin())
        return;
    // On the settings window when it is up, like a sheet; otherwise over everything of ours.
    const bool onWindow = window_ && window_->isVisible();
    QMessageBox* box = PermissionAlert::create(kind, onWindow ? window_.data() : nullptr);
    permissionAlert_ = box;
    connect(box, &QMessageBox::finished, this, [this, box, kind] {
        // The response is read while the box still exists; deleteLater() is used because we are
        // inside the box's own signal.
        const auto response = PermissionAlert::response(*box);
        box->deleteLater();
        handlePermissionResponse(kind, static_cast<int>(response));
    });
    if (onWindow) {
        box->open(); // window-modal
    } else {
        box->setWindowModality(Qt::ApplicationModal);
        box->show();
    }
    box->raise();
    box->activateWindow();
}

void AppDelegate::handlePermissionResponse(PermissionKind kind, int response) {
    permissionAlert_ = nullptr;
    // Finished before the response is acted on: installIfIdle() below asks canInstallUpdate(),
    // which says no while a prompt counts as presented.
    permissionPrompts_.finish();
    switch (static_cast<PermissionAlert::Response>(response)) {
    case PermissionAlert::Response::request:
        if (kind == PermissionKind::screenCapture) {
            model_->setPermission(parts_.requestScreenPermission ? parts_.requestScreenPermission()
                                                                 : screenPermission());
        } else if (parts_.notifications) {
            // The user's answer can arrive after the refreshPermissions() below has run, so the
            // callback refreshes once more.
            QPointer<AppDelegate> self(this);
            parts_.notifications->request([self](bool granted) {
                if (!self)
                    return;
                self->model_->setStatus(
                    granted ? QStringLiteral("通知が許可されました。")
                            : QStringLiteral("通知は未許可です。コピーは引き続き利用できます。"));
                self->refreshPermissions();
            });
        }
        break;
    case PermissionAlert::Response::openSettings:
        if (parts_.openPermissionSettings)
            parts_.openPermissionSettings(kind);
        break;
    case PermissionAlert::Response::cancel:
        break;
    }
    refreshPermissions();
    if (updates_)
        updates_->installIfIdle();
}

UserDefaults& AppDelegate::defaults() const {
    return parts_.defaults ? *parts_.defaults : UserDefaults::standard();
}

// Serves the form and launch() alike. The shortcut is registered first and the save comes after,
// so a refusal leaves this function before anything is written by it.
void AppDelegate::setShortcut(const std::optional<Shortcut>& shortcut) {
    try {
        hotkey_.registerShortcut(shortcut);
    } catch (const ShortcutError& error) {
        model_->setShortcutError(QString::fromStdString(error.errorDescription()));
        // If an earlier shortcut is still registered the settings go back to it, so the form names
        // the key that works. If none is, as can happen at launch, the chosen one stays in the
        // settings.
        if (const auto& registered = hotkey_.registered()) {
            OCRSettings settings = model_->settings();
            settings.shortcut = registered;
            model_->setSettings(settings);
        }
        return;
    }
    OCRSettings settings = model_->settings();
    settings.shortcut = shortcut;
    model_->setSettings(settings);
    settings.save(defaults());
    model_->setShortcutError(std::nullopt);
    model_->setShortcutNote(shortcut && parts_.hotkeys
                                ? parts_.hotkeys->note(shortcut->keyCode, shortcut->modifiers)
                                : std::nullopt);
}

void AppDelegate::updateTrayIcon() {
    if (!tray_)
        return;
    auto image = MenuBarIconImage::image(model_->settings().menuBarIcon);
    if (!image)
        return;
    QIcon icon = image->iconWithHalo(QGuiApplication::palette().color(QPalette::WindowText));
    if (showsBusy_) {
        // A long recognition: a blue dot in the corner, ringed so that it reads on any panel.
        QIcon badged;
        for (const QSize& size : icon.availableSizes()) {
            QPixmap pixmap = icon.pixmap(size);
            // With a ratio of 1, the sizes below and the painter's coordinates are both in the
            // pixmap's real pixels.
            pixmap.setDevicePixelRatio(1);
            const qreal side = std::min(pixmap.width(), pixmap.height());
            // At 16 pixels the radius is 3.52 and the centre 11.98, which puts the dot's edge at
            // 15.5; half of the 1-pixel ring then fills the last half pixel.
            const qreal radius = side * 0.22;
            const QPointF centre(pixmap.width() - radius - 0.5, pixmap.height() - radius - 0.5);
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(Qt::white, std::max<qreal>(1, side / 16)));
            painter.setBrush(QColor(0x35, 0x84, 0xe4)); // the selection's blue
            painter.drawEllipse(centre, radius, radius);
            painter.end();
            badged.addPixmap(pixmap);
        }
        icon = badged;
    }
    tray_->setIcon(icon);
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event) {
    // A filter on the application object sees events for other objects as well, hence the test of
    // watched. The base class's answer lets the event go on to its receiver.
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
        updateTrayIcon();
    return QObject::eventFilter(watched, event);
}

void AppDelegate::updateMenu() {
    if (!menu_)
        return;
    // Rebuilt whole on each change of status or busy state; clear() also deletes the old actions,
    // so no pointer to one may be kept.
    menu_->clear();
    QAction* title = menu_->addAction(leading(model_->status(), kMenuTitleLength));
    title->setEnabled(false);
    menu_->addSeparator();
    QAction* captureItem =
        menu_->addAction(QStringLiteral("範囲を選択してコピー"), this, &AppDelegate::capture);
    captureItem->setEnabled(!model_->isBusy());
    if (model_->isBusy())
        menu_->addAction(QStringLiteral("キャンセル"), this, &AppDelegate::cancel);
    menu_->addAction(QStringLiteral("設定…"), this, &AppDelegate::showSettings);
    if (updates_ && updates_->isAvailable()) {
        const auto& pending = updates_->pendingVersion();
        menu_->addAction(pending ? QString::fromStdString(*pending) + QStringLiteral("を入れる…")
                                 : QStringLiteral("アップデートを確認…"),
                         this, &AppDelegate::checkForUpdates);
    }
    menu_->addSeparator();
    menu_->addAction(QStringLiteral("終了"), this, &AppDelegate::requestQuit);
    if (tray_)
        tray_->setToolTip(QStringLiteral("Korvane Tobbin\n") + model_->status());
}

void AppDelegate::capture() {
    // The shortcut, the menu, the form and reopen requests all end up here, so a call that comes
    // at a bad moment is dropped without a message.
    if (model_->recording() || permissionPrompts_.isPresented() || gate_.active())
        return;
    const bool granted = screenPermission();
    model_->setPermission(granted);
    if (!granted) {
        model_->setStatus(QString::fromUtf8(OCRError::permissionDenied().what()));
        showPermissionAlert(PermissionKind::screenCapture);
        return;
    }
    // A backend whose last check failed would fail after the drag: said before it. The cause may
    // be gone by now, so the check runs again for the next capture.
    if (const auto& state = model_->availabilityState();
        state.phase == AvailabilityState::Phase::unavailable && !gate_.active()) {
        model_->setStatus(QString::fromStdString(state.message));
        model_->recheckAvailability();
        showSettings();
        return;
    }
    auto token = gate_.begin();
    if (!token)
        return;
    // The job works on this copy, so a change in the settings while it runs does not switch its
    // backend halfway.
    const OCRSettings settings = model_->settings();
    if (settings.backend != OCRBackend::vision && !settings.cloudConsent) {
        // begin() has already claimed the gate; without finish() later captures would be turned
        // away.
        gate_.finish();
        model_->setStatus(kConsentMissing);
        showSettings();
        return;
    }
    model_->setBusy(true);
    // Makes the notification callbacks of earlier copies stale, so that none of them shows a toast
    // during this capture.
    ++feedbackGeneration_;
    const std::string hint = parts_.selectionHint ? parts_.selectionHint() : std::string();
    model_->setStatus(hint.empty() ? kSelecting : QString::fromStdString(hint));
    // Runs beside the selection on a pool thread, holding its own copies and nothing of this
    // object.
    if (parts_.prepare)
        QThreadPool::globalInstance()->start(
            [prepare = parts_.prepare, settings] { prepare(settings); });
    // Remembers whether the window was in front before hiding it, for restoreSettingsWindow(). A
    // window not on screen leaves nothing to restore.
    if (window_ && window_->isVisible()) {
        settingsRestore_ =
            window_->isActiveWindow() ? SettingsRestore::front : SettingsRestore::back;
    }
    if (window_)
        window_->hide();
    toast_->hide();

    QPointer<AppDelegate> self(this);
    QTimer::singleShot(kJobDelay, this, [self, token, settings] {
        if (!self)
            return;
        // Taken from parts_ on the GUI thread; the worker carries self along but reads it only in
        // what it posts back.
        auto select = self->parts_.select;
        auto recognize = self->parts_.recognize;
        // A clipboard that may wait for other programs is written here, off the GUI thread.
        auto pasteboard = self->parts_.pasteboard && !self->parts_.pasteboard->needsGuiThread()
                              ? self->parts_.pasteboard
                              : nullptr;
        self->job_.start([self, token, settings, select, recognize, pasteboard] {
            Outcome outcome;
            try {
                OCRWorkspace workspace;
                // The inner handler keeps a failed selection or recognition from skipping
                // remove(); the outer one catches the workspace's own errors, which take the place
                // of whatever result there was.
                try {
                    select(workspace, token);
                    // Reached once the selection has succeeded. This call and the final one are
                    // queued to the same object, so the status changes here before complete()
                    // runs.
                    QMetaObject::invokeMethod(qApp, [self] {
                        if (!self)
                            return;
                        self->model_->setStatus(kRecognizing);
                        self->restoreSettingsWindow();
                        self->showBusyLater();
                    });
                    outcome.result = recognize(settings, workspace, token);
                    // A cancellation that came during recognition has to stop here, before the
                    // clipboard is touched.
                    token->check();
                    if (pasteboard) {
                        OCRResult::copy(std::get<std::string>(outcome.result), *pasteboard);
                        outcome.copied = true;
                    }
                } catch (...) {
                    outcome.result = std::current_exception();
                }
                workspace.remove();
            } catch (...) {
                outcome.result = std::current_exception();
            }
            QMetaObject::invokeMethod(qApp, [self, outcome, token] {
                if (self)
                    self->complete(outcome, token);
            });
        });
    });
}

void AppDelegate::showBusyLater() {
    // complete() raises the counter as well: a recognition that ends after 600 ms leaves a number
    // that no longer matches when the timer fires at 1000 ms, and no badge appears.
    const int64_t recognition = ++recognitionGeneration_;
    QTimer::singleShot(kBusyDelay, this, [this, recognition] {
        // The status test covers a cancellation under way, whose text must not be replaced.
        if (recognition != recognitionGeneration_ || !model_->isBusy() ||
            model_->status() != kRecognizing)
            return;
        showsBusy_ = true;
        updateTrayIcon();
        model_->setStatus(kRecognizingLong);
    });
}

void AppDelegate::complete(const Outcome& outcome, const std::shared_ptr<Cancellation>& token) {
    gate_.finish();
    model_->setBusy(false);
    ++recognitionGeneration_;
    if (std::exchange(showsBusy_, false))
        updateTrayIcon();
    // Needed when the selection failed or was cancelled, since the restore posted after it was
    // then skipped; otherwise this does nothing.
    restoreSettingsWindow();

    std::exception_ptr failure;
    QString text;
    // Text already on the clipboard cannot be taken back, so a cancellation that comes after the
    // copy is not reported as one.
    if (token->isCancelled() && !outcome.copied) {
        failure = std::make_exception_ptr(OCRError::cancelled());
    } else if (auto* error = std::get_if<std::exception_ptr>(&outcome.result)) {
        failure = *error;
    } else {
        const std::string& recognised = std::get<std::string>(outcome.result);
        try {
            // Pasteboards that need the GUI thread are written here; the copied flag prevents a
            // second write.
            if (!outcome.copied)
                OCRResult::copy(recognised, *parts_.pasteboard);
            text = QString::fromStdString(OCRResult::validated(recognised));
        } catch (...) {
            failure = std::current_exception();
        }
    }

    const OCRSettings& settings = model_->settings();
    if (!failure) {
        model_->setStatus(QStringLiteral("コピーしました（%1文字）。").arg(graphemeCount(text)));
        if (settings.copyFeedback == CopyFeedback::toast && !terminating_) {
            toast_->show(ToastMessage::copied());
        } else if (settings.copyFeedback == CopyFeedback::notification && parts_.notifications) {
            QPointer<AppDelegate> self(this);
            const int64_t generation = feedbackGeneration_;
            parts_.notifications->deliver(
                text, settings, [self, generation](CopyNotification::Delivery d) {
                    // Delivery may wait for permission: by then a newer capture or the quit may
                    // have made this toast out of place.
                    if (!self || generation != self->feedbackGeneration_ || self->terminating_)
                        return;
                    if (d == CopyNotification::Delivery::permissionMissing)
                        self->model_->setNotificationsAllowed(false);
                    if (CopyNotification::shouldShowFallback(
                            d, self->model_->settings().copyFeedback == CopyFeedback::notification))
                        self->toast_->show(ToastMessage::copied());
                });
        }
    } else {
        model_->setStatus(messageOf(failure));
        // A missing permission gets the alert instead of a toast, and a cancellation gets just the
        // status.
        if (isError(failure, OCRError::permissionDenied()))
            showPermissionAlert(PermissionKind::screenCapture);
        else if (!isError(failure, OCRError::cancelled()) &&
                 settings.copyFeedback != CopyFeedback::none && !terminating_)
            toast_->show({model_->status(), QStringLiteral("exclamationmark.circle.fill")});
    }
    model_->setPermission(screenPermission());
    if (terminating_) {
        QCoreApplication::quit();
        return;
    }
    QTimer::singleShot(kInstallDelay, this, [this] {
        if (updates_)
            updates_->installIfIdle();
    });
}

void AppDelegate::cancel() {
    // Asks the job to stop and does not wait for it. The gate stays taken and the model busy until
    // complete() runs.
    gate_.cancel();
    model_->setStatus(kCancelling);
}

void AppDelegate::requestQuit() {
    model_->checker().cancel();
    if (!model_->isBusy()) {
        QCoreApplication::quit();
        return;
    }
    // Tells complete() to quit once the job ends, and keeps toasts and the settings window from
    // appearing on the way out.
    terminating_ = true;
    gate_.cancel();
    model_->setStatus(kCancelling);
    // A job that does not end on its cancellation must not keep the program from ending.
    QTimer::singleShot(kQuitLimit, this, [] { QCoreApplication::quit(); });
}

void AppDelegate::showSettings() {
    refreshPermissions();
    // A tray host may come or go with the desktop's extensions: asked whenever the form opens.
    model_->setTrayAvailable(QSystemTrayIcon::isSystemTrayAvailable());
    const bool first = !window_;
    if (!window_) {
        window_ = new SettingsWindow(*model_);
        // Creates the native window now; windowHandle() could still be null before that, and the
        // connection would fail.
        window_->createWinId();
        connect(window_->windowHandle(), &QWindow::screenChanged, this,
                &AppDelegate::updateSettingsHeightLimit);
        connect(window_, &SettingsWindow::quitRequested, this, &AppDelegate::requestQuit);
        connect(window_->view(), &SettingsView::licensesRequested, this,
                [] { LicensePanel::show(); });
        // Leaving notifications (or their preview) withdraws one still waiting for permission.
        connect(window_->view(), &SettingsView::pendingNotificationCancelled, this, [this] {
            if (parts_.notifications)
                parts_.notifications->cancelPendingDelivery();
        });
        connect(window_, &SettingsWindow::closing, this, [this] {
            // A recording left open ends with the window.
            model_->setRecording(false);
            hotkey_.suspended = false;
            // Put off to the next turn of the event loop, when the close is over:
            // canInstallUpdate() refuses while the window is visible.
            QTimer::singleShot(0, this, [this] {
                if (updates_)
                    updates_->installIfIdle();
            });
        });
    }
    updateSettingsHeightLimit();
    if (first) {
        // Centred on the usable area of its screen, once; later the user's placement stays.
        if (QScreen* s = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen())
            window_->move(s->availableGeometry().center() - window_->rect().center());
    }
    if (window_->isMinimized())
        window_->showNormal();
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void AppDelegate::restoreSettingsWindow() {
    // Called after the selection and again from complete(). The window is left alone while
    // quitting, and if the user has opened it again meanwhile.
    if (!terminating_ && settingsRestore_ && window_ && !window_->isVisible()) {
        if (*settingsRestore_ == SettingsRestore::back) {
            window_->show();
            // Lowered once shown, so that a window that was not the active one does not come back
            // on top of the user's work.
            window_->lower();
        } else {
            window_->show();
            window_->raise();
            window_->activateWindow();
        }
    }
    // Cleared even when nothing was shown, so that neither the second call nor a later capture
    // acts on an old value.
    settingsRestore_.reset();
}
