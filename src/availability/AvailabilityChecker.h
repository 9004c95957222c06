#pragma once

#include "availability/AvailabilityState.h"
#include "cli/ModelDiscovery.h"

#include <QMetaType>
#include <QObject>
#include <QTimer>
#include <QUuid>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

class Cancellation;
struct OCRSettings;

Q_DECLARE_METATYPE(AvailabilityState)

// Runs one check of a backend at a time on a worker thread, bounded by a time limit, and publishes
// its progress and outcome as `state`. A result is shown no earlier than `minimumDisplayTime`
// after the check began, so that the checking state does not merely flicker. Results of a check
// that was cancelled, timed out or superseded are dropped. Main thread only.
class AvailabilityChecker : public QObject {
    Q_OBJECT
    Q_PROPERTY(AvailabilityState state READ state NOTIFY stateChanged)

public:
    using Discover = std::function<BackendDiscovery(
        const OCRSettings&, std::shared_ptr<Cancellation>, const ModelDiscovery::Progress&)>;

    static constexpr double defaultTimeout = 30;
    static constexpr double defaultMinimumDisplayTime = 0.35;
    static constexpr const char* cancelledMessage = "確認を中止しました。再確認できます。";

    // `timeout` must be a finite positive number of seconds.
    explicit AvailabilityChecker(double timeout = defaultTimeout,
                                 double minimumDisplayTime = defaultMinimumDisplayTime,
                                 Discover discover = defaultDiscover, QObject* parent = nullptr);
    ~AvailabilityChecker() override;

    // SubscriptionOCR::discover in a fresh workspace under the temporary directory, which is
    // removed afterwards whatever the outcome.
    static BackendDiscovery defaultDiscover(const OCRSettings& settings,
                                            std::shared_ptr<Cancellation> cancellation,
                                            const ModelDiscovery::Progress& progress);

    // What a failed check shows. A timeout names the limit that ended the check: the step's own
    // (TimeLimitExceeded) or else `timeout`, the checker's.
    static std::string failureMessage(const std::exception_ptr& error, double timeout);

    const AvailabilityState& state() const { return state_; }
    double timeout() const { return timeout_; }
    double minimumDisplayTime() const { return minimumDisplayTime_; }

    // Begins a check of this copy of the settings; false, changing nothing, while one runs.
    bool start(const OCRSettings& settings);
    // Stops any running check and goes back to idle showing `message`.
    void cancel(const std::string& message = cancelledMessage);

signals:
    void stateChanged(const AvailabilityState& state);

private:
    using Outcome = std::variant<BackendDiscovery, std::exception_ptr>;

    void finish(const Outcome& outcome, const QUuid& id);
    void setState(AvailabilityState state);
    void requireMainThread(const char* operation) const;

    AvailabilityState state_;
    const double timeout_;
    const double minimumDisplayTime_;
    const Discover discover_;
    // The running check; absent when none runs.
    std::optional<QUuid> generation_;
    std::shared_ptr<Cancellation> cancellation_;
    QTimer deadline_;
};
