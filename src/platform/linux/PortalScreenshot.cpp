#include "platform/linux/PortalScreenshot.h"

#include "common/FileBytes.h"
#include "job/Cancellation.h"
#include "model/OCRError.h"
#include "platform/linux/PortalImage.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QRandomGenerator>
#include <QThread>
#include <QUrl>
#include <QVariantMap>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kScreenshot = QStringLiteral("org.freedesktop.portal.Screenshot");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");

// The first call may start the portal and its backends.
constexpr int kCallTimeoutMs = 10000;
constexpr int kQueryTimeoutMs = 3000;
constexpr auto kWaitSlice = std::chrono::milliseconds(200);

// What the portal answered, handed from the receiver's thread to the job's.
struct Answer {
    std::mutex lock;
    std::condition_variable arrived;
    std::optional<uint32_t> code;
    QString uri;
};

} // namespace

// Receives Request.Response on a thread of its own: the job's thread has no event loop.
class PortalResponse : public QObject {
    Q_OBJECT
public:
    explicit PortalResponse(std::shared_ptr<Answer> answer) : answer_(std::move(answer)) {}

public slots:
    void response(uint code, const QVariantMap& results) {
        std::lock_guard guard(answer_->lock);
        if (answer_->code)
            return;
        answer_->code = code;
        answer_->uri = results.value(QStringLiteral("uri")).toString();
        answer_->arrived.notify_all();
    }

private:
    std::shared_ptr<Answer> answer_;
};

namespace {

// The receiver's thread and the subscription, undone in reverse order on every path.
class Subscription {
public:
    explicit Subscription(std::shared_ptr<Answer> answer)
        : bus_(QDBusConnection::sessionBus()), receiver_(new PortalResponse(std::move(answer))) {
        receiver_->moveToThread(&thread_);
        QObject::connect(&thread_, &QThread::finished, receiver_, &QObject::deleteLater);
        thread_.start();
    }
    ~Subscription() {
        unsubscribe();
        thread_.quit();
        thread_.wait();
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;

    bool subscribe(const QString& path) {
        unsubscribe();
        if (!bus_.connect(kService, path, kRequest, QStringLiteral("Response"), receiver_,
                          SLOT(response(uint, QVariantMap))))
            return false;
        path_ = path;
        return true;
    }

private:
    void unsubscribe() {
        if (!path_.isEmpty())
            bus_.disconnect(kService, path_, kRequest, QStringLiteral("Response"), receiver_,
                            SLOT(response(uint, QVariantMap)));
        path_.clear();
    }

    QDBusConnection bus_;
    QThread thread_;
    PortalResponse* receiver_;
    QString path_;
};

void closeRequest(const QString& path) {
    QDBusConnection::sessionBus().send(
        QDBusMessage::createMethodCall(kService, path, kRequest, QStringLiteral("Close")));
}

} // namespace

bool PortalScreenshot::select(const Request& request) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(std::max(0.0, request.timeLimit)));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;

    // The Response signal can come before the call returns: subscribe to the path the portal
    // derives from our name and the token before calling.
    const QString token =
        QStringLiteral("korvane%1")
            .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString expected =
        QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);

    auto answer = std::make_shared<Answer>();
    Subscription subscription(answer);
    if (!subscription.subscribe(expected))
        return false;

    // A picture the portal makes for this request is no older than this.
    const auto requested = std::chrono::system_clock::now();
    auto call =
        QDBusMessage::createMethodCall(kService, kPath, kScreenshot, QStringLiteral("Screenshot"));
    call << QString() // no parent window: a tray program has none
         << QVariantMap{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("interactive"), true},
                        {QStringLiteral("modal"), true}};
    const QDBusReply<QDBusObjectPath> reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (!reply.isValid())
        return false;
    const QString handle = reply.value().path();
    // Portals older than the handle token answer on a path of their own choosing.
    if (handle != expected && !subscription.subscribe(handle)) {
        closeRequest(handle);
        return false;
    }

    QString uri;
    {
        std::unique_lock lock(answer->lock);
        while (!answer->code) {
            const bool cancelled = request.cancellation && request.cancellation->isCancelled();
            const auto now = std::chrono::steady_clock::now();
            if (cancelled || now >= deadline) {
                lock.unlock();
                closeRequest(handle);
                if (cancelled)
                    throw OCRError::cancelled();
                throw OCRError::timeout();
            }
            answer->arrived.wait_until(lock, std::min(now + kWaitSlice, deadline));
        }
        // 1: the user dismissed the chooser; 2: anything else (GNOME's portal also reports a
        // cancel as 2). Neither leaves a picture.
        if (*answer->code != 0)
            return false;
        uri = answer->uri;
    }

    const QUrl url(uri);
    if (!url.isLocalFile())
        return false;
    try {
        PortalImage::take(url.toLocalFile().toStdString(), request.image, maxFileBytes, requested);
    } catch (const std::system_error&) {
        // Not a picture we can trust as ours: no selection.
        return false;
    }
    return true;
}

std::optional<uint32_t> PortalScreenshot::version() {
    auto get = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kScreenshot << QStringLiteral("version");
    const QDBusReply<QDBusVariant> reply =
        QDBusConnection::sessionBus().call(get, QDBus::Block, kCallTimeoutMs);
    if (!reply.isValid())
        return std::nullopt;
    bool ok = false;
    const uint value = reply.value().variant().toUInt(&ok);
    return ok ? std::optional<uint32_t>(value) : std::nullopt;
}

bool PortalScreenshot::isDenied() {
    auto lookup = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.impl.portal.PermissionStore"),
        QStringLiteral("/org/freedesktop/impl/portal/PermissionStore"),
        QStringLiteral("org.freedesktop.impl.portal.PermissionStore"), QStringLiteral("Lookup"));
    lookup << QStringLiteral("screenshot") << QStringLiteral("screenshot");
    const QDBusMessage reply =
        QDBusConnection::sessionBus().call(lookup, QDBus::Block, kQueryTimeoutMs);
    // No store, no table, no answer: nothing was denied.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    // a{sas}: application id → permissions. A program outside a sandbox has the empty id.
    const auto permissions = qdbus_cast<QMap<QString, QStringList>>(reply.arguments().first());
    return permissions.value(QString()).contains(QStringLiteral("no"));
}

#include "PortalScreenshot.moc"
