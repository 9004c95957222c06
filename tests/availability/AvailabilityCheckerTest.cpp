#include "availability/AvailabilityChecker.h"

#include "cli/TimeLimitExceeded.h"
#include "job/Cancellation.h"
#include "model/OCRError.h"
#include "model/OCRSettings.h"

#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// Sits outside the unnamed namespace because googletest finds it by argument-dependent lookup,
// which searches the namespace of AvailabilityState. Without it a failed comparison would not
// print the state in readable form.
inline void PrintTo(const AvailabilityState& state, std::ostream* os) {
    *os << "phase " << static_cast<int>(state.phase) << " \"" << state.message << "\""
        << (state.checkedAt ? " checked" : "") << (state.discovery ? " with discovery" : "");
}

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Phase = AvailabilityState::Phase;

// The result of a successful discovery. Its status, the first string, is what the tests expect as
// the message of the available state.
const BackendDiscovery found{"2.1.348：Claudeログイン確認済み・モデル候補1件。",
                             {{"default", "Default", true}},
                             false,
                             "FastはClaude Code 2.1.205以上で利用できます。"};

// Blocks the calling worker until released or cancelled (bounded, so a broken test cannot hang).
struct Gate {
    std::atomic<bool> open{false};
    // Returns true only when the token is cancelled; being opened or running out of the 10 seconds
    // both give false. That lets a test tell "the checker cancelled me" from "nobody did".
    bool waitFor(const std::shared_ptr<Cancellation>& cancellation) {
        const auto end = Clock::now() + 10s;
        while (!open && !cancellation->isCancelled() && Clock::now() < end)
            std::this_thread::sleep_for(5ms);
        return cancellation->isCancelled();
    }
};

// Every state the checker publishes, with the moment it did.
struct Recorder {
    // The lambda keeps `this`, so a Recorder must stay where it was built, and the checker must
    // publish nothing once it is gone. The vectors have no lock: states have to be published on
    // the test's thread.
    explicit Recorder(AvailabilityChecker& checker) {
        QObject::connect(&checker, &AvailabilityChecker::stateChanged,
                         [this](const AvailabilityState& state) {
                             states.push_back(state);
                             times.push_back(Clock::now());
                         });
    }
    std::vector<std::string> messages() const {
        std::vector<std::string> result;
        for (const auto& state : states)
            result.push_back(state.message);
        return result;
    }
    std::vector<AvailabilityState> states;
    std::vector<Clock::time_point> times;
};

// Runs the event loop while it polls, which is what lets worker results arrive. It returns at once
// if the phase already holds, so call it after start() has moved the checker to checking.
bool waitForPhase(AvailabilityChecker& checker, Phase phase, int milliseconds = 10000) {
    return QTest::qWaitFor([&] { return checker.state().phase == phase; }, milliseconds);
}

// Lets every worker finish and delivers what they posted, so that a stale result that was going
// to show up has done so.
void drainWorkers() {
    // waitForDone blocks without running the event loop, so whatever the workers posted is still
    // queued here and is delivered by hand below. A failed ASSERT leaves only this helper; the
    // calling test goes on.
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
    for (int round = 0; round < 3; ++round)
        QCoreApplication::sendPostedEvents();
}

// The default state must itself carry the prompt, since a new checker is compared with
// AvailabilityState{}.
TEST(AvailabilityChecker, StartsIdleWithThePrompt) {
    AvailabilityChecker checker;
    EXPECT_EQ(checker.state(), AvailabilityState{});
    EXPECT_EQ(checker.state().message, "利用可否を確認してください。");
    EXPECT_EQ(checker.timeout(), 30);
    EXPECT_EQ(checker.minimumDisplayTime(), 0.35);
}

TEST(AvailabilityChecker, ShowsProgressThenAQuickResultAfterTheMinimumDisplayTime) {
    AvailabilityChecker checker(30, 0.35, [](const OCRSettings&, auto, const auto& progress) {
        progress("CLIのパス・バージョンを確認しています…");
        progress("モデル候補を取得しています…");
        return found;
    });
    Recorder recorder(checker);
    // Taken before start(), so the measured span can only be longer than the real display time and
    // the lower bound below does not fail by a late clock reading.
    const auto begin = Clock::now();
    ASSERT_TRUE(checker.start(OCRSettings{}));
    // No event has been processed yet: start() itself must enter the checking phase.
    EXPECT_EQ(checker.state().phase, Phase::checking);
    ASSERT_TRUE(waitForPhase(checker, Phase::available));

    EXPECT_GE(recorder.times.back() - begin, 350ms);
    // The whole list is compared, so the minimum display time may delay the result but must not
    // swallow or merge a progress message, even when the discovery returns at once.
    EXPECT_EQ(recorder.messages(),
              (std::vector<std::string>{"確認しています…", "CLIのパス・バージョンを確認しています…",
                                        "モデル候補を取得しています…", found.status}));
    // Written as i + 1 < size so that an empty list does not wrap around. It covers each state but
    // the last, which is the result.
    for (size_t i = 0; i + 1 < recorder.states.size(); ++i)
        EXPECT_EQ(recorder.states[i].phase, Phase::checking);
    EXPECT_EQ(checker.state().discovery, found);
    EXPECT_TRUE(checker.state().checkedAt);
}

TEST(AvailabilityChecker, ShowsASlowResultAsSoonAsItArrives) {
    std::atomic<Clock::rep> returned{0};
    AvailabilityChecker checker(30, 0.35, [&](const OCRSettings&, auto, const auto&) {
        // 600 ms is longer than the minimum of 350 ms, so nothing is left to wait for. A checker
        // that counted the minimum from the arrival of the result would publish 350 ms after it
        // and fail the check below.
        std::this_thread::sleep_for(600ms); // a CLI that takes its time
        returned = Clock::now().time_since_epoch().count();
        return found;
    });
    Recorder recorder(checker);
    checker.start(OCRSettings{});
    ASSERT_TRUE(waitForPhase(checker, Phase::available));
    const Clock::time_point returnedAt{Clock::duration(returned.load())};
    EXPECT_LT(recorder.times.back() - returnedAt, 350ms);
}

TEST(AvailabilityChecker, TimeLimitCancelsTheDiscoveryAndIgnoresItsLateResult) {
    std::atomic<bool> sawCancellation{false};
    Gate gate;
    // The limit of 1.9 s is reported as 1 second: the message cuts the fraction off. The 5 s wait
    // below is shorter than the gate's 10 s, so the phase can only change through the time limit.
    AvailabilityChecker checker(1.9, 0,
                                [&](const OCRSettings&, auto cancellation, const auto& progress) {
                                    sawCancellation = gate.waitFor(cancellation);
                                    progress("late progress");
                                    return found;
                                });
    checker.start(OCRSettings{});
    ASSERT_TRUE(waitForPhase(checker, Phase::unavailable, 5000));
    EXPECT_EQ(checker.state().message,
              "1秒で確認がタイムアウトしました。接続とCLIを確認して再確認してください。");
    EXPECT_TRUE(checker.state().checkedAt);
    // A copy of the whole state, so the comparison after draining also catches a changed checkedAt
    // or discovery, not just a new message.
    const AvailabilityState timedOut = checker.state();

    drainWorkers();
    EXPECT_TRUE(sawCancellation);
    EXPECT_EQ(checker.state(), timedOut);
}

TEST(AvailabilityChecker, StartWhileCheckingChangesNothing) {
    Gate gate;
    std::atomic<int> runs{0};
    AvailabilityChecker checker(30, 0, [&](const OCRSettings&, auto cancellation, const auto&) {
        ++runs;
        gate.waitFor(cancellation);
        return found;
    });
    Recorder recorder(checker);
    EXPECT_TRUE(checker.start(OCRSettings{}));
    EXPECT_FALSE(checker.start(OCRSettings{}));
    // Only the first start published anything; the refused one must not repeat the checking state.
    EXPECT_EQ(recorder.states.size(), 1u);
    gate.open = true;
    ASSERT_TRUE(waitForPhase(checker, Phase::available));
    EXPECT_EQ(runs, 1);
}

TEST(AvailabilityChecker, CancelReturnsToIdleAndDropsTheRunningCheck) {
    Gate gate;
    std::atomic<bool> sawCancellation{false};
    AvailabilityChecker checker(30, 0,
                                [&](const OCRSettings&, auto cancellation, const auto& progress) {
                                    sawCancellation = gate.waitFor(cancellation);
                                    progress("late progress");
                                    return found;
                                });
    checker.start(OCRSettings{});
    checker.cancel();
    // Compared before any event is processed, so cancel() has to publish the idle state itself
    // rather than wait for the worker to stop.
    EXPECT_EQ(checker.state(),
              (AvailabilityState{Phase::idle, "確認を中止しました。再確認できます。", std::nullopt,
                                 std::nullopt}));
    drainWorkers();
    EXPECT_TRUE(sawCancellation);
    EXPECT_EQ(checker.state().message, "確認を中止しました。再確認できます。");

    // While idle a cancel still replaces the message.
    checker.cancel("利用可否を確認してください。");
    EXPECT_EQ(checker.state(), AvailabilityState{});
}

TEST(AvailabilityChecker, ANewCheckClearsThePreviousResultAndAStaleOneCannotReturn) {
    Gate gate;
    AvailabilityChecker checker(30, 0,
                                [&](const OCRSettings& settings, auto cancellation, const auto&) {
                                    if (settings.claudeModel != "stale")
                                        return found;
                                    gate.waitFor(cancellation);
                                    return BackendDiscovery{"stale", {}, false, ""};
                                });
    // The first check is cancelled but keeps running; the second one finishes.
    OCRSettings stale;
    stale.claudeModel = "stale";
    checker.start(stale);
    // Needed before the next start, which would be refused while a check is still running.
    checker.cancel();
    checker.start(OCRSettings{});
    ASSERT_TRUE(waitForPhase(checker, Phase::available));
    EXPECT_EQ(checker.state().message, found.status);

    checker.start(OCRSettings{});
    EXPECT_EQ(checker.state().phase, Phase::checking);
    EXPECT_FALSE(checker.state().discovery);
    EXPECT_FALSE(checker.state().checkedAt);
    ASSERT_TRUE(waitForPhase(checker, Phase::available));
    // By now the stale worker has surely finished and its result has been delivered, so the
    // message shows that it was ignored.
    drainWorkers();
    EXPECT_EQ(checker.state().message, found.status);
}

TEST(AvailabilityChecker, FailuresShowTheirMessages) {
    struct Case {
        std::exception_ptr error;
        double timeout;
        std::string expected;
    };
    // A general timeout takes the check's own limit, cut to whole seconds (2.9 gives 2), while
    // TimeLimitExceeded brings its own (15, not 30). The login error is shown word for word; an
    // unknown exception such as "spawn failed" gets a general text without its own words.
    const Case cases[] = {
        {std::make_exception_ptr(OCRError::timeout()), 30,
         "30秒で確認がタイムアウトしました。接続とCLIを確認して再確認してください。"},
        {std::make_exception_ptr(OCRError::timeout()), 2.9,
         "2秒で確認がタイムアウトしました。接続とCLIを確認して再確認してください。"},
        // A step of the discovery that ran out of its own limit first.
        {std::make_exception_ptr(TimeLimitExceeded(15)), 30,
         "15秒で確認がタイムアウトしました。接続とCLIを確認して再確認してください。"},
        {std::make_exception_ptr(OCRError::invalidResponse()), 30,
         "CLIから認証・モデル情報を取得できませんでした。再確認してください。"},
        {std::make_exception_ptr(OCRError::loginRequired("Codex CLI")), 30,
         OCRError::loginRequired("Codex CLI").what()},
        {std::make_exception_ptr(std::runtime_error("spawn failed")), 30,
         "確認に失敗しました。CLIのパスと接続を確認して再確認してください。"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AvailabilityChecker::failureMessage(c.error, c.timeout), c.expected);

    // The same mapping through a real run: the exception is thrown on the worker and must end as
    // an unavailable state on the test's thread, checked but without a discovery.
    AvailabilityChecker checker(30, 0,
                                [](const OCRSettings&, auto, const auto&) -> BackendDiscovery {
                                    throw OCRError::loginRequired("Codex CLI");
                                });
    checker.start(OCRSettings{});
    ASSERT_TRUE(waitForPhase(checker, Phase::unavailable));
    EXPECT_EQ(checker.state().message, OCRError::loginRequired("Codex CLI").what());
    EXPECT_TRUE(checker.state().checkedAt);
    EXPECT_FALSE(checker.state().discovery);
}

TEST(AvailabilityChecker, DestroyingTheCheckerCancelsItsCheck) {
    Gate gate;
    std::atomic<bool> sawCancellation{false};
    auto checker = std::make_unique<AvailabilityChecker>(
        30, 0, [&](const OCRSettings&, auto cancellation, const auto& progress) {
            sawCancellation = gate.waitFor(cancellation);
            progress("after the checker is gone");
            return found;
        });
    checker->start(OCRSettings{});
    checker.reset();
    // The worker still refers to gate and sawCancellation, so it has to finish before they go out
    // of scope. Its late progress call must also cope with the checker being destroyed.
    drainWorkers();
    EXPECT_TRUE(sawCancellation);
}

TEST(AvailabilityChecker, DefaultDiscoveryChecksTheLocalRecogniser) {
    AvailabilityChecker checker;
    Recorder recorder(checker);
    OCRSettings settings;
    settings.languages = {"en-US"};
    checker.start(settings);
    ASSERT_TRUE(waitForPhase(checker, Phase::available));
    EXPECT_EQ(recorder.messages(),
              (std::vector<std::string>{"確認しています…", "認識言語を確認しています…",
                                        "利用できます。選択した認識言語に対応しています。"}));

    // The same checker is used again after a finished check, now with another backend whose tool
    // is expected to be missing.
    settings.backend = OCRBackend::codex;
    settings.codexPath = "codex";
    checker.start(settings);
    ASSERT_TRUE(waitForPhase(checker, Phase::unavailable));
    EXPECT_EQ(checker.state().message, OCRError::missingCLI("codex").what());
}

} // namespace
