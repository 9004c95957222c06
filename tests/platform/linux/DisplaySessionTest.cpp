// The display probe that runs before Qt: a reachable display is never reported unreachable, and
// probing leaves the server ready for the connection that follows.
#include "platform/linux/DisplaySession.h"

#include "support/TestSession.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

namespace {

struct Environment {
    std::string name;
    std::optional<std::string> saved;
    Environment(std::string variable, const char* value) : name(std::move(variable)) {
        if (const char* old = std::getenv(name.c_str()))
            saved = old;
        if (value)
            ::setenv(name.c_str(), value, 1);
        else
            ::unsetenv(name.c_str());
    }
    ~Environment() {
        if (saved)
            ::setenv(name.c_str(), saved->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
};

} // namespace

// A fresh X server whose only client hangs up after the handshake resets, and refuses the next
// client while it does. A start probes twice (the quick way of a second start, then the full
// start) before Qt connects: none of it may fail on a display that is there.
TEST(DisplaySession, AFreshDisplayIsReachableAndStaysConnectable) {
    const Environment wayland("WAYLAND_DISPLAY", nullptr), type("XDG_SESSION_TYPE", nullptr),
        platform("QT_QPA_PLATFORM", nullptr);
    for (int start = 0; start < 20; ++start) {
        TestSession session(TestSession::Options{.bus = false, .resetWhenIdle = true});
        const Environment display("DISPLAY", session.display().c_str());
        DisplayProbe probe;
        EXPECT_EQ(probe.unreachableDisplay(), std::nullopt) << "start " << start;
        EXPECT_EQ(probe.unreachableDisplay(), std::nullopt) << "start " << start;
        // What Qt does next.
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        EXPECT_EQ(xcb_connection_has_error(connection), 0) << "start " << start;
        xcb_disconnect(connection);
    }
}

TEST(DisplaySession, AMissingDisplayIsNamed) {
    const Environment wayland("WAYLAND_DISPLAY", nullptr), type("XDG_SESSION_TYPE", nullptr),
        platform("QT_QPA_PLATFORM", nullptr);
    for (const char* value : {":4999", "not a display", static_cast<const char*>(nullptr)}) {
        const Environment display("DISPLAY", value);
        const auto looked = DisplayProbe().unreachableDisplay();
        ASSERT_TRUE(looked.has_value()) << (value ? value : "unset");
        EXPECT_NE(looked->find(value ? value : "DISPLAY=未設定"), std::string::npos) << *looked;
    }
}
