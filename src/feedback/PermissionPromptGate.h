#pragma once

#include <chrono>
#include <functional>

// Keeps permission alerts from stacking: one on screen at a time, and none within a second of
// the last one's dismissal. GUI thread only.
class PermissionPromptGate {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds cooldown{1000};

    explicit PermissionPromptGate(std::function<Clock::time_point()> now = Clock::now)
        : now_(std::move(now)) {}

    // Whether an alert may be shown now; if so, it counts as presented from here on.
    bool begin() { return begin(now_()); }
    bool begin(Clock::time_point now);
    // The alert is gone.
    void finish() { finish(now_()); }
    void finish(Clock::time_point now);

    bool isPresented() const { return isPresented_; }

private:
    std::function<Clock::time_point()> now_;
    bool isPresented_ = false;
    Clock::time_point dismissedAt_ = Clock::time_point::min();
};
