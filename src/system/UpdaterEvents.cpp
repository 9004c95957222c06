/*
 * Turns the framework's delegate calls into the two callbacks given at construction, and leaves
 * the relaunch mark in the user defaults.
 */
#include "system/UpdaterEvents.h"

#include "system/UpdateRelaunch.h"

#include <QCoreApplication>
#include <QThread>
#include <cstdlib>

namespace {
void requireGuiThread() {
    // Without an application object there is no GUI thread to compare with, so that case aborts as
    // well.
    if (!QCoreApplication::instance() ||
        QThread::currentThread() != QCoreApplication::instance()->thread())
        std::abort();
}
} // namespace

UpdaterEvents::UpdaterEvents(Downloaded downloaded, Pending pending, UserDefaults& defaults)
    : downloaded_(std::move(downloaded)), pending_(std::move(pending)), defaults_(defaults) {}

bool UpdaterEvents::willInstallOnQuit(std::function<void()> installNow) {
    requireGuiThread();
    downloaded_(std::move(installNow));
    return true;
}

void UpdaterEvents::willRelaunch() {
    UpdateRelaunch::mark(defaults_);
}

void UpdaterEvents::willHandleShowingUpdate(bool handleShowing, const std::string& displayVersion) {
    requireGuiThread();
    // When the framework shows the update itself, the pending version stays as it was; with false
    // and "1.2.0" it becomes 1.2.0.
    if (!handleShowing)
        pending_(displayVersion);
}

void UpdaterEvents::didReceiveUserAttention() {
    requireGuiThread();
    pending_(std::nullopt);
}

void UpdaterEvents::willEndUpdateSession() {
    requireGuiThread();
    pending_(std::nullopt);
}
