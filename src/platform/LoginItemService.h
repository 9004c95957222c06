#pragma once

#include <memory>

// The login item as the desktop reports it, read anew each time.
enum class LoginItemState { notRegistered, enabled, requiresApproval, notFound };

constexpr bool isRegistered(LoginItemState state) {
    return state == LoginItemState::enabled || state == LoginItemState::requiresApproval;
}

// Starting this program at login. register and unregister throw on failure with the platform's
// own error; blocking calls, run off the GUI thread by the caller.
class LoginItemService {
public:
    virtual ~LoginItemService() = default;
    virtual LoginItemState state() const = 0;
    virtual void registerItem() = 0;
    virtual void unregisterItem() = 0;
    // Opens the desktop's own settings for programs started at login. GUI thread.
    virtual void openSettings() = 0;
};
