#pragma once

#include "platform/UpdateFramework.h"

#include <functional>
#include <optional>
#include <string>

class UserDefaults;

// The program's answers to the update framework: it takes over the moment of installation,
// keeps quiet about scheduled updates while the user is elsewhere, and marks the relaunch.
// GUI thread only; a callback from another thread stops the program.
class UpdaterEvents : public UpdateFramework::Delegate {
public:
    using Downloaded = std::function<void(std::function<void()> installNow)>;
    using Pending = std::function<void(std::optional<std::string> version)>;

    UpdaterEvents(Downloaded downloaded, Pending pending, UserDefaults& defaults);

    bool willInstallOnQuit(std::function<void()> installNow) override;
    void willRelaunch() override;
    bool supportsGentleReminders() override { return true; }
    bool shouldShowScheduledUpdate(bool immediateFocus) override { return immediateFocus; }
    void willHandleShowingUpdate(bool handleShowing, const std::string& displayVersion) override;
    void didReceiveUserAttention() override;
    void willEndUpdateSession() override;

private:
    Downloaded downloaded_;
    Pending pending_;
    UserDefaults& defaults_;
};
