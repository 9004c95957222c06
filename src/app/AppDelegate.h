#pragma once

#include "app/JobThread.h"
#include "feedback/PermissionPromptGate.h"
#include "job/OperationGate.h"
#include "model/OCRSettings.h"
#include "model/PermissionKind.h"
#include "settings_ui/SettingsWindow.h"
#include "shortcut/GlobalShortcut.h"
#include "system/UpdateController.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <variant>

class AppModel;
class CopyNotification;
class OCRWorkspace;
class Pasteboard;
class QMenu;
class QMessageBox;
class QScreen;
class QSystemTrayIcon;
class ReopenChannel;
class SettingsWindow;
class ToastPresenter;
class UserDefaults;

// The resident application: tray icon and menu, the capture command and its job, the settings
// window. GUI thread only.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    // Recognises the workspace's image with the settings' backend; runs on the job's thread.
    using Recognizer = std::function<std::string(const OCRSettings&, const OCRWorkspace&,
                                                 std::shared_ptr<Cancellation>)>;
    // Fills the workspace's image with the user's selection; runs on the job's thread.
    using Selector = std::function<void(const OCRWorkspace&, std::shared_ptr<Cancellation>)>;

    struct Parts {
        std::shared_ptr<AppModel> model;
        std::shared_ptr<Pasteboard> pasteboard;
        std::shared_ptr<CopyNotification> notifications;
        std::shared_ptr<ReopenChannel> reopen;
        Selector select;
        Recognizer recognize;
        // Readies the recogniser for these settings while the user is still selecting, so the
        // first recognition does not wait for it. Runs on the global thread pool.
        std::function<void(const OCRSettings&)> prepare;
        std::function<bool()> screenPermission;
        // The status while the user selects when the route asks more than a drag; empty or
        // absent: the usual drag instruction.
        std::function<std::string()> selectionHint;
        // The desktop's key grabs; without one the global shortcut cannot be registered.
        std::shared_ptr<HotkeyService> hotkeys;
        // Where settings are saved; the standard store when absent.
        UserDefaults* defaults = nullptr;
        // Asks the desktop for the screen-recording permission; whether it is granted now.
        std::function<bool()> requestScreenPermission;
        // Opens the desktop's settings for a permission.
        std::function<void(PermissionKind)> openPermissionSettings;
        // The time for the permission alerts' pause.
        std::function<PermissionPromptGate::Clock::time_point()> clock =
            PermissionPromptGate::Clock::now;
        // The update framework of this build; none on Linux.
        std::shared_ptr<UpdateFramework> updateFramework;
    };

    explicit AppDelegate(Parts parts, QObject* parent = nullptr);
    ~AppDelegate() override;

    // Tray icon, menu, reopen observer and action slots; a manual start goes straight into a
    // capture.
    void launch(bool manualStart);

    void capture();
    void cancel();
    void showSettings();
    void checkForUpdates();
    // Explains a missing permission, unless an alert is on screen or was dismissed just now.
    void showPermissionAlert(PermissionKind kind);
    // Quitting during a job first cancels it and ends the program when the job has completed.
    void requestQuit();

    AppModel& model() const { return *model_; }
    SettingsWindow* settingsWindow() const { return window_; }
    QSystemTrayIcon* trayIcon() const { return tray_; }
    const GlobalShortcut& hotkey() const { return hotkey_; }
    QMessageBox* permissionAlert() const;
    ToastPresenter& toast() const { return *toast_; }
    UpdateController* updates() const { return updates_.get(); }

    // How long a quit waits for a job that does not end on its cancellation.
    static constexpr std::chrono::milliseconds kQuitLimit{10000};

private:
    // The recognised text (already on the clipboard when `copied`), or what went wrong.
    struct Outcome {
        std::variant<std::string, std::exception_ptr> result;
        bool copied = false;
    };
    void complete(const Outcome& outcome, const std::shared_ptr<Cancellation>& cancellation);
    void updateMenu();
    // The tray icon of the chosen design in the palette's foreground, haloed for dark panels.
    void updateTrayIcon();
    // Shows the busy state once the recognition started now has run for a moment.
    void showBusyLater();
    bool eventFilter(QObject* watched, QEvent* event) override;
    void restoreSettingsWindow();
    void setShortcut(const std::optional<Shortcut>& shortcut);
    void refreshPermissions();
    void permissionHelp(PermissionKind kind);
    void handlePermissionResponse(PermissionKind kind, int response);
    bool screenPermission() const;
    bool canInstallUpdate() const;
    void updateSettingsHeightLimit();
    void watchScreen(QScreen* screen);
    UserDefaults& defaults() const;

    enum class SettingsRestore { front, back };

    Parts parts_;
    std::shared_ptr<AppModel> model_;
    GlobalShortcut hotkey_;
    OperationGate gate_;
    ToastPresenter* toast_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    QMenu* menu_ = nullptr;
    QPointer<SettingsWindow> window_;
    int64_t feedbackGeneration_ = 0;
    int64_t recognitionGeneration_ = 0;
    bool showsBusy_ = false;
    bool terminating_ = false;
    std::optional<SettingsRestore> settingsRestore_;
    PermissionPromptGate permissionPrompts_;
    QPointer<QMessageBox> permissionAlert_;
    std::unique_ptr<UpdateController> updates_;
    // Last: joined before anything it may still post to goes.
    JobThread job_;
};
