#pragma once

#include "platform/NotificationCenter.h"

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <map>

// Notifications through org.freedesktop.Notifications on the session bus. A server that answers
// is authorised; no server at all (ServiceUnknown) is not yet determined; any other failure to
// reach it counts as denied. Identifiers map to the server's ids through replaces_id.
class FreedesktopNotificationCenter : public QObject, public NotificationCenter {
    Q_OBJECT
public:
    explicit FreedesktopNotificationCenter(
        QDBusConnection connection = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    void authorizationStatus(std::function<void(NotificationAuthorization)> completion) override;
    void requestAuthorization(std::function<void(bool)> completion) override;
    void add(const NotificationRequest& request, std::function<void(bool)> completion) override;
    void removeDelivered(const std::string& identifier) override;
    void removePending(const std::string& identifier) override;

private:
    QDBusConnection connection_;
    QStringList capabilities_; // from the last answer of the server
    std::map<std::string, uint> ids_;
};
