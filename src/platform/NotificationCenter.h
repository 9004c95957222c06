#pragma once

#include <functional>
#include <string>

enum class NotificationAuthorization { notDetermined, denied, authorized, provisional };

// One notification as this program sends it: no sound, shown at the normal level.
struct NotificationRequest {
    std::string identifier; // a later request with the same identifier replaces this one
    std::string title;
    std::string body; // plain text
    bool operator==(const NotificationRequest&) const = default;
};

// The desktop's notification service. Every completion runs later on the GUI thread, exactly
// once, unless the center is destroyed first. GUI thread only.
class NotificationCenter {
public:
    virtual ~NotificationCenter() = default;
    virtual void authorizationStatus(std::function<void(NotificationAuthorization)> completion) = 0;
    virtual void requestAuthorization(std::function<void(bool granted)> completion) = 0;
    virtual void add(const NotificationRequest& request,
                     std::function<void(bool accepted)> completion) = 0;
    // Withdraws the shown notification with this identifier, if any.
    virtual void removeDelivered(const std::string& identifier) = 0;
    // Drops a scheduled, not yet shown notification with this identifier, if any.
    virtual void removePending(const std::string& identifier) = 0;
};
