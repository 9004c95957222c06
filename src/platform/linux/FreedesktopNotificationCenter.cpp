/*
 * Sends notifications over D-Bus without blocking: each query or post goes out as an asynchronous
 * call whose watcher runs the caller's completion once the reply is in. The capability answer
 * decides how later bodies are written, so authorizationStatus or requestAuthorization should have
 * completed before the first add; until then the capability list is empty and bodies go out
 * unescaped. Ids returned by the server are kept per identifier, and both replacing and closing a
 * notification depend on them.
 */
#include "platform/linux/FreedesktopNotificationCenter.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QVariantMap>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
constexpr const char* appName = "Korvane Tobbin";

QDBusMessage call(const QString& method) {
    return QDBusMessage::createMethodCall(service, objectPath, interface, method);
}

// Servers with body-markup read the body as markup; the copied text is the user's data, not ours.
QString markupEscaped(const QString& text) {
    return text.toHtmlEscaped();
}

} // namespace

FreedesktopNotificationCenter::FreedesktopNotificationCenter(QDBusConnection connection,
                                                             QObject* parent)
    : QObject(parent), connection_(std::move(connection)) {}

void FreedesktopNotificationCenter::authorizationStatus(
    std::function<void(NotificationAuthorization)> completion) {
    // The watcher is a child of this object, and this object is also the connection's context: if
    // it is destroyed before the reply, the lambda does not run and the completion is never
    // called.
    auto* watcher =
        new QDBusPendingCallWatcher(connection_.asyncCall(call("GetCapabilities")), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, completion = std::move(completion)](QDBusPendingCallWatcher* pending) {
                pending->deleteLater();
                QDBusPendingReply<QStringList> reply = *pending;
                // A failed call leaves the capabilities of the last good answer in place.
                if (!reply.isError()) {
                    capabilities_ = reply.value();
                    completion(NotificationAuthorization::authorized);
                } else if (reply.error().type() == QDBusError::ServiceUnknown) {
                    completion(NotificationAuthorization::notDetermined);
                } else {
                    completion(NotificationAuthorization::denied);
                }
            });
}

void FreedesktopNotificationCenter::requestAuthorization(std::function<void(bool)> completion) {
    // The desktop asks nobody: a reachable server is all the permission there is.
    authorizationStatus([completion = std::move(completion)](NotificationAuthorization status) {
        completion(status == NotificationAuthorization::authorized);
    });
}

void FreedesktopNotificationCenter::add(const NotificationRequest& request,
                                        std::function<void(bool)> completion) {
    QString body = QString::fromStdString(request.body);
    // A server without the capability shows the text literally, so escaping there would put "&lt;"
    // on the screen in place of "<".
    if (capabilities_.contains(QStringLiteral("body-markup")))
        body = markupEscaped(body);
    // Zero asks for a new notification; a known id makes the server replace that one, so a second
    // add with the same identifier updates it in place.
    const auto known = ids_.find(request.identifier);
    // The urgency hint is a byte on the bus, hence the explicit uchar: a plain int would go out as
    // another D-Bus type.
    QVariantMap hints{{"urgency", QVariant::fromValue<uchar>(1)},
                      {"suppress-sound", true},
                      {"desktop-entry", QStringLiteral("io.korvane.Tobbin")}};
    // Notify reads its arguments by position and D-Bus type, so the order and the uint and int
    // conversions matter; the final -1 leaves the display time to the server.
    auto message = call("Notify");
    message << QString::fromLatin1(appName) << uint(known == ids_.end() ? 0 : known->second)
            << QString() << QString::fromStdString(request.title) << body << QStringList() << hints
            << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, identifier = request.identifier,
             completion = std::move(completion)](QDBusPendingCallWatcher* pending) {
                pending->deleteLater();
                QDBusPendingReply<uint> reply = *pending;
                if (reply.isError()) {
                    completion(false);
                    return;
                }
                // Stored even when an id was known, because the server may answer with a different
                // one.
                ids_[identifier] = reply.value();
                completion(true);
            });
}

void FreedesktopNotificationCenter::removeDelivered(const std::string& identifier) {
    const auto known = ids_.find(identifier);
    // An identifier without a server id, never posted or still awaiting its reply, has nothing to
    // close.
    if (known == ids_.end())
        return;
    auto message = call("CloseNotification");
    message << known->second;
    connection_.send(message); // nothing to do with the answer
}

// Notifications here are shown at once; nothing is ever scheduled for later.
void FreedesktopNotificationCenter::removePending(const std::string&) {}
