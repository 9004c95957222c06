/*
 * Waits for the Response signal of one portal request on a thread of its own, and provides tokens
 * and a version query for portal calls. The token fixes the request's path in advance, so listen()
 * can subscribe before the call is made; follow() moves the subscription if the portal names
 * another path. The callback runs on the request's thread, at most once.
 */
#include "platform/linux/PortalRequest.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QRandomGenerator>
#include <QThread>
#include <atomic>

namespace {

const QString kService = QString::fromLatin1(PortalRequest::kService);
const QString kPath = QString::fromLatin1(PortalRequest::kPath);
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");

// Deleting a running QThread is fatal, hence the wait. It must not run on that same thread, which
// would wait for itself.
void endThread(QThread* thread) {
    thread->quit();
    thread->wait();
    delete thread;
}

} // namespace

class PortalRequest::Receiver : public QObject {
    Q_OBJECT
public:
    explicit Receiver(Answered answered) : answered_(std::move(answered)) {}

public slots:
    void response(uint code, const QVariantMap& results) {
        // The first answer wins; the exchange marks it taken before the callback runs.
        if (!done_.exchange(true) && answered_)
            answered_(code, results);
    }

private:
    Answered answered_;
    std::atomic<bool> done_{false};
};

PortalRequest::PortalRequest(Answered answered)
    : token_(newToken()), thread_(new QThread, &endThread),
      receiver_(new Receiver(std::move(answered))) {
    // The slot then runs in that thread's event loop, so an answer gets through even while the
    // creating thread is blocked.
    receiver_->moveToThread(thread_.get());
    QObject::connect(thread_.get(), &QThread::finished, receiver_, &QObject::deleteLater);
    thread_->start();
}

PortalRequest::~PortalRequest() {
    unsubscribe();
}

bool PortalRequest::listen() {
    // The bus name ":1.42" loses its colon and becomes "1_42", the form used in request paths.
    QString sender = QDBusConnection::sessionBus().baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return subscribe(
        QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token_));
}

bool PortalRequest::follow(const QString& handle) {
    // Already subscribed to this path: connecting again would gain nothing.
    return handle == path_ || subscribe(handle);
}

void PortalRequest::close() const {
    if (!path_.isEmpty())
        QDBusConnection::sessionBus().send(
            QDBusMessage::createMethodCall(kService, path_, kRequest, QStringLiteral("Close")));
}

bool PortalRequest::subscribe(const QString& path) {
    // At most one path is subscribed at a time. If connecting fails, path_ stays empty and close()
    // sends nothing.
    unsubscribe();
    if (!QDBusConnection::sessionBus().connect(kService, path, kRequest, QStringLiteral("Response"),
                                               receiver_, SLOT(response(uint, QVariantMap))))
        return false;
    path_ = path;
    return true;
}

void PortalRequest::unsubscribe() {
    if (!path_.isEmpty())
        QDBusConnection::sessionBus().disconnect(kService, path_, kRequest,
                                                 QStringLiteral("Response"), receiver_,
                                                 SLOT(response(uint, QVariantMap)));
    path_.clear();
}

QString PortalRequest::newToken() {
    // Padded to 16 hex digits, so the length is fixed: 255 ends in 00000000000000ff.
    return QStringLiteral("korvane%1")
        .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
}

std::optional<uint32_t> PortalRequest::version(const QString& interface, int timeoutMs) {
    auto get = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << interface << QStringLiteral("version");
    const QDBusReply<QDBusVariant> reply =
        QDBusConnection::sessionBus().call(get, QDBus::Block, timeoutMs);
    if (!reply.isValid())
        return std::nullopt;
    bool ok = false;
    const uint value = reply.value().variant().toUInt(&ok);
    // A value that is not a number counts as no version, like a failed call.
    return ok ? std::optional<uint32_t>(value) : std::nullopt;
}

#include "PortalRequest.moc"
