/*
 * Runs dbus-daemon and Xvfb as child processes and publishes their addresses in the environment.
 * Each server reports its address through a pipe, so a start returns only when that server has
 * announced itself. The stored pids are what the destructor, or a failed constructor, later uses
 * to stop the children.
 */
#include "support/TestSession.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Starts `argv` with the write end of a fresh pipe as its descriptor 3, reads one line from it
// (what -displayfd and --print-address write) and returns the child's pid and that line.
std::pair<pid_t, std::string> spawnAndReadLine(std::vector<std::string> argv) {
    // Both ends are close-on-exec, so the child keeps only the copy made at descriptor 3.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3); // dup2 clears close-on-exec
    int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    posix_spawn_file_actions_adddup2(&actions, devnull, 0);
    posix_spawn_file_actions_adddup2(&actions, devnull, 1);
    posix_spawn_file_actions_adddup2(&actions, devnull, 2);
    // The pointers refer to the strings in argv, which must stay unchanged until the spawn; the
    // list has to end with a null pointer.
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    // The parent's write end has to be closed as well. Otherwise the pipe would stay open after a
    // child exits early, and the loop below would wait out the full ten seconds instead of seeing
    // end of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(devnull);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        throw std::runtime_error("cannot start " + argv[0]);
    }
    std::string line;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (line.find('\n') == std::string::npos) {
        // Recomputed on each pass so that output arriving in pieces cannot extend the wait: after
        // four seconds, poll gets about 6000 ms.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{fds[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break;
        char buffer[256];
        ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        line.append(buffer, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    // Timeout, end of file and a read error all end the loop without a newline, so this one check
    // covers them. The child is killed and reaped before the throw because the caller never learns
    // its pid.
    if (line.find('\n') == std::string::npos) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        throw std::runtime_error(argv[0] + " did not come up");
    }
    line.erase(line.find('\n'));
    return {pid, line};
}

// Asks the child to exit, waits up to three seconds, then kills it. The early return matters: -1
// marks a server that was never started, and kill with -1 would signal every process the user may
// signal.
void stop(pid_t pid) {
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    while (Clock::now() < deadline) {
        // Returns 0 while the child still runs; a match means it has exited and is now reaped.
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        // With no descriptors to watch, poll is just a 20 ms pause.
        pollfd none{};
        ::poll(&none, 0, 20);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// A session bus that starts none of the machine's services: a notification daemon or portal that
// some desktop installed must not answer (or stall a call) in place of what a test provides.
// Read by the daemon at its start, so it is removed once the bus is up.
class BusConfig {
public:
    BusConfig() {
        char name[] = "/tmp/korvane-bus-XXXXXX.conf";
        // The 5 is the length of ".conf", which stays in place while the X's before it are
        // replaced inside the array; path_ can therefore be set only afterwards.
        const int fd = ::mkstemps(name, 5);
        if (fd < 0)
            throw std::runtime_error("cannot write the bus configuration");
        path_ = name;
        static constexpr char kText[] =
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
            "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\"/>"
            "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
        // sizeof counts the terminating null, which does not belong in the file.
        const bool written = ::write(fd, kText, sizeof kText - 1) == sizeof kText - 1;
        ::close(fd);
        if (!written)
            throw std::runtime_error("cannot write the bus configuration");
    }
    ~BusConfig() { ::unlink(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

} // namespace

TestSession::TestSession(Options options) {
    try {
        if (options.bus) {
            BusConfig config;
            // With --nofork the spawned process remains the daemon itself, so the pid kept here is
            // the one to stop.
            auto [pid, address] =
                spawnAndReadLine({"dbus-daemon", "--config-file=" + config.path(), "--nofork",
                                  "--nopidfile", "--print-address=3"});
            bus_ = pid;
            busAddress_ = address;
            ::setenv("DBUS_SESSION_BUS_ADDRESS", busAddress_.c_str(), 1);
        }
        if (options.display) {
            std::vector<std::string> xvfb{"Xvfb", "-displayfd", "3", "-screen", "0",
                                          options.screen, "-nolisten", "tcp"};
            if (!options.resetWhenIdle)
                xvfb.push_back("-noreset");
            // Xvfb picks a free display number and writes it to the pipe: "99" becomes ":99".
            auto [pid, number] = spawnAndReadLine(xvfb);
            xvfb_ = pid;
            display_ = ":" + number;
            ::setenv("DISPLAY", display_.c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "xcb", 1);
            ::unsetenv("WAYLAND_DISPLAY");
        }
    } catch (...) {
        // The destructor does not run when the constructor throws, so a bus that is already up
        // must be stopped here if Xvfb fails. The pid of a server that did not start is still -1
        // and is skipped.
        stop(xvfb_);
        stop(bus_);
        throw;
    }
}

TestSession::~TestSession() {
    stop(xvfb_);
    stop(bus_);
}
