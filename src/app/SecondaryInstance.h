#pragma once

#include "app/LaunchContext.h"

#include <QObject>
#include <chrono>
#include <functional>

// The whole run of a second start: forward a reopen to the resident instance (three times, since
// a single signal may arrive before the primary observes) and then ask to quit. The entry point
// connects finished() to QCoreApplication::quit and arms the exit watchdog.
class SecondaryInstance : public QObject {
    Q_OBJECT
public:
    struct Timing {
        std::chrono::milliseconds posts[3]{std::chrono::milliseconds(0),
                                           std::chrono::milliseconds(250),
                                           std::chrono::milliseconds(500)};
        std::chrono::milliseconds quit{800};
        std::chrono::milliseconds forcedExit{3000}; // for the entry point's ExitWatchdog
    };

    // `guide`: the disk-image guide, shown before anything is posted; none when absent.
    SecondaryInstance(LaunchContext context, std::function<void()> postReopen,
                      std::function<void()> guide = {}, QObject* parent = nullptr);

    // GUI thread, once the event loop is about to run: the guide, then the posts and the quit
    // request on timers.
    void start(const Timing& timing);
    void start();

signals:
    void finished();

private:
    LaunchContext context_;
    std::function<void()> postReopen_;
    std::function<void()> guide_;
};
