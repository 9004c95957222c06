/*
 * Gives end-to-end tests a private X desktop and the means to act on it and to watch it. A Desktop
 * points HOME and related variables at a temporary tree, starts a session and, if asked, a tray,
 * and runs programs as Process objects, each owning one child and its pipes. Pointer and keys go
 * through xdotool and the clipboard through xclip, while XConnection asks the X server about
 * windows and grabs. The variables belong to the whole test process and reach children by
 * inheritance, so they are set before anything starts and restored after everything has ended.
 */
#include "e2e/Desktop.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

#ifndef KORVANE_BINARY
#error "KORVANE_BINARY must name the program under test"
#endif
#ifndef E2E_TEXT_WINDOW
#error "E2E_TEXT_WINDOW must name the text window helper"
#endif

extern char** environ;

namespace e2e {

namespace fs = std::filesystem;

namespace {

// Sleeps by polling no descriptors. A signal can end it early, in which case waitFor merely checks
// its condition sooner.
void pause(milliseconds length) {
    ::poll(nullptr, 0, static_cast<int>(length.count()));
}

// Never below 0, because poll takes a negative timeout as a wait without end.
int remaining(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

struct ProcStat {
    std::string name;
    char state = '?';
    pid_t parent = 0;
};

// Returns nothing if the process is gone, which can happen at any time between listing /proc and
// reading the entry.
std::optional<ProcStat> readStat(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return std::nullopt;
    // The name may hold spaces and parentheses: it runs to the last ')'.
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > line.size())
        return std::nullopt;
    ProcStat stat;
    // For "42 (a (b) c) S 7 1" the last ')' ends the name "a (b) c"; the state S stands two places
    // after it, and the parent 7 begins four places after it.
    stat.name = line.substr(open + 1, close - open - 1);
    stat.state = line[close + 2];
    stat.parent = static_cast<pid_t>(std::atol(line.c_str() + close + 4));
    return stat;
}

std::vector<pid_t> allPids() {
    std::vector<pid_t> pids;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Entries such as "self" are passed over here, since stol would throw on them.
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos)
            pids.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return pids;
}

// The variables that make a desktop private; restored when the desktop ends.
constexpr std::array kPrivateVariables = {"HOME",          "TMPDIR",          "XDG_CONFIG_HOME",
                                          "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"};

} // namespace

std::string programUnderTest() {
    const char* path = std::getenv("KORVANE_BINARY_UNDER_TEST");
    if (!path || !*path)
        return KORVANE_BINARY;
    // A wrong path is an error rather than a reason to fall back, or the tests would quietly run
    // against the built-in program.
    if (::access(path, X_OK) != 0)
        throw std::runtime_error(std::string("KORVANE_BINARY_UNDER_TEST is not an executable: ") +
                                 path);
    return path;
}

// Checks before the first pause, so a condition that already holds costs no waiting, even with a
// limit of 0. After the deadline the condition is asked one last time, for a change during the
// final pause. Pauses are not cut to the deadline, so a wait can overrun by about one interval.
bool waitFor(const std::function<bool()>& condition, milliseconds limit, milliseconds interval) {
    const auto deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() >= deadline)
            return condition();
        pause(interval);
    }
    return true;
}

// Gives back the last value read even when it is not the expected one, so a failing test can show
// what was there instead.
std::optional<std::string> readUntil(const std::function<std::optional<std::string>()>& read,
                                     const std::string& expected, milliseconds limit,
                                     milliseconds interval) {
    std::optional<std::string> last;
    waitFor([&] { return (last = read()) == expected; }, limit, interval);
    return last;
}

// Connects for real, because a socket file can outlast its listener and its existence proves
// nothing.
bool acceptsConnections(const std::filesystem::path& socket) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socket.string();
    // The terminating null needs a place too: with a sun_path of 108 bytes, 107 characters still
    // fit and 108 do not.
    if (path.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool accepted =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return accepted;
}

// ---- Process ----

Process::Process(std::vector<std::string> argv, Options options) {
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    // Close-on-exec keeps the pipe ends out of the child, while the copies made by dup2 on 0, 1
    // and 2 stay open. A child that kept the write end of its own input would never see it end.
    if (options.input && ::pipe2(in, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    if (options.readOutput && ::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    const int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Without input the child reads from /dev/null, so it meets end of file at once and cannot
    // take input meant for the test run.
    posix_spawn_file_actions_adddup2(&actions, options.input ? in[0] : devnull, 0);
    if (options.readOutput)
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (options.discardErrors)
        posix_spawn_file_actions_adddup2(&actions, devnull, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Blocked and ignored signals are inherited through exec. Clearing them here lets the SIGTERM
    // of stop() work whatever the test process has set for itself.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD})
        sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // These pointers lead into the strings of argv, which therefore must stay unchanged until the
    // spawn is done.
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    // A name without a slash is looked up in PATH, so tools and full paths both work. The error
    // comes back as the return value and not in errno.
    const int rc = ::posix_spawnp(&pid_, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(devnull);
    if (options.input)
        ::close(in[0]);
    // The parent must give up its copy of the write end, or readAll would wait for an end of file
    // that cannot come.
    if (options.readOutput)
        ::close(out[1]);
    // A constructor that throws gets no destructor call, so the remaining pipe ends are closed by
    // hand.
    if (rc != 0) {
        if (options.input)
            ::close(in[1]);
        if (options.readOutput)
            ::close(out[0]);
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    }
    if (options.input) {
        // Small texts only: the pipe takes them whole.
        const std::string& text = *options.input;
        ssize_t written = ::write(in[1], text.data(), text.size());
        ::close(in[1]);
        if (written != static_cast<ssize_t>(text.size()))
            throw std::runtime_error("cannot write to " + argv[0]);
    }
    output_ = options.readOutput ? out[0] : -1;
}

// The child is ended first; with its output closed earlier, it could die of SIGPIPE instead of
// SIGTERM.
Process::~Process() {
    stop();
    if (output_ >= 0)
        ::close(output_);
}

// Also collects the exit status. The system hands that out only once, so it is kept in status_,
// which from then on answers without asking for a pid that may belong to another process.
bool Process::running() {
    if (status_)
        return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        return false;
    }
    return true;
}

// Yields the raw wait status, to be taken apart with WIFEXITED and its like, or nothing if the
// child still runs at the limit.
std::optional<int> Process::waitExit(milliseconds limit) {
    waitFor([this] { return !running(); }, limit);
    return status_;
}

// Takes one line without its newline and keeps what follows for the next read: chunks "12" and
// "3\nab" give "123" and leave "ab". On timeout, end of file or no pipe it returns nothing, and an
// unfinished line stays in the buffer.
std::optional<std::string> Process::readLine(milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (true) {
        const auto end = buffered_.find('\n');
        if (end != std::string::npos) {
            std::string line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return line;
        }
        pollfd p{output_, POLLIN, 0};
        if (output_ < 0 || ::poll(&p, 1, remaining(deadline)) <= 0)
            return std::nullopt;
        char chunk[512];
        const ssize_t n = ::read(output_, chunk, sizeof chunk);
        if (n <= 0)
            return std::nullopt;
        buffered_.append(chunk, static_cast<size_t>(n));
    }
}

// Reads to end of file, starting with what readLine left over. The end comes only when each holder
// of the write end has closed it, including processes the child started itself. On timeout nothing
// is returned, but the text read so far stays buffered.
std::optional<std::string> Process::readAll(milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (output_ >= 0) {
        pollfd p{output_, POLLIN, 0};
        if (::poll(&p, 1, remaining(deadline)) <= 0)
            return std::nullopt;
        char chunk[4096];
        const ssize_t n = ::read(output_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        buffered_.append(chunk, static_cast<size_t>(n));
    }
    return std::exchange(buffered_, {});
}

// running() comes first so that no signal goes to a pid already collected. A child that has ended
// but is not yet collected keeps its pid, so the number cannot have passed to another process.
void Process::signal(int number) {
    if (running())
        ::kill(pid_, number);
}

// Asks with SIGTERM, then forces the end after two seconds. May be called again: later calls
// return the stored status, and -1 means that no child was started.
int Process::stop() {
    if (pid_ <= 0)
        return -1;
    if (running()) {
        ::kill(pid_, SIGTERM);
        if (!waitExit(milliseconds(2000))) {
            ::kill(pid_, SIGKILL);
            // SIGKILL cannot be caught or ignored, so this wait goes without a limit.
            int status = 0;
            ::waitpid(pid_, &status, 0);
            status_ = status;
        }
    }
    // Set on each way here: running() and waitExit() report an end only once it is stored, and the
    // forced end stores its own.
    return *status_;
}

// ---- short commands ----

bool RunResult::ok() const {
    // An exit code of 1 arrives as status 256 and fails the second test. The -1 of an unfinished
    // command fails the first, as its low seven bits are 127 and not 0.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

RunResult run(std::vector<std::string> argv, milliseconds limit, bool discardErrors) {
    Process::Options options;
    options.readOutput = true;
    options.discardErrors = discardErrors;
    Process process(std::move(argv), options);
    RunResult result;
    // One limit covers both steps: if reading takes 2900 of 3000 ms, 100 ms are left for the exit.
    const auto deadline = Clock::now() + limit;
    // Output is read before the exit is awaited, since a child that fills the pipe blocks until
    // someone reads. A timeout leaves the output empty.
    result.output = process.readAll(limit).value_or("");
    if (auto status = process.waitExit(milliseconds(remaining(deadline))))
        result.status = *status;
    else
        process.stop(); // status stays -1: did not finish in time
    return result;
}

// ---- /proc ----

std::vector<pid_t> childrenNamed(pid_t parent, const std::string& name) {
    // Looks at direct children only. The name is the one the kernel keeps, cut to 15 characters,
    // and ended children that nobody has collected yet do not count.
    std::vector<pid_t> found;
    for (pid_t pid : allPids()) {
        auto stat = readStat(pid);
        if (stat && stat->parent == parent && stat->name == name && stat->state != 'Z')
            found.push_back(pid);
    }
    return found;
}

// An ended process keeps its /proc entry until its parent collects it, so the entry alone is no
// sign of life.
bool alive(pid_t pid) {
    auto stat = readStat(pid);
    return stat && stat->state != 'Z' && stat->state != 'X';
}

std::vector<pid_t> allProcesses() {
    return allPids();
}

namespace {

// Unlike childrenNamed this includes ended children, because the reaper still has to collect them.
std::vector<pid_t> childrenOfThisProcess() {
    std::vector<pid_t> left;
    for (pid_t pid : allPids()) {
        auto stat = readStat(pid);
        if (stat && stat->parent == ::getpid())
            left.push_back(pid);
    }
    return left;
}

} // namespace

// As subreaper this process becomes the parent of orphaned descendants, which would otherwise go
// to init and be out of the destructor's reach. A grace of 0 leaves out the polite SIGTERM round.
ChildReaper::ChildReaper(milliseconds grace) : grace_(grace) {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

// Takes in all children of the test process, whoever started them. Process objects should be gone
// by then, or their exit status is collected here instead of by them.
ChildReaper::~ChildReaper() {
    if (grace_.count() > 0) {
        for (pid_t pid : childrenOfThisProcess())
            ::kill(pid, SIGTERM);
        waitFor(
            [&] {
                // Collecting is part of the check: ended children stay in the list until waited
                // for, and it would never become empty.
                for (pid_t pid : childrenOfThisProcess())
                    ::waitpid(pid, nullptr, WNOHANG);
                return childrenOfThisProcess().empty();
            },
            grace_, milliseconds(50));
    }
    // Killing a parent hands its own children to this process, and they show up only in the next
    // listing. The rounds repeat for that reason, with a bound so that the destructor ends.
    for (int round = 0; round < 20; ++round) {
        const auto left = childrenOfThisProcess();
        if (left.empty())
            break;
        for (pid_t pid : left) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// ---- X ----

XConnection::XConnection(const std::string& display) {
    connection_ = xcb_connect(display.c_str(), nullptr);
    // xcb_connect returns an object even on failure, so the error has to be asked for separately.
    if (xcb_connection_has_error(connection_))
        throw std::runtime_error("cannot connect to display " + display);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
}

XConnection::~XConnection() {
    xcb_disconnect(connection_);
}

xcb_atom_t XConnection::atom(const std::string& name) {
    // The 0 lets the server create an unknown name, so XCB_ATOM_NONE means that the request itself
    // failed.
    auto cookie = xcb_intern_atom(connection_, 0, static_cast<uint16_t>(name.size()), name.c_str());
    auto* reply = xcb_intern_atom_reply(connection_, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

xcb_window_t XConnection::selectionOwner(const std::string& selection) {
    auto* reply = xcb_get_selection_owner_reply(
        connection_, xcb_get_selection_owner(connection_, atom(selection)), nullptr);
    const xcb_window_t owner = reply ? reply->owner : xcb_window_t(XCB_WINDOW_NONE);
    std::free(reply);
    return owner;
}

std::vector<xcb_window_t> XConnection::children(xcb_window_t window) {
    std::vector<xcb_window_t> result;
    auto* reply = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr);
    if (!reply)
        return result; // the window went away meanwhile
    const xcb_window_t* begin = xcb_query_tree_children(reply);
    // The list lies inside the reply, so it is copied before the reply is freed.
    result.assign(begin, begin + xcb_query_tree_children_length(reply));
    std::free(reply);
    return result;
}

std::optional<uint32_t> XConnection::pidOf(xcb_window_t window) {
    static const xcb_atom_t netWmPid = atom("_NET_WM_PID");
    auto* reply = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, netWmPid, XCB_ATOM_CARDINAL, 0, 1),
        nullptr);
    std::optional<uint32_t> pid;
    // Accepts exactly one 32-bit number, whose length is given in bytes: 1 value times 4. A window
    // without the property fails the format test.
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 4)
        pid = *static_cast<uint32_t*>(xcb_get_property_value(reply));
    std::free(reply);
    return pid;
}

// Finds a window of the program that sits inside another client's top-level window, as a docked
// tray icon does. The program's own top-level windows are skipped whole.
std::optional<xcb_window_t> XConnection::embeddedWindowOf(pid_t pid) {
    const auto owner = static_cast<uint32_t>(pid);
    for (xcb_window_t top : children(root_)) {
        if (pidOf(top) == owner)
            continue;
        std::vector<xcb_window_t> pending = children(top);
        // Walks the tree below the top-level window with a stack instead of recursion. A window
        // that vanishes meanwhile has no children and no pid, so the walk just goes on.
        while (!pending.empty()) {
            const xcb_window_t window = pending.back();
            pending.pop_back();
            if (pidOf(window) == owner)
                return window;
            auto below = children(window);
            pending.insert(pending.end(), below.begin(), below.end());
        }
    }
    return std::nullopt;
}

// Viewable asks for more than mapped: all ancestors must be mapped too. A window that is gone
// counts as not viewable.
bool XConnection::viewable(xcb_window_t window) {
    auto* attributes = xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, window), nullptr);
    const bool result = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    return result;
}

std::vector<xcb_window_t> XConnection::viewableTopLevelsOf(pid_t pid) {
    std::vector<xcb_window_t> result;
    for (xcb_window_t top : children(root_)) {
        if (pidOf(top) == static_cast<uint32_t>(pid) && viewable(top))
            result.push_back(top);
    }
    return result;
}

// A window's own position is relative to its parent, so its corner is translated to the root. A 25
// by 24 window with its corner at 100, 40 gives 112, 52. If the window is gone the result is -1,
// -1.
std::pair<int, int> XConnection::centreOf(xcb_window_t window) {
    auto* geometry =
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
    auto* translated = xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0), nullptr);
    std::pair<int, int> centre{-1, -1};
    if (geometry && translated)
        centre = {translated->dst_x + geometry->width / 2,
                  translated->dst_y + geometry->height / 2};
    std::free(geometry);
    std::free(translated);
    return centre;
}

void XConnection::watchForGrabs(xcb_window_t window) {
    // Several clients may select crossing events on one window; the helper keeps its own.
    const uint32_t mask = XCB_EVENT_MASK_LEAVE_WINDOW;
    xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &mask);
    // No reply is awaited here, so the request has to be pushed out, or a grab could happen before
    // the server knows of the interest.
    xcb_flush(connection_);
}

// The one place that reads events: it files grabs into grabbedAway_ and keyboardGrabs_ for
// whichever wait asks for them, so waiting for one kind does not lose the other. The condition is
// tested before the time, so it is asked once even with a limit of 0.
bool XConnection::pumpUntil(const std::function<bool()>& done, milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (true) {
        // The queue is emptied before polling, because xcb may already have read events off the
        // socket, and poll would then sleep although they are there.
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            // The top bit only marks events sent by another client: 0x88 becomes 8, a leave
            // notify.
            const int type = event->response_type & 0x7f;
            auto* leave = reinterpret_cast<xcb_leave_notify_event_t*>(event);
            auto* focus = reinterpret_cast<xcb_focus_out_event_t*>(event);
            // The mode tells a grab from the pointer simply moving out of the window.
            if (type == XCB_LEAVE_NOTIFY && leave->mode == XCB_NOTIFY_MODE_GRAB)
                grabbedAway_.push_back(leave->event);
            if (type == XCB_FOCUS_OUT && focus->mode == XCB_NOTIFY_MODE_GRAB)
                ++keyboardGrabs_;
            std::free(event);
        }
        if (done())
            return true;
        // A broken connection can keep the descriptor readable, and the loop would spin until the
        // deadline.
        if (xcb_connection_has_error(connection_))
            return false;
        pollfd p{xcb_get_file_descriptor(connection_), POLLIN, 0};
        if (::poll(&p, 1, remaining(deadline)) <= 0)
            return false;
    }
}

// Uses up one recorded grab per call, so a second wait needs a second grab. One that came in
// before the call counts.
bool XConnection::waitForGrab(xcb_window_t window, milliseconds limit) {
    return pumpUntil(
        [&] {
            auto seen = std::find(grabbedAway_.begin(), grabbedAway_.end(), window);
            if (seen == grabbedAway_.end())
                return false;
            grabbedAway_.erase(seen);
            return true;
        },
        limit);
}

void XConnection::watchForKeyboardGrab() {
    // The focus-out goes to the focus window, or to the root when the focus follows the pointer.
    const uint32_t mask = XCB_EVENT_MASK_FOCUS_CHANGE;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    auto* focus = xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr);
    // None and PointerRoot are special values and not windows, so there is nothing to select
    // events on.
    if (focus && focus->focus != XCB_NONE && focus->focus != XCB_INPUT_FOCUS_POINTER_ROOT)
        xcb_change_window_attributes(connection_, focus->focus, XCB_CW_EVENT_MASK, &mask);
    std::free(focus);
    // Drains the queued events without waiting, and the count is then cleared, so an earlier
    // keyboard grab cannot satisfy the next wait. Pointer grabs found on the way stay recorded.
    pumpUntil([] { return true; }, milliseconds(0));
    keyboardGrabs_ = 0;
}

bool XConnection::waitForKeyboardGrab(milliseconds limit) {
    return pumpUntil(
        [&] {
            if (keyboardGrabs_ == 0)
                return false;
            --keyboardGrabs_;
            return true;
        },
        limit);
}

// ---- Desktop ----

Desktop::Desktop(Options options) {
    saved_.reserve(kPrivateVariables.size());
    for (const char* name : kPrivateVariables) {
        const char* value = std::getenv(name);
        // Keeps unset apart from empty, so the destructor can remove a variable that was not there
        // before.
        saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    const fs::path base = root_.path();
    tmpdir_ = base / "tmp";
    for (const char* dir : {"home", "config/korvane", "data", "runtime", "cache", "tmp"})
        fs::create_directories(base / dir);
    // The XDG rules ask for a runtime directory that its owner alone can enter.
    fs::permissions(base / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("HOME", (base / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (base / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (base / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (base / "runtime").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (base / "cache").c_str(), 1);
    ::setenv("TMPDIR", tmpdir_.c_str(), 1);
    std::ofstream(base / "config/korvane/OCRSettings.v1") << options.settings;

    // Started after the variables are set, so the session and what it launches inherit the private
    // directories.
    session_ = std::make_unique<TestSession>();
    x_ = std::make_unique<XConnection>(session_->display());
    if (options.tray) {
        tray_ = std::make_unique<Process>(std::vector<std::string>{
            "trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "160",
            "--height", "32", "--SetDockType", "false", "--SetPartialStrut", "false",
            "--transparent", "false"});
        // A tray host shows that it is ready by owning this selection; a program started earlier
        // would find no place for its icon.
        if (!waitFor([this] { return x_->selectionOwner("_NET_SYSTEM_TRAY_S0") != 0; },
                     milliseconds(10000)))
            throw std::runtime_error("the tray host did not come up");
    }
}

// Clients go before the connection and the connection before the session, so none of them loses
// its display while in use. The variables come last, when nothing started here needs them.
Desktop::~Desktop() {
    clipboardOwner_.reset();
    windows_.clear();
    tray_.reset();
    x_.reset();
    session_.reset();
    for (const auto& [name, value] : saved_) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

std::unique_ptr<Process> Desktop::startProgram(std::vector<std::string> args) {
    args.insert(args.begin(), programUnderTest());
    return std::make_unique<Process>(std::move(args));
}

// The helper prints its window id as a decimal line, which also serves as the sign that it is up.
// Earlier text windows stay open until the desktop ends, but textWindow_ names the latest one.
xcb_window_t Desktop::showText(int x, int y, int width, int height, int pixelSize,
                               const std::vector<std::string>& lines) {
    std::vector<std::string> argv = {E2E_TEXT_WINDOW,        std::to_string(x),
                                     std::to_string(y),      std::to_string(width),
                                     std::to_string(height), std::to_string(pixelSize)};
    argv.insert(argv.end(), lines.begin(), lines.end());
    Process::Options options;
    options.readOutput = true;
    windows_.push_back(std::make_unique<Process>(std::move(argv), options));
    auto id = windows_.back()->readLine(milliseconds(10000));
    if (!id || id->empty())
        throw std::runtime_error("the text window did not appear");
    textWindow_ = static_cast<xcb_window_t>(std::stoul(*id));
    // Watching begins before the caller learns of the window, so no grab that it triggers can be
    // missed.
    x_->watchForGrabs(textWindow_);
    return textWindow_;
}

std::optional<xcb_window_t> Desktop::waitForTrayIcon(pid_t program, milliseconds limit,
                                                     milliseconds interval) {
    std::optional<xcb_window_t> icon;
    waitFor(
        [&] {
            // Searched anew at each check, as the program may replace its icon window while
            // docking.
            icon = x_->embeddedWindowOf(program);
            return icon && x_->viewable(*icon);
        },
        limit, interval);
    return icon && x_->viewable(*icon) ? icon : std::nullopt;
}

std::optional<pid_t> Desktop::waitForSelectionTool(pid_t program, milliseconds limit) {
    std::optional<pid_t> tool;
    waitFor(
        [&] {
            auto found = childrenNamed(program, "maim");
            if (!found.empty())
                tool = found.front();
            return tool.has_value();
        },
        limit);
    return tool;
}

// Watching for the grab starts before the click, since the menu could take the keyboard before the
// test begins to look. Both waits must succeed within their own limits.
bool Desktop::openTrayMenu(pid_t program, xcb_window_t icon) {
    x_->watchForKeyboardGrab();
    auto [x, y] = x_->centreOf(icon);
    if (!run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "3"}).ok())
        return false;
    // Mapped is not enough: keys typed before the menu's grab go to whatever has the focus.
    return waitFor([&] { return !x_->viewableTopLevelsOf(program).empty(); }, milliseconds(5000)) &&
           x_->waitForKeyboardGrab(milliseconds(5000));
}

void Desktop::drag(int x0, int y0, int x1, int y1) {
    constexpr int steps = 12;
    std::vector<std::string> argv = {"xdotool", "mousemove", std::to_string(x0), std::to_string(y0),
                                     "sleep",   "0.1",       "mousedown",        "1",
                                     "sleep",   "0.1"};
    // Moves in small steps, so that the program under test sees motion and not one jump.
    // Multiplying before dividing avoids a build-up of rounding: from 0 to 100 the first step is 8
    // and the twelfth is exactly 100.
    for (int i = 1; i <= steps; ++i) {
        argv.insert(argv.end(), {"mousemove", std::to_string(x0 + (x1 - x0) * i / steps),
                                 std::to_string(y0 + (y1 - y0) * i / steps), "sleep", "0.03"});
    }
    argv.insert(argv.end(), {"sleep", "0.1", "mouseup", "1"});
    if (!run(std::move(argv)).ok())
        throw std::runtime_error("xdotool could not drag");
}

void Desktop::moveTo(int x, int y) {
    if (!run({"xdotool", "mousemove", std::to_string(x), std::to_string(y)}).ok())
        throw std::runtime_error("xdotool could not move the pointer");
}

void Desktop::pressKey(const std::string& key) {
    if (!run({"xdotool", "keydown", key, "sleep", "0.15", "keyup", key}).ok())
        throw std::runtime_error("xdotool could not press " + key);
}

void Desktop::setClipboard(const std::string& text) {
    // -quiet keeps xclip in the foreground, so it stays ours to end; it exits by itself once
    // another client owns the clipboard.
    Process::Options input;
    input.input = text;
    input.discardErrors = true;
    // The new owner is started before the assignment ends the old one.
    clipboardOwner_ = std::make_unique<Process>(
        std::vector<std::string>{"xclip", "-quiet", "-selection", "clipboard", "-i"}, input);
    // Reads the text back, because a running xclip does not yet have to own the clipboard.
    if (!waitFor([&] { return clipboard() == text; }, milliseconds(5000)))
        throw std::runtime_error("xclip did not take the clipboard");
}

// The exit of the xclip from setClipboard is the signal that someone else took over, so the answer
// is false if setClipboard was not called before. The callback runs ahead of each check.
bool Desktop::waitUntilClipboardTaken(milliseconds limit, milliseconds interval,
                                      const std::function<void()>& meanwhile) {
    return clipboardOwner_ && waitFor(
                                  [&] {
                                      if (meanwhile)
                                          meanwhile();
                                      return !clipboardOwner_->running();
                                  },
                                  limit, interval);
}

std::optional<std::string> Desktop::clipboard() {
    // An empty clipboard is an error to xclip; only the text matters here.
    auto result = run({"xclip", "-o", "-selection", "clipboard"}, milliseconds(3000), true);
    if (!result.ok())
        return std::nullopt;
    return result.output;
}

std::optional<std::string> Desktop::waitForClipboard(const std::string& expected,
                                                     milliseconds limit) {
    return readUntil([&] { return clipboard(); }, expected, limit, milliseconds(20));
}

std::vector<std::string> Desktop::workspaces() const {
    std::vector<std::string> found;
    std::error_code ec;
    // With the error code, a missing directory gives an empty list instead of an exception.
    for (const auto& entry : fs::directory_iterator(tmpdir_, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("Korvane-", 0) == 0)
            found.push_back(name);
    }
    return found;
}

} // namespace e2e
