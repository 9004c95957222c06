/*
 * Keeps the shared state and announces each change through Qt signals. The setters store a value
 * and emit its signal by way of one helper. Model and fast-mode queries are computed on demand
 * from the last availability state, which a connection to the checker keeps current. Changing the
 * login item runs on a thread of its own and comes back to the GUI thread through the event queue,
 * with a flag that holds off a second change and refreshes meanwhile.
 */
#include "appmodel/AppModel.h"

#include "system/LoginItemController.h"

#include <QCoreApplication>
#include <QPointer>
#include <thread>

// The settings window's height limit leaves 80 units of the screen free: 1080 gives 1000, while an
// unknown height of 0 gives 820. Without a checker from the caller the model makes its own.
AppModel::AppModel(OCRSettings settings, std::shared_ptr<LoginItemController> loginItems,
                   bool screenPermission, double screenHeight,
                   std::shared_ptr<AvailabilityChecker> checker, QObject* parent)
    : QObject(parent), settings_(std::move(settings)), permission_(screenPermission),
      settingsHeightLimit_(screenHeight > 0 ? screenHeight - 80 : 820),
      loginItems_(std::move(loginItems)),
      checker_(checker ? std::move(checker) : std::make_shared<AvailabilityChecker>()) {
    // Copied by hand because the signal reports later changes only. The connection has the model
    // as its context, so it ends with the model even if the shared checker lives on.
    availabilityState_ = checker_->state();
    connect(checker_.get(), &AvailabilityChecker::stateChanged, this,
            [this](const AvailabilityState& state) {
                availabilityState_ = state;
                emit availabilityStateChanged();
            });
}

AppModel::~AppModel() = default;

namespace {
// Stores before emitting, so a slot that reads the getter sees the new value. It emits for an
// equal value too; a slot that sets the same property unconditionally from its own change signal
// would therefore recurse.
template <class T, class Signal>
void assign(AppModel* model, T& field, const T& value, Signal signal) {
    field = value;
    emit(model->*signal)();
}
} // namespace

void AppModel::setSettings(const OCRSettings& s) {
    // Compared before the assignment, which would make both sides equal.
    const bool otherBackend = s.backend != settings_.backend;
    assign(this, settings_, s, &AppModel::settingsChanged);
    // What the last capture said belongs to the backend it used, not to the one chosen now.
    if (otherBackend && !isBusy_)
        setStatus(QString::fromUtf8(initialStatus));
}
void AppModel::setStatus(const QString& s) {
    assign(this, status_, s, &AppModel::statusChanged);
}
void AppModel::setShortcutError(const std::optional<QString>& e) {
    assign(this, shortcutError_, e, &AppModel::shortcutErrorChanged);
}
void AppModel::setShortcutNote(const std::optional<HotkeyService::Note>& note) {
    assign(this, shortcutNote_, note, &AppModel::shortcutNoteChanged);
}
void AppModel::setBusy(bool b) {
    assign(this, isBusy_, b, &AppModel::isBusyChanged);
}
void AppModel::setRecording(bool r) {
    assign(this, recording_, r, &AppModel::recordingChanged);
}
void AppModel::setPermission(bool p) {
    assign(this, permission_, p, &AppModel::permissionChanged);
}

void AppModel::setTrayAvailable(bool available) {
    assign(this, trayAvailable_, available, &AppModel::trayAvailableChanged);
}

void AppModel::setPermissionApplies(bool applies) {
    assign(this, permissionApplies_, applies, &AppModel::permissionAppliesChanged);
}
void AppModel::setNotificationsAllowed(const std::optional<bool>& a) {
    assign(this, notificationsAllowed_, a, &AppModel::notificationsAllowedChanged);
}
void AppModel::setUpdatesAvailable(bool a) {
    assign(this, updatesAvailable_, a, &AppModel::updatesAvailableChanged);
}
void AppModel::setAutoUpdate(bool on) {
    assign(this, autoUpdate_, on, &AppModel::autoUpdateChanged);
}
void AppModel::setSettingsHeightLimit(double l) {
    assign(this, settingsHeightLimit_, l, &AppModel::settingsHeightLimitChanged);
}
void AppModel::checkAvailability() {
    if (isBusy_)
        return;
    checker_->start(settings_);
}

// Cancels first because the checker refuses to start while a check runs. During a capture the new
// check does not begin, and the state stays idle with the prompt.
void AppModel::recheckAvailability() {
    checker_->cancel(AvailabilityState::promptMessage);
    checkAvailability();
}

// Empty until a check has succeeded, and again while a new one runs, since starting a check clears
// the discovery.
std::vector<OCRModel> AppModel::models() const {
    const auto& d = availabilityState_.discovery;
    return d ? d->models : std::vector<OCRModel>{};
}
bool AppModel::supportsFast() const {
    const auto& d = availabilityState_.discovery;
    return d && d->fastSupported;
}
std::string AppModel::fastReason() const {
    const auto& d = availabilityState_.discovery;
    return d ? d->fastReason : std::string();
}

// An explicit choice never falls back: if its id is not in the list, the result is nothing. With
// no choice made, the first model marked default wins, or else the first of the list; for models A
// and B with only B marked, that is B.
std::optional<OCRModel> AppModel::selectedModel() const {
    const auto list = models();
    const std::string& choice = settings_.modelChoice();
    if (!choice.empty()) {
        for (const auto& m : list)
            if (m.id == choice)
                return m;
        return std::nullopt;
    }
    for (const auto& m : list)
        if (m.isDefault)
            return m;
    if (list.empty())
        return std::nullopt;
    return list.front();
}

bool AppModel::canUseFast() const {
    auto model = selectedModel();
    return supportsFast() && model && model->fastTier.has_value();
}

// Changes a copy, so that switch and consent reach observers together in one settingsChanged.
// Switching off also withdraws the consent.
void AppModel::setFastMode(bool on) {
    OCRSettings s = settings_;
    s.setFastMode(on);
    s.fastCostConsent = on;
    setSettings(s);
}

// Skipped during a change, whose completion reads the state itself. An old error is cleared only
// when the state has moved on; otherwise it stays visible.
void AppModel::refreshLoginItem() {
    if (isUpdatingLoginItem_)
        return;
    const LoginItemState state = loginItems_->state();
    if (state != loginItemState_)
        assign(this, loginItemError_, std::optional<QString>(), &AppModel::loginItemErrorChanged);
    assign(this, loginItemState_, state, &AppModel::loginItemStateChanged);
}

void AppModel::setLoginEnabled(bool enabled) {
    if (isUpdatingLoginItem_)
        return;
    assign(this, isUpdatingLoginItem_, true, &AppModel::isUpdatingLoginItemChanged);
    assign(this, loginItemError_, std::optional<QString>(), &AppModel::loginItemErrorChanged);
    // The thread only carries this pointer; it is tested on the GUI thread. The shared pointer
    // beside it keeps the controller alive if the model goes first.
    QPointer<AppModel> self(this);
    auto items = loginItems_;
    std::thread([self, items, enabled] {
        std::optional<QString> error;
        try {
            items->setEnabled(enabled);
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        // The application is the context because the model may be gone by the time the thread is
        // done.
        QMetaObject::invokeMethod(
            qApp,
            [self, items, error] {
                if (!self)
                    return;
                assign(self.data(), self->isUpdatingLoginItem_, false,
                       &AppModel::isUpdatingLoginItemChanged);
                // Read back instead of derived from `enabled`, since the request may have failed.
                // Going through refreshLoginItem() here could clear an error, so the fields are
                // set directly.
                assign(self.data(), self->loginItemState_, items->state(),
                       &AppModel::loginItemStateChanged);
                if (error)
                    assign(self.data(), self->loginItemError_, error,
                           &AppModel::loginItemErrorChanged);
            },
            Qt::QueuedConnection);
    }).detach();
}
