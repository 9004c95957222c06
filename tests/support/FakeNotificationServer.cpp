/*
 * Answers the freedesktop notification calls on a bus connection of its own and records them in
 * public vectors that a test reads back. The constructor connects, exports the object and claims
 * the name, and the destructor undoes this. Notify either refuses or hands out an id, depending on
 * a flag the test sets.
 */
#include "support/FakeNotificationServer.h"

#include <QDBusConnectionInterface>
#include <QUuid>

namespace {
const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
}

FakeNotificationServer::FakeNotificationServer(const QString& address, QStringList capabilities)
    : connection_(QDBusConnection::connectToBus(address, "fake-notifications-" +
                                                             QUuid::createUuid().toString())),
      capabilities_(std::move(capabilities)) {
    // The name is claimed last, so a client that sees it finds the object already exported.
    registered_ = connection_.isConnected() &&
                  connection_.registerObject("/org/freedesktop/Notifications", this,
                                             QDBusConnection::ExportAllSlots) &&
                  connection_.registerService(serviceName);
}

FakeNotificationServer::~FakeNotificationServer() {
    connection_.unregisterService(serviceName);
    connection_.unregisterObject("/org/freedesktop/Notifications");
    QDBusConnection::disconnectFromBus(connection_.name());
}

QStringList FakeNotificationServer::GetCapabilities() {
    ++capabilityQueries;
    return capabilities_;
}

uint FakeNotificationServer::Notify(const QString& appName, uint replacesId, const QString&,
                                    const QString& summary, const QString& body, const QStringList&,
                                    const QVariantMap& hints, int timeout) {
    if (refusesNotify_) {
        // Once an error reply is sent, Qt drops the return value, so the 0 never reaches the
        // caller.
        sendErrorReply(QDBusError::Failed, "refused");
        return 0;
    }
    notifications.push_back({appName, replacesId, summary, body, hints, timeout});
    // A replacement keeps its id: calls with replacesId 0, 0 and 1 return 1, 2 and 1.
    return replacesId ? replacesId : nextId_++;
}

void FakeNotificationServer::CloseNotification(uint id) {
    closed.push_back(id);
}

QString FakeNotificationServer::GetServerInformation(QString& vendor, QString& version,
                                                     QString& specVersion) {
    vendor = "Korvane tests";
    version = "1";
    specVersion = "1.2";
    return "fake";
}
