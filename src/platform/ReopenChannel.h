#pragma once

#include <functional>

// The signal with which a second start asks this user's resident instance to capture.
class ReopenChannel {
public:
    virtual ~ReopenChannel() = default;

    // Fire and forget; nobody listening is not an error.
    virtual void post() = 0;

    // Calls `observer` on the GUI thread for every reopen posted by a process of this user.
    // Replaces a previous observer; an empty function stops observing.
    virtual void observe(std::function<void()> observer) = 0;
};
