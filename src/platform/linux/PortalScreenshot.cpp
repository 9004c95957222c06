#include "platform/linux/PortalScreenshot.h"

#include "common/FileBytes.h"
#include "job/Cancellation.h"
#include "model/OCRError.h"
#include "platform/linux/PortalImage.h"
#include "platform/linux/PortalRequest.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QUrl>
#include <QVariantMap>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

const QString kScreenshot = QStringLiteral("org.freedesktop.portal.Screenshot");

// The first call may start the portal and its backends.
constexpr int kCallTimeoutMs = 10000;
constexpr int kQueryTimeoutMs = 3000;
constexpr auto kWaitSlice = std::chrono::milliseconds(200);

// What the portal answered, handed from the request's thread to the job's.
struct Answer {
    std::mutex lock;
    std::condition_variable arrived;
    std::optional<uint32_t> code;
    QString uri;
};

} // namespace

bool PortalScreenshot::select(const Request& request) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(std::max(0.0, request.timeLimit)));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;

    auto answer = std::make_shared<Answer>();
    PortalRequest portal([answer](uint32_t code, const QVariantMap& results) {
        std::lock_guard guard(answer->lock);
        answer->code = code;
        answer->uri = results.value(QStringLiteral("uri")).toString();
        answer->arrived.notify_all();
    });
    if (!portal.listen())
        return false;

    // A picture the portal makes for this request is no older than this.
    const auto requested = std::chrono::system_clock::now();
    auto call = QDBusMessage::createMethodCall(QString::fromLatin1(PortalRequest::kService),
                                               QString::fromLatin1(PortalRequest::kPath),
                                               kScreenshot, QStringLiteral("Screenshot"));
    call << QString() // no parent window: a tray program has none
         << QVariantMap{{QStringLiteral("handle_token"), portal.token()},
                        {QStringLiteral("interactive"), true},
                        {QStringLiteral("modal"), true}};
    const QDBusReply<QDBusObjectPath> reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (!reply.isValid())
        return false;
    if (!portal.follow(reply.value().path())) {
        portal.close();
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
                portal.close();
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
    return PortalRequest::version(kScreenshot, kCallTimeoutMs);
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
