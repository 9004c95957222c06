/*
 * Sequences a second start on the event loop: the guide runs to its end first, so the delays count
 * from there, and only a manual start posts.
 */
#include "app/SecondaryInstance.h"

#include <QTimer>

SecondaryInstance::SecondaryInstance(LaunchContext context, std::function<void()> postReopen,
                                     std::function<void()> guide, QObject* parent)
    : QObject(parent), context_(context), postReopen_(std::move(postReopen)),
      guide_(std::move(guide)) {}

void SecondaryInstance::start(const Timing& timing) {
    if (guide_)
        guide_();
    if (context_.forwardsReopen()) {
        for (auto delay : timing.posts)
            QTimer::singleShot(delay, Qt::PreciseTimer, this, [this] { postReopen_(); });
    }
    // Queued for a login-item start too, which ends without having posted.
    QTimer::singleShot(timing.quit, Qt::PreciseTimer, this, [this] { emit finished(); });
}

void SecondaryInstance::start() {
    start(Timing{});
}
