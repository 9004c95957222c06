/*
 * Looks up the uid behind a bus connection with one asynchronous call to the bus daemon, whose
 * answer reaches the caller through a watcher.
 */
#include "platform/linux/BusSenderUser.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace BusSenderUser {

namespace {

constexpr int kTimeoutMs = 5000;

} // namespace

void ask(const QDBusConnection& bus, const QString& sender, QObject* context,
         std::function<void(std::optional<uint>)> done) {
    auto call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixUser"));
    call << sender;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kTimeoutMs), context);
    // With context as both the watcher's parent and the receiver, destroying it drops a pending
    // answer, so done may capture pointers into context.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [done = std::move(done)](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         const QDBusPendingReply<uint> reply = *finished;
                         // An error reply, such as the timeout after 5000 ms, becomes nullopt.
                         done(reply.isValid() ? std::optional<uint>(reply.value()) : std::nullopt);
                     });
}

} // namespace BusSenderUser
