#pragma once

#include "platform/UpdateFramework.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class UpdaterEvents;
class UserDefaults;

// The thin layer around the update framework: whether updates are offered at all, the automatic
// switch, a manual check, and the moment of installation, which waits until the program is idle.
// Without a framework (every Linux build) nothing is offered and every operation is inert.
// GUI thread only.
class UpdateController {
public:
    explicit UpdateController(std::shared_ptr<UpdateFramework> framework, UserDefaults& defaults);
    ~UpdateController();
    UpdateController(const UpdateController&) = delete;
    UpdateController& operator=(const UpdateController&) = delete;

    bool isAvailable() const { return framework_ != nullptr; }

    // True only while automatic checking and automatic downloading are both on.
    bool automaticallyUpdates() const;
    void setAutomaticallyUpdates(bool on);

    // Brings the program to the front, then lets the framework check with its own interface.
    void checkForUpdates();
    // Installs a downloaded update and relaunches, if one waits and canInstall() agrees.
    void installIfIdle();

    // Asked before installing; true until the application sets its idle test.
    std::function<bool()> canInstall = [] { return true; };
    // Called whenever pendingVersion changes.
    std::function<void()> onChange;
    // Runs first in checkForUpdates().
    std::function<void()> bringToFront;

    // The display version of an update that waits for the user and that the framework did not
    // show itself.
    const std::optional<std::string>& pendingVersion() const { return pendingVersion_; }
    bool hasDownloadedUpdate() const { return static_cast<bool>(installNow_); }

private:
    void setPendingVersion(std::optional<std::string> version);

    std::unique_ptr<UpdaterEvents> events_;
    std::shared_ptr<UpdateFramework> framework_; // after events_: it calls them until it is gone
    std::optional<std::string> pendingVersion_;
    std::function<void()> installNow_;
    std::shared_ptr<UpdateController*> self_ = std::make_shared<UpdateController*>(this);
};
