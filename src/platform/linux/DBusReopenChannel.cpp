#include "platform/linux/DBusReopenChannel.h"

#include <QDBusMessage>
#include <unistd.h>

DBusReopenChannel::DBusReopenChannel(QDBusConnection connection, QString userIdentifier,
                                     QObject* parent)
    : QObject(parent), connection_(std::move(connection)),
      userIdentifier_(userIdentifier.isEmpty() ? currentUserIdentifier()
                                               : std::move(userIdentifier)) {}

DBusReopenChannel::~DBusReopenChannel() {
    observe({});
}

QString DBusReopenChannel::currentUserIdentifier() {
    return QString::number(::getuid());
}

void DBusReopenChannel::post() {
    auto signal = QDBusMessage::createSignal(path, interface, member);
    signal << userIdentifier_;
    connection_.send(signal);
}

void DBusReopenChannel::observe(std::function<void()> observer) {
    observer_ = std::move(observer);
    const bool wanted = bool(observer_);
    if (wanted == subscribed_)
        return;
    // The arg0 match keeps other users' signals from even reaching us.
    const QStringList match{userIdentifier_};
    if (wanted)
        subscribed_ = connection_.connect(QString(), path, interface, member, match, QString(),
                                          this, SLOT(onReopen(QDBusMessage)));
    else
        subscribed_ = !connection_.disconnect(QString(), path, interface, member, match, QString(),
                                              this, SLOT(onReopen(QDBusMessage)));
}

void DBusReopenChannel::onReopen(const QDBusMessage& message) {
    // The session bus admits only this user's processes; the argument keeps apart the users of a
    // bus that is shared after all (a system-wide daemon configured to allow it).
    const auto arguments = message.arguments();
    if (arguments.size() != 1 || arguments.first().toString() != userIdentifier_)
        return;
    if (observer_)
        observer_();
}
