#include "app/SecondaryInstance.h"

#include "app/DiskImageLaunch.h"

#include <QTimer>

SecondaryInstance::SecondaryInstance(LaunchContext context, std::function<void()> postReopen,
                                     QObject* parent)
    : QObject(parent), context_(context), postReopen_(std::move(postReopen)) {}

void SecondaryInstance::start(const Timing& timing) {
    DiskImageLaunch::guideIfNeeded();
    if (context_.forwardsReopen()) {
        for (auto delay : timing.posts)
            QTimer::singleShot(delay, Qt::PreciseTimer, this, [this] { postReopen_(); });
    }
    QTimer::singleShot(timing.quit, Qt::PreciseTimer, this, [this] { emit finished(); });
}

void SecondaryInstance::start() {
    start(Timing{});
}
