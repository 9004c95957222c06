#pragma once

struct CommandLine;

// How this process was started: by the user (or another program), or by the desktop's autostart,
// which passes --login-item.
class LaunchContext {
public:
    enum Value { manual, loginItem };

    constexpr LaunchContext(Value value = manual) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // Only a start by the user asks the resident instance to capture.
    constexpr bool forwardsReopen() const { return value_ == manual; }

    static LaunchContext from(const CommandLine& commandLine);

    // The context of this process, recorded once by the entry point; manual until then.
    static LaunchContext current();
    static void setCurrent(LaunchContext context);

private:
    Value value_;
};
