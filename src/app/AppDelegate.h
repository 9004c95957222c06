#pragma once

#include "job/OperationGate.h"
#include "model/OCRSettings.h"
#include "settings_ui/SettingsWindow.h"
#include "shortcut/GlobalShortcut.h"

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
        std::function<bool()> screenPermission;
        // The desktop's key grabs; without one the global shortcut cannot be registered.
        std::shared_ptr<HotkeyService> hotkeys;
        // Where settings are saved; the standard store when absent.
        UserDefaults* defaults = nullptr;
    };

    explicit AppDelegate(Parts parts, QObject* parent = nullptr);
    ~AppDelegate() override;

    // Tray icon, menu, reopen observer and action slots; a manual start goes straight into a
    // capture.
    void launch(bool manualStart);

    void capture();
    void cancel();
    void showSettings();
    // Quitting during a job first cancels it and ends the program when the job has completed.
    void requestQuit();

    AppModel& model() const { return *model_; }
    SettingsWindow* settingsWindow() const { return window_; }
    QSystemTrayIcon* trayIcon() const { return tray_; }
    const GlobalShortcut& hotkey() const { return hotkey_; }

private:
    using Result = std::variant<std::string, std::exception_ptr>;
    void complete(const Result& result, const std::shared_ptr<Cancellation>& cancellation);
    void updateMenu();
    void restoreSettingsWindow();
    void setShortcut(const std::optional<Shortcut>& shortcut);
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
    bool terminating_ = false;
    std::optional<SettingsRestore> settingsRestore_;
};
