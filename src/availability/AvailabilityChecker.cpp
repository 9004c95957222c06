/*
 * Runs a discovery on Qt's global thread pool and brings progress and result back to the main
 * thread as queued calls. Each check has its own id in `generation_`, and a call that returns with
 * another id is ignored. A check ends through finish(), by its result or by the deadline, or
 * through cancel(); whichever comes first clears the id and so shuts out the rest. The worker
 * works on copies and does not touch the checker's fields.
 */
#include "availability/AvailabilityChecker.h"

#include "cli/TimeLimitExceeded.h"
#include "dispatch/SubscriptionOCRDispatch.h"
#include "job/Cancellation.h"
#include "job/OCRWorkspace.h"
#include "model/OCRError.h"
#include "model/OCRSettings.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

// Runs `action` on the main thread unless the checker is gone by then. The application object is
// the context because the checker itself may be destroyed while a worker still holds this call.
template <class F> void onMainThread(QPointer<AvailabilityChecker> checker, F action) {
    // Being queued, the test and the action run in one go on the main thread, so the checker
    // cannot be destroyed there between them.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [checker, action = std::move(action)]() mutable {
            if (checker)
                action(*checker);
        },
        Qt::QueuedConnection);
}

} // namespace

// Accepts limits above 0 and up to 86400 seconds, and throws for others, infinity and NaN
// included. A negative display time counts as 0.
AvailabilityChecker::AvailabilityChecker(double timeout, double minimumDisplayTime,
                                         Discover discover, QObject* parent)
    : QObject(parent), timeout_(timeout), minimumDisplayTime_(std::max(0.0, minimumDisplayTime)),
      discover_(std::move(discover)) {
    if (!std::isfinite(timeout) || timeout <= 0 || timeout > 86400)
        throw std::invalid_argument("the availability time limit must be a positive duration");
    qRegisterMetaType<AvailabilityState>();
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] {
        if (!generation_)
            return;
        // Only asks the worker to stop. The timeout is published at once without waiting for it,
        // and what the worker delivers later no longer matches an id.
        cancellation_->cancel();
        finish(std::make_exception_ptr(OCRError::timeout()), *generation_);
    });
}

// Does not wait for the worker, whose later calls find the QPointer empty.
AvailabilityChecker::~AvailabilityChecker() {
    if (cancellation_)
        cancellation_->cancel();
}

BackendDiscovery AvailabilityChecker::defaultDiscover(const OCRSettings& settings,
                                                      std::shared_ptr<Cancellation> cancellation,
                                                      const ModelDiscovery::Progress& progress) {
    OCRWorkspace workspace;
    // The workspace's destructor removes it on the way out as well.
    BackendDiscovery discovery = SubscriptionOCR::discover(settings, workspace.directory(),
                                                           std::move(cancellation), progress);
    workspace.remove();
    return discovery;
}

// Rethrows the stored exception to sort it by type. Seconds are cut to whole numbers, so 2.9 shows
// as 2. Exceptions of other types get a general text in place of their own.
std::string AvailabilityChecker::failureMessage(const std::exception_ptr& error, double timeout) {
    const auto timedOut = [](double seconds) {
        return std::to_string(static_cast<long long>(std::trunc(seconds))) +
               "秒で確認がタイムアウトしました。接続とCLIを確認して再確認してください。";
    };
    try {
        std::rethrow_exception(error);
    } catch (const TimeLimitExceeded& e) {
        // A step of the discovery ran out of its own, shorter limit before the check's ran out.
        return timedOut(e.seconds());
    } catch (const OCRError& e) {
        if (e.errorCase() == OCRError::Case::timeout)
            return timedOut(timeout);
        if (e.errorCase() == OCRError::Case::invalidResponse)
            return "CLIから認証・モデル情報を取得できませんでした。再確認してください。";
        return e.what();
    } catch (...) {
        return "確認に失敗しました。CLIのパスと接続を確認して再確認してください。";
    }
}

bool AvailabilityChecker::start(const OCRSettings& settings) {
    requireMainThread("start");
    if (state_.isChecking())
        return false;
    const QUuid id = QUuid::createUuid();
    const Clock::time_point begin = Clock::now();
    auto cancellation = std::make_shared<Cancellation>();
    generation_ = id;
    cancellation_ = cancellation;
    setState({AvailabilityState::Phase::checking, "確認しています…", std::nullopt, std::nullopt});
    // The timer takes whole milliseconds: 30 s becomes 30000.
    deadline_.start(std::chrono::milliseconds(std::llround(timeout_ * 1000)));

    QPointer<AvailabilityChecker> self(this);
    QThreadPool::globalInstance()->start([self, settings, discover = discover_, cancellation, id,
                                          begin, minimum = minimumDisplayTime_] {
        const ModelDiscovery::Progress progress = [self, id](const std::string& text) {
            onMainThread(self, [id, text](AvailabilityChecker& checker) {
                // A progress text can still be queued when its check ends; without this test it
                // would overwrite the outcome or the text of a newer check.
                if (checker.generation_ != id || !checker.state_.isChecking())
                    return;
                AvailabilityState state = checker.state_;
                state.message = text;
                checker.setState(std::move(state));
            });
        };
        Outcome outcome;
        try {
            outcome = discover(settings, cancellation, progress);
        } catch (...) {
            // Carried along as a value, so that a failure takes the same way back as a result.
            outcome = std::current_exception();
        }
        onMainThread(
            self, [outcome = std::move(outcome), id, begin, minimum](AvailabilityChecker& checker) {
                // With a minimum of 0.35 s, a result handled 0.10 s after the start waits another
                // 250 ms, and one after 2 s waits 0. Rounding up keeps it from showing early. The
                // checker is the timer's context, so its destruction drops the pending call.
                const auto shown = begin + std::chrono::duration_cast<Clock::duration>(
                                               std::chrono::duration<double>(minimum));
                const auto delay = std::max(Clock::duration::zero(), shown - Clock::now());
                QTimer::singleShot(std::chrono::ceil<std::chrono::milliseconds>(delay), &checker,
                                   [&checker, outcome, id] { checker.finish(outcome, id); });
            });
    });
    return true;
}

// Clearing the id makes results still on their way stale. The new state carries no discovery, so
// an earlier result is gone as well.
void AvailabilityChecker::cancel(const std::string& message) {
    requireMainThread("cancel");
    if (cancellation_)
        cancellation_->cancel();
    cancellation_.reset();
    generation_.reset();
    deadline_.stop();
    setState({AvailabilityState::Phase::idle, message, std::nullopt, std::nullopt});
}

// `id` may refer to the value inside `generation_`, as it does when the deadline calls, so it must
// not be read after the reset below.
void AvailabilityChecker::finish(const Outcome& outcome, const QUuid& id) {
    if (generation_ != id)
        return;
    deadline_.stop();
    generation_.reset();
    cancellation_.reset();
    // Wall-clock time, since this is a moment to show; the display delay is measured on the steady
    // clock.
    const auto now = std::chrono::system_clock::now();
    if (const auto* discovery = std::get_if<BackendDiscovery>(&outcome))
        setState({AvailabilityState::Phase::available, discovery->status, now, *discovery});
    else
        setState({AvailabilityState::Phase::unavailable,
                  failureMessage(std::get<std::exception_ptr>(outcome), timeout_), now,
                  std::nullopt});
}

void AvailabilityChecker::setState(AvailabilityState state) {
    state_ = std::move(state);
    emit stateChanged(state_);
}

void AvailabilityChecker::requireMainThread(const char* operation) const {
    if (QThread::currentThread() != thread())
        qFatal("AvailabilityChecker::%s called off the main thread", operation);
}
