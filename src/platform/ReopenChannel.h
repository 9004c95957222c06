#pragma once

#include <functional>

// The signal with which a second start asks this user's resident instance to capture, to open
// its settings window, or to quit.
class ReopenChannel {
public:
    enum class Request { capture, settings, quit };

    virtual ~ReopenChannel() = default;

    // Fire and forget; nobody listening is not an error.
    virtual void post(Request request) = 0;

    // Calls `observer` on the GUI thread for every request posted by a process of this user.
    // Replaces a previous observer; an empty function stops observing.
    virtual void observe(std::function<void(Request)> observer) = 0;
};
