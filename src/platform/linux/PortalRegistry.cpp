#include "platform/linux/PortalRegistry.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

namespace PortalRegistry {

void announce(const QString& applicationId) {
    auto call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"),
        QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.host.portal.Registry"), QStringLiteral("Register"));
    call << applicationId << QVariantMap();
    // A portal without the registry answers with an error that changes nothing.
    QDBusConnection::sessionBus().send(call);
}

} // namespace PortalRegistry
