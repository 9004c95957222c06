/*
 * Carries update events from the framework into controller state and runs a waiting installation
 * once canInstall() agrees. The framework calls UpdaterEvents, whose two callbacks store the
 * installer or the pending version here. An installer that arrives at a busy moment stays in
 * installNow_ until a later installIfIdle() call.
 */
#include "system/UpdateController.h"

#include "system/UpdaterEvents.h"

#include <utility>

UpdateController::UpdateController(std::shared_ptr<UpdateFramework> framework,
                                   UserDefaults& defaults) {
    if (!framework)
        return;
    // The callbacks hold the controller weakly: a framework callback after the controller is
    // gone does nothing.
    std::weak_ptr<UpdateController*> weak = self_;
    events_ = std::make_unique<UpdaterEvents>(
        [weak](std::function<void()> installNow) {
            if (auto self = weak.lock()) {
                (*self)->installNow_ = std::move(installNow);
                (*self)->installIfIdle();
            }
        },
        [weak](std::optional<std::string> version) {
            if (auto self = weak.lock())
                (*self)->setPendingVersion(std::move(version));
        },
        defaults);
    // Set before start(), so that a callback made during start() already finds isAvailable() true.
    framework_ = std::move(framework);
    framework_->start(*events_);
}

UpdateController::~UpdateController() {
    // First, so that a callback sent while the framework is being released can no longer lock its
    // weak pointer.
    self_.reset();
    framework_.reset(); // before the events it calls
}

bool UpdateController::automaticallyUpdates() const {
    return framework_ && framework_->automaticallyChecksForUpdates() &&
           framework_->automaticallyDownloadsUpdates();
}

void UpdateController::setAutomaticallyUpdates(bool on) {
    if (!framework_)
        return;
    framework_->setAutomaticallyChecksForUpdates(on);
    framework_->setAutomaticallyDownloadsUpdates(on);
}

void UpdateController::checkForUpdates() {
    if (bringToFront)
        bringToFront();
    if (framework_)
        framework_->checkForUpdates();
}

void UpdateController::installIfIdle() {
    if (!installNow_ || !canInstall())
        return;
    // Emptied before the call, so that an installIfIdle() made from within install() finds nothing
    // to run.
    auto install = std::exchange(installNow_, nullptr); // at most once
    install();
}

void UpdateController::setPendingVersion(std::optional<std::string> version) {
    pendingVersion_ = std::move(version);
    if (onChange)
        onChange();
}
