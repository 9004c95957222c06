#pragma once

#include <string>
#include <sys/types.h>

// A private desktop session for tests: an Xvfb display and/or a session bus of our own, started
// before the application object exists and torn down in reverse order. The environment of the
// test process (DISPLAY, DBUS_SESSION_BUS_ADDRESS, QT_QPA_PLATFORM) points at them while the
// session lives, so Qt and child processes such as xclip or xdotool use them.
class TestSession {
public:
    struct Options {
        bool display = true;
        bool bus = true;
        std::string screen = "1280x800x24";
        // As a fresh X server does by default: reset whenever its last client hangs up.
        bool resetWhenIdle = false;
    };

    // Throws std::runtime_error when a server does not come up within ten seconds.
    explicit TestSession(Options options);
    TestSession() : TestSession(Options{}) {}
    ~TestSession();
    TestSession(const TestSession&) = delete;
    TestSession& operator=(const TestSession&) = delete;

    const std::string& display() const { return display_; }       // ":N", empty without one
    const std::string& busAddress() const { return busAddress_; } // empty without a bus

private:
    pid_t xvfb_ = -1;
    pid_t bus_ = -1;
    std::string display_;
    std::string busAddress_;
};
