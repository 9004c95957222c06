#pragma once

#include "platform/NotificationCenter.h"

#include <QString>
#include <functional>
#include <memory>

struct OCRSettings;

// Announces a successful copy as a desktop notification and answers the notification permission
// for the rest of the program. One per application; GUI thread only.
class CopyNotification {
public:
    enum class Delivery { disabled, delivered, permissionMissing, failed };

    static constexpr const char* identifier = "korvane.copy.success";
    static constexpr int previewLength = 160; // user-perceived characters

    explicit CopyNotification(std::shared_ptr<NotificationCenter> center);

    // The completion runs exactly once on the GUI thread: at once with `disabled` when the copy
    // feedback is not a notification, else after the center has answered. A later deliver() or
    // cancelPendingDelivery() turns a delivery still waiting for its permission answer into
    // `disabled`.
    void deliver(const QString& text, const OCRSettings& settings,
                 std::function<void(Delivery)> completion);
    void cancelPendingDelivery();

    void permissionStatus(std::function<void(NotificationAuthorization)> completion);
    void request(std::function<void(bool granted)> completion);

    static bool shouldShowFallback(Delivery delivery, bool notificationsEnabled);
    // The notification for a copy of `text`, its beginning as body or just the count.
    static NotificationRequest successRequest(const QString& text, bool preview);
    // Extended grapheme clusters, what a reader counts as characters.
    static qsizetype characterCount(const QString& text);

private:
    std::shared_ptr<NotificationCenter> center_;
    std::shared_ptr<unsigned> generation_ = std::make_shared<unsigned>(0);
};
