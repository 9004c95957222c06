#include "feedback/PermissionPromptGate.h"

bool PermissionPromptGate::begin(Clock::time_point now) {
    if (isPresented_)
        return false;
    // Time since the dismissal, not since any earlier alert: the second starts again each time.
    if (dismissedAt_ != Clock::time_point::min() && now - dismissedAt_ < cooldown)
        return false;
    isPresented_ = true;
    return true;
}

void PermissionPromptGate::finish(Clock::time_point now) {
    isPresented_ = false;
    dismissedAt_ = now;
}
