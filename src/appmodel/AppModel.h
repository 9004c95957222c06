#pragma once

#include "availability/AvailabilityChecker.h"
#include "cli/BackendDiscovery.h"
#include "model/OCRSettings.h"
#include "model/PermissionKind.h"
#include "platform/HotkeyService.h"
#include "platform/LoginItemService.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class LoginItemController;

// The state the controller and the settings window share, and the slots through which the window
// asks the controller for work. GUI thread only; every property has its own change signal.
class AppModel : public QObject {
    Q_OBJECT
public:
    static constexpr const char* initialStatus = "範囲を選択すると、認識した文字をコピーします。";

    // `loginItems` is required: the desktop's login item, through the platform.
    AppModel(OCRSettings settings, std::shared_ptr<LoginItemController> loginItems,
             bool screenPermission = true, double screenHeight = 0,
             std::shared_ptr<AvailabilityChecker> checker = nullptr, QObject* parent = nullptr);
    ~AppModel() override;

    const OCRSettings& settings() const { return settings_; }
    void setSettings(const OCRSettings& settings);
    const QString& status() const { return status_; }
    void setStatus(const QString& status);
    const std::optional<QString>& shortcutError() const { return shortcutError_; }
    void setShortcutError(const std::optional<QString>& error);
    // Where the registered combination lives, from the desktop's key service; nothing when there
    // is nothing to say.
    const std::optional<HotkeyService::Note>& shortcutNote() const { return shortcutNote_; }
    void setShortcutNote(const std::optional<HotkeyService::Note>& note);
    bool isBusy() const { return isBusy_; }
    void setBusy(bool busy);
    bool recording() const { return recording_; }
    void setRecording(bool recording);
    bool permission() const { return permission_; }
    void setPermission(bool permission);
    // Whether the desktop shows a tray; without one the form is the only way to quit.
    bool trayAvailable() const { return trayAvailable_; }
    void setTrayAvailable(bool available);
    // Whether this session asks for a screen-recording permission at all (not on X11).
    bool permissionApplies() const { return permissionApplies_; }
    void setPermissionApplies(bool applies);
    const std::optional<bool>& notificationsAllowed() const { return notificationsAllowed_; }
    void setNotificationsAllowed(const std::optional<bool>& allowed);
    LoginItemState loginItemState() const { return loginItemState_; }
    bool isUpdatingLoginItem() const { return isUpdatingLoginItem_; }
    const std::optional<QString>& loginItemError() const { return loginItemError_; }
    bool updatesAvailable() const { return updatesAvailable_; }
    void setUpdatesAvailable(bool available);
    bool autoUpdate() const { return autoUpdate_; }
    void setAutoUpdate(bool on);
    double settingsHeightLimit() const { return settingsHeightLimit_; }
    void setSettingsHeightLimit(double limit);

    // The availability check of the chosen backend, mirrored from the checker.
    const AvailabilityState& availabilityState() const { return availabilityState_; }
    AvailabilityChecker& checker() const { return *checker_; }
    bool isChecking() const { return availabilityState_.isChecking(); }
    // Does nothing while a capture runs.
    void checkAvailability();
    void recheckAvailability();
    std::vector<OCRModel> models() const;
    bool supportsFast() const;
    std::string fastReason() const;
    std::optional<OCRModel> selectedModel() const;
    bool canUseFast() const;

    // Fast mode of the current backend; the cost consent follows the switch.
    void setFastMode(bool on);

    void refreshLoginItem();
    void setLoginEnabled(bool enabled);
    LoginItemController& loginItems() const { return *loginItems_; }

    // Filled by the controller at launch; absent ones are not called.
    std::function<void()> saveAction;
    std::function<void(std::optional<Shortcut>)> shortcutAction;
    std::function<void(bool)> recordingAction;
    std::function<void()> captureAction;
    std::function<void()> cancelAction;
    std::function<void(PermissionKind)> permissionAction;
    std::function<void(bool)> autoUpdateAction;
    std::function<void()> updateCheckAction;
    std::function<void()> quitAction;

signals:
    void settingsChanged();
    void statusChanged();
    void shortcutErrorChanged();
    void shortcutNoteChanged();
    void isBusyChanged();
    void recordingChanged();
    void permissionChanged();
    void permissionAppliesChanged();
    void trayAvailableChanged();
    void notificationsAllowedChanged();
    void loginItemStateChanged();
    void isUpdatingLoginItemChanged();
    void loginItemErrorChanged();
    void updatesAvailableChanged();
    void autoUpdateChanged();
    void settingsHeightLimitChanged();
    void availabilityStateChanged();

private:
    OCRSettings settings_;
    QString status_ = QString::fromUtf8(initialStatus);
    std::optional<QString> shortcutError_;
    std::optional<HotkeyService::Note> shortcutNote_;
    bool isBusy_ = false;
    bool recording_ = false;
    bool permission_ = true;
    bool permissionApplies_ = true;
    bool trayAvailable_ = true;
    std::optional<bool> notificationsAllowed_;
    LoginItemState loginItemState_ = LoginItemState::notRegistered;
    bool isUpdatingLoginItem_ = false;
    std::optional<QString> loginItemError_;
    bool updatesAvailable_ = false;
    bool autoUpdate_ = false;
    double settingsHeightLimit_ = 820;
    AvailabilityState availabilityState_;
    std::shared_ptr<LoginItemController> loginItems_;
    std::shared_ptr<AvailabilityChecker> checker_;
};

// Calls `receive` with the current value at once and after every change, while `context` lives.
template <class Getter, class Receiver>
void observe(AppModel* model, void (AppModel::*changed)(), Getter getter, QObject* context,
             Receiver receive) {
    receive((model->*getter)());
    QObject::connect(model, changed, context,
                     [model, getter, receive]() mutable { receive((model->*getter)()); });
}
