#pragma once

#include "platform/LoginItemService.h"

#include <memory>
#include <optional>
#include <string>

// The text shown under the login switch for a state, if any.
std::optional<std::string> note(LoginItemState state);

// Switches the login item on or off. Keeps no state: every answer is read from the desktop.
// setEnabled blocks on file system calls; callers run it off the GUI thread.
class LoginItemController {
public:
    explicit LoginItemController(std::shared_ptr<LoginItemService> service);

    LoginItemState state() const { return service_->state(); }
    // The state read anew after the change; LoginItemError when the desktop refused it.
    LoginItemState setEnabled(bool enabled);
    // GUI thread.
    void openSettings() const { service_->openSettings(); }

private:
    std::shared_ptr<LoginItemService> service_;
};
