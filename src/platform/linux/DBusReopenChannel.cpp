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

void DBusReopenChannel::post(Request request) {
    auto signal = QDBusMessage::createSignal(path, interface,
                                             request == Request::settings ? settingsMember
                                             : request == Request::quit   ? quitMember
                                                                          : member);
    signal << userIdentifier_;
    connection_.send(signal);
}

void DBusReopenChannel::observe(std::function<void(Request)> observer) {
    observer_ = std::move(observer);
    const bool wanted = bool(observer_);
    if (wanted != subscribed_)
        subscribed_ = subscribe(wanted) ? wanted : subscribed_;
}

bool DBusReopenChannel::subscribe(bool wanted) {
    // The arg0 match keeps other users' signals from even reaching us.
    const QStringList match{userIdentifier_};
    const auto change = [&](const char* name, const char* slot) {
        return wanted ? connection_.connect(QString(), path, interface, name, match, QString(),
                                            this, slot)
                      : connection_.disconnect(QString(), path, interface, name, match, QString(),
                                               this, slot);
    };
    const bool reopen = change(member, SLOT(onReopen(QDBusMessage)));
    const bool settings = change(settingsMember, SLOT(onShowSettings(QDBusMessage)));
    const bool quit = change(quitMember, SLOT(onQuit(QDBusMessage)));
    return reopen && settings && quit;
}

bool DBusReopenChannel::fromThisUser(const QDBusMessage& message) const {
    // The session bus admits only this user's processes; the argument keeps apart the users of a
    // bus that is shared after all (a system-wide daemon configured to allow it).
    const auto arguments = message.arguments();
    return arguments.size() == 1 && arguments.first().toString() == userIdentifier_;
}

void DBusReopenChannel::onReopen(const QDBusMessage& message) {
    if (fromThisUser(message) && observer_)
        observer_(Request::capture);
}

void DBusReopenChannel::onShowSettings(const QDBusMessage& message) {
    if (fromThisUser(message) && observer_)
        observer_(Request::settings);
}

void DBusReopenChannel::onQuit(const QDBusMessage& message) {
    if (fromThisUser(message) && observer_)
        observer_(Request::quit);
}
