/*
 * Announces a copy in two asynchronous steps: it asks the center for the permission state, then
 * posts the request. A shared counter goes up with each delivery and each cancellation, and an
 * answer that finds the counter moved on ends as disabled. All requests carry the same identifier,
 * so an older notification can be removed before the next is added.
 */
#include "feedback/CopyNotification.h"

#include "model/OCRSettings.h"

#include <QCoreApplication>
#include <QTextBoundaryFinder>
#include <QThread>

namespace {

void assertGuiThread() {
    Q_ASSERT(QCoreApplication::instance() &&
             QThread::currentThread() == QCoreApplication::instance()->thread());
}

// The offset just past the first `count` grapheme clusters, and how many there were.
std::pair<qsizetype, qsizetype> graphemePrefix(const QString& text, qsizetype count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype clusters = 0, end = 0;
    // Stops early when the text has fewer clusters. An "e" followed by a combining accent gives an
    // end of 2 code units but 1 cluster, so the end can be passed to left() without splitting a
    // character.
    while (clusters < count) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            break;
        end = next;
        ++clusters;
    }
    return {end, clusters};
}

} // namespace

CopyNotification::CopyNotification(std::shared_ptr<NotificationCenter> center)
    : center_(std::move(center)) {}

qsizetype CopyNotification::characterCount(const QString& text) {
    // The length in code units is a sufficient upper bound, as a cluster holds at least one.
    return graphemePrefix(text, text.size()).second;
}

NotificationRequest CopyNotification::successRequest(const QString& text, bool preview) {
    QString body =
        preview ? text.left(graphemePrefix(text, previewLength).first)
                : QStringLiteral("テキストをコピーしました（%1文字）。").arg(characterCount(text));
    return {identifier, "コピーしました", body.toStdString()};
}

// Delivery::disabled gets no fallback: the notification was switched off or overtaken, not lost.
bool CopyNotification::shouldShowFallback(Delivery delivery, bool notificationsEnabled) {
    return (delivery == Delivery::permissionMissing || delivery == Delivery::failed) &&
           notificationsEnabled;
}

void CopyNotification::deliver(const QString& text, const OCRSettings& settings,
                               std::function<void(Delivery)> completion) {
    assertGuiThread();
    // Raised before the settings are looked at, so a copy without a notification also outdates an
    // earlier one still waiting.
    const unsigned number = ++*generation_;
    if (settings.copyFeedback != CopyFeedback::notification) {
        completion(Delivery::disabled);
        return;
    }
    auto request = successRequest(text, settings.notificationPreview);
    // Weak, so that a late answer neither keeps these objects alive nor touches them once they are
    // gone.
    std::weak_ptr<unsigned> generation = generation_;
    std::weak_ptr<NotificationCenter> weakCenter = center_;
    center_->authorizationStatus(
        [=, completion = std::move(completion)](NotificationAuthorization status) {
            auto current = generation.lock();
            auto center = weakCenter.lock();
            if (!current || !center || *current != number) {
                completion(Delivery::disabled);
                return;
            }
            if (status != NotificationAuthorization::authorized &&
                status != NotificationAuthorization::provisional) {
                completion(Delivery::permissionMissing);
                return;
            }
            center->removeDelivered(identifier);
            // The number is not compared again from here on: the center's answer decides the
            // result, even if a newer delivery has begun.
            center->add(request, [completion](bool accepted) {
                completion(accepted ? Delivery::delivered : Delivery::failed);
            });
        });
}

void CopyNotification::cancelPendingDelivery() {
    assertGuiThread();
    // Outdates a delivery waiting for its permission answer; removePending() is for a request
    // already handed to the center.
    ++*generation_;
    center_->removePending(identifier);
}

void CopyNotification::permissionStatus(std::function<void(NotificationAuthorization)> completion) {
    center_->authorizationStatus(std::move(completion));
}

void CopyNotification::request(std::function<void(bool)> completion) {
    center_->requestAuthorization(std::move(completion));
}
