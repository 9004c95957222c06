#include "process/CLIProcess.h"

#include "common/BoundedJSON.h"
#include "common/FileDescriptor.h"
#include "common/ScopeExit.h"
#include "common/Unicode.h"
#include "job/Cancellation.h"
#include "process/CLIEnvironment.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto waitSlice = std::chrono::milliseconds(200);
constexpr auto exitPoll = std::chrono::milliseconds(20);
constexpr auto killDelay = std::chrono::seconds(1);
// How long errorText() waits for the last standard-error bytes of a child that is ending.
constexpr auto errorDrainWait = std::chrono::milliseconds(500);
// How long standard output may stay open and quiet after the child's exit before it counts as
// ended: only something that left the child's process group can still hold it.
constexpr auto outputDrainWait = std::chrono::milliseconds(300);
constexpr size_t readChunk = 64 * 1024;

[[noreturn]] void throwErrno(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

struct Pipe {
    FileDescriptor read;
    FileDescriptor write;
};

// Both ends close-on-exec and above the standard streams: when our own standard streams are
// closed, pipe2 could hand out 0-2, and dup2 onto the same number would leave close-on-exec set.
Pipe makePipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throwErrno(errno, "pipe2");
    Pipe pipe{FileDescriptor(fds[0]), FileDescriptor(fds[1])};
    for (FileDescriptor* end : {&pipe.read, &pipe.write}) {
        if (end->get() > 2)
            continue;
        int moved = ::fcntl(end->get(), F_DUPFD_CLOEXEC, 3);
        if (moved < 0)
            throwErrno(errno, "fcntl");
        *end = FileDescriptor(moved);
    }
    return pipe;
}

class SpawnFileActions {
public:
    SpawnFileActions() {
        if (int rc = ::posix_spawn_file_actions_init(&actions_))
            throwErrno(rc, "posix_spawn_file_actions_init");
    }
    ~SpawnFileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
public:
    SpawnAttributes() {
        if (int rc = ::posix_spawnattr_init(&attributes_))
            throwErrno(rc, "posix_spawnattr_init");
    }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* get() { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

void check(int rc, const char* what) {
    if (rc != 0)
        throwErrno(rc, what);
}

// Writing to a pipe whose reader is gone raises SIGPIPE, which would end the whole program. It is
// blocked in this thread for the write, and the one a failed write left pending is taken back, so
// that the write reports EPIPE instead.
class SigpipeSuppressed {
public:
    SigpipeSuppressed() {
        sigset_t pending;
        sigemptyset(&pending);
        ::sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
    }
    ~SigpipeSuppressed() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    SigpipeSuppressed(const SigpipeSuppressed&) = delete;
    SigpipeSuppressed& operator=(const SigpipeSuppressed&) = delete;

    void discardPending() {
        if (wasPending_)
            return;
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        timespec zero{};
        while (::sigtimedwait(&set, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }

private:
    sigset_t previous_;
    bool wasPending_ = false;
};

bool isExecutableFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0;
}

std::string lastPathComponent(const std::string& path) {
    auto end = path.find_last_not_of('/');
    if (end == std::string::npos)
        return path.empty() ? path : "/";
    auto start = path.rfind('/', end);
    return path.substr(start == std::string::npos ? 0 : start + 1,
                       end - (start == std::string::npos ? 0 : start + 1) + 1);
}

void requireNoNul(const std::string& text, const char* what) {
    if (text.find('\0') != std::string::npos)
        throw std::system_error(EINVAL, std::generic_category(),
                                std::string(what) + " contains a NUL byte");
}

// The length of a trailing UTF-8 sequence that the cap cut short, so that a message cut in the
// middle of a character is not thrown away whole as malformed.
size_t incompleteTail(std::string_view bytes) {
    size_t n = bytes.size();
    for (size_t back = 1; back <= std::min<size_t>(3, n); ++back) {
        auto byte = static_cast<unsigned char>(bytes[n - back]);
        if ((byte & 0xC0) == 0x80)
            continue;
        size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

// The child's process identifier and its end, shared with the reaper and the delayed kill so that
// both can outlive the CLIProcess. Signals are sent only under `lock` while `reaped` is false, and
// the reaper reaps only under the same lock, so a signal never reaches a recycled process ID.
struct Child {
    explicit Child(pid_t id) : pid(id) {}

    const pid_t pid;
    std::mutex lock;
    std::condition_variable exited;
    bool reaped = false;
    int status = -1;
    bool killScheduled = false;
    // The owner has stopped the child: whatever is left of its process group when it ends goes
    // with it.
    bool stopRequested = false;
    // The same for a child that ends on its own, unless its group is meant to outlive it.
    bool groupEndsWithChild = true;
    Clock::time_point reapedAt;

    // The child leads a process group of its own (its ID is the child's), so a signal reaches
    // whatever it started as well. Sent only while the child is unreaped, so the group's ID
    // cannot have been recycled.
    void signalGroup(int number) {
        std::lock_guard guard(lock);
        if (!reaped)
            ::kill(-pid, number);
    }
};

// Waits for the child without taking its status (WNOWAIT keeps the zombie and so the process ID),
// then reaps it under the lock. Never waits for any other child, so statuses of children started
// elsewhere in the program stay theirs.
void reap(const std::shared_ptr<Child>& child) {
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(child->pid), &info, WEXITED | WNOWAIT) != 0 &&
           errno == EINTR) {
    }
    std::lock_guard guard(child->lock);
    // The child is a zombie now and still holds its group's ID: a grandchild that outlived a stop
    // (one that ignored SIGTERM while its parent heeded it) is killed before the ID is released.
    if (child->stopRequested || child->groupEndsWithChild)
        ::kill(-child->pid, SIGKILL);
    int status = 0;
    pid_t result;
    do {
        result = ::waitpid(child->pid, &status, 0);
    } while (result < 0 && errno == EINTR);
    if (result == child->pid)
        child->status = WIFEXITED(status)     ? WEXITSTATUS(status)
                        : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                              : -1;
    // Otherwise a foreign waitpid(-1) took it; the status is lost but the child is gone all the
    // same.
    child->reaped = true;
    child->reapedAt = Clock::now();
    child->exited.notify_all();
}

// Blocks until `fd` has bytes or is at its end, or until `wake` is written. The bytes read; 0 at
// the end of the stream, on a read error and on wake-up.
size_t readSome(int fd, int wake, char* buffer, size_t size) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return 0;
        }
        if (fds[1].revents != 0)
            return 0;
        if (fds[0].revents == 0)
            continue;
        ssize_t n = ::read(fd, buffer, size);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        return n > 0 ? static_cast<size_t>(n) : 0;
    }
}

Clock::time_point deadlineAfter(double seconds) {
    // NaN and negative values mean "already passed"; huge ones are capped rather than overflowing.
    double bounded = std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, 1e9);
    return Clock::now() +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(bounded));
}

} // namespace

struct CLIProcess::State {
    std::shared_ptr<Child> child;
    FileDescriptor input; // our end of the child's standard input, non-blocking
    FileDescriptor output;
    FileDescriptor errors;
    // Written once by the destructor to end both readers, even while a grandchild that inherited
    // the pipes keeps them open.
    Pipe wake;
    std::thread outputReader;
    std::thread errorReader;
    bool stopped = false;

    std::mutex mutex;
    std::condition_variable condition;
    // Standard output not yet taken, in blocks of at most readChunk bytes from blocks.front()
    // at frontOffset on; `newlines` counts the complete lines among them. Fixed-size blocks
    // instead of one growing buffer or a string per line: memory stays at the byte count plus
    // one block (no doubling, no copies when lines are taken, nothing extra for empty lines).
    std::deque<std::string> blocks;
    size_t frontOffset = 0;
    size_t newlines = 0;
    int64_t byteCount = 0;
    bool stdoutFinished = false;
    bool tooLarge = false;
    std::string errorData;
    bool stderrFinished = false;

    Clock::time_point deadline;
    std::shared_ptr<Cancellation> cancellation;
    int64_t limit = defaultOutputLimit;

    void readOutput();
    void readErrors();
    bool outputOutlivedChild(Clock::time_point now) const;
    void append(const char* bytes, size_t size);
    std::string takeLine();
};

void CLIProcess::State::readOutput() {
    std::vector<char> chunk(readChunk);
    for (;;) {
        size_t n = readSome(output.get(), wake.read.get(), chunk.data(), chunk.size());
        if (n == 0)
            break;
        std::lock_guard guard(mutex);
        if (stdoutFinished) // given up on by nextLine(): the child is long gone
            return;
        byteCount += static_cast<int64_t>(n);
        if (byteCount > limit) {
            // The pipe is not read any more; the child blocks on it until it is stopped. Every
            // read fails from now on, so what is queued can go.
            tooLarge = true;
            blocks.clear();
            newlines = 0;
            break;
        }
        append(chunk.data(), n);
        newlines += static_cast<size_t>(std::count(chunk.data(), chunk.data() + n, '\n'));
        condition.notify_all();
    }
    std::lock_guard guard(mutex);
    if (!tooLarge && !blocks.empty() && blocks.back().back() != '\n') {
        // The bytes after the last line feed become the last line.
        append("\n", 1);
        ++newlines;
    }
    stdoutFinished = true;
    condition.notify_all();
}

bool CLIProcess::State::outputOutlivedChild(Clock::time_point now) const {
    std::lock_guard guard(child->lock);
    return child->reaped && now - child->reapedAt >= outputDrainWait;
}

void CLIProcess::State::readErrors() {
    std::vector<char> chunk(readChunk);
    // Drained to its end even past the cap, so that the child never blocks on a full pipe.
    while (size_t n = readSome(errors.get(), wake.read.get(), chunk.data(), chunk.size())) {
        std::lock_guard guard(mutex);
        auto room = static_cast<size_t>(errorCap) - std::min(errorData.size(), size_t(errorCap));
        errorData.append(chunk.data(), std::min(n, room));
    }
    std::lock_guard guard(mutex);
    stderrFinished = true;
    condition.notify_all();
}

void CLIProcess::State::append(const char* bytes, size_t size) {
    while (size > 0) {
        if (blocks.empty() || blocks.back().size() == readChunk) {
            blocks.emplace_back();
            blocks.back().reserve(readChunk);
        }
        auto& block = blocks.back();
        size_t taken = std::min(size, readChunk - block.size());
        block.append(bytes, taken);
        bytes += taken;
        size -= taken;
    }
}

std::string CLIProcess::State::takeLine() {
    // Only called with newlines > 0, so a line feed is ahead.
    std::string line;
    for (;;) {
        const auto& block = blocks.front();
        const char* begin = block.data() + frontOffset;
        size_t available = block.size() - frontOffset;
        auto* end = static_cast<const char*>(std::memchr(begin, '\n', available));
        size_t length = end ? static_cast<size_t>(end - begin) : available;
        line.append(begin, length);
        frontOffset += end ? length + 1 : length;
        if (frontOffset == block.size()) {
            blocks.pop_front();
            frontOffset = 0;
        }
        if (end)
            break;
    }
    --newlines;
    return line;
}

CLIProcess::CLIProcess() : state_(std::make_unique<State>()) {}

std::shared_ptr<CLIProcess>
CLIProcess::start(const std::string& path, const std::vector<std::string>& arguments,
                  const std::filesystem::path& workspace, double timeout,
                  std::shared_ptr<Cancellation> cancellation, int64_t outputLimit,
                  const Environment& extraEnvironment, Group group) {
    if (path.empty() || path.front() != '/' || !isExecutableFile(path))
        throw OCRError::missingCLI(lastPathComponent(path));

    // Extras are added to the seven fixed variables and never replace one of them.
    auto environment = CLIEnvironment::make(workspace, path);
    for (const auto& [name, value] : extraEnvironment) {
        if (name.empty() || name.find('=') != std::string::npos)
            throw std::system_error(EINVAL, std::generic_category(),
                                    "invalid environment variable name");
        if (name == "HOME")
            environment[name] = value;
        else
            environment.emplace(name, value);
    }
    requireNoNul(path, "the program path");
    for (const auto& argument : arguments)
        requireNoNul(argument, "an argument");
    std::vector<std::string> entries;
    for (const auto& [name, value] : environment) {
        entries.push_back(name + "=" + value);
        requireNoNul(entries.back(), "an environment variable");
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    std::shared_ptr<CLIProcess> process(new CLIProcess());
    State& s = *process->state_;
    s.deadline = deadlineAfter(timeout);
    s.cancellation = cancellation ? std::move(cancellation) : std::make_shared<Cancellation>();
    s.limit = outputLimit;

    Pipe input = makePipe();
    Pipe output = makePipe();
    Pipe errors = makePipe();
    s.wake = makePipe();

    SpawnFileActions actions;
    check(::posix_spawn_file_actions_adddup2(actions.get(), input.read.get(), 0), "adddup2");
    check(::posix_spawn_file_actions_adddup2(actions.get(), output.write.get(), 1), "adddup2");
    check(::posix_spawn_file_actions_adddup2(actions.get(), errors.write.get(), 2), "adddup2");
#if defined(__GLIBC__)
#if __GLIBC_PREREQ(2, 34)
    // Our own descriptors are all close-on-exec; this also keeps out those that a library opened
    // without it.
    check(::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3), "addclosefrom");
#endif
#endif
    check(::posix_spawn_file_actions_addchdir_np(actions.get(), workspace.c_str()), "addchdir");

    // Default dispositions and an empty mask: the child must not inherit a SIGPIPE we ignore or a
    // signal some thread of ours has blocked.
    SpawnAttributes attributes;
    sigset_t all;
    sigfillset(&all);
    sigset_t none;
    sigemptyset(&none);
    check(::posix_spawnattr_setsigdefault(attributes.get(), &all), "setsigdefault");
    check(::posix_spawnattr_setsigmask(attributes.get(), &none), "setsigmask");
    // A process group of its own, so that stopping the child also stops what it started (the npm
    // launchers run the real program as a grandchild).
    check(::posix_spawnattr_setpgroup(attributes.get(), 0), "setpgroup");
    check(::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGDEF |
                                                           POSIX_SPAWN_SETSIGMASK |
                                                           POSIX_SPAWN_SETPGROUP),
          "setflags");

    pid_t pid = -1;
    // glibc reports a failed exec (ENOENT, EACCES, ENOEXEC...) here rather than as exit status 127.
    if (int rc = ::posix_spawn(&pid, path.c_str(), actions.get(), attributes.get(), argv.data(),
                               envp.data()))
        throwErrno(rc, "cannot start " + path);

    auto child = std::make_shared<Child>(pid);
    child->groupEndsWithChild = group == Group::endsWithChild;
    try {
        std::thread(reap, child).detach();
    } catch (...) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        throw;
    }
    // From here on the destructor stops the child and joins what was started.
    s.child = std::move(child);
    s.input = std::move(input.write);
    s.output = std::move(output.read);
    s.errors = std::move(errors.read);
    // A child that does not read its input must not block send() past the deadline.
    int flags = ::fcntl(s.input.get(), F_GETFL);
    if (flags < 0 || ::fcntl(s.input.get(), F_SETFL, flags | O_NONBLOCK) < 0)
        throwErrno(errno, "fcntl");
    s.outputReader = std::thread([&s] { s.readOutput(); });
    s.errorReader = std::thread([&s] { s.readErrors(); });
    return process;
}

void CLIProcess::send(const nlohmann::json& object) {
    std::string line = object.dump();
    line.push_back('\n');
    sendRaw(line);
}

void CLIProcess::sendRaw(std::string_view line) {
    State& s = *state_;
    if (!s.input)
        throwErrno(EBADF, "write");
    SigpipeSuppressed sigpipe;
    size_t written = 0;
    while (written < line.size()) {
        ssize_t n = ::write(s.input.get(), line.data() + written, line.size() - written);
        if (n >= 0) {
            written += static_cast<size_t>(n);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN) {
            int error = errno;
            if (error == EPIPE)
                sigpipe.discardPending();
            throwErrno(error, "write");
        }
        s.cancellation->check();
        auto now = Clock::now();
        if (now >= s.deadline)
            throw OCRError::timeout();
        auto slice = std::min<Clock::duration>(waitSlice, s.deadline - now);
        pollfd writable{s.input.get(), POLLOUT, 0};
        ::poll(&writable, 1,
               static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(slice).count()));
    }
}

void CLIProcess::closeInput() {
    state_->input.reset();
}

std::optional<std::string> CLIProcess::nextLine() {
    State& s = *state_;
    std::unique_lock lock(s.mutex);
    for (;;) {
        if (s.cancellation->isCancelled())
            throw OCRError::cancelled();
        if (s.tooLarge)
            throw OCRError::outputTooLarge();
        auto now = Clock::now();
        if (now >= s.deadline)
            throw OCRError::timeout();
        if (s.newlines > 0)
            return s.takeLine();
        if (s.stdoutFinished)
            return std::nullopt;
        if (s.outputOutlivedChild(now)) {
            // The bytes after the last line feed become the last line, as at a real end.
            if (!s.blocks.empty() && s.blocks.back().back() != '\n') {
                s.append("\n", 1);
                ++s.newlines;
            }
            s.stdoutFinished = true;
            continue;
        }
        s.condition.wait_until(lock, std::min(now + waitSlice, s.deadline));
    }
}

std::optional<nlohmann::json> CLIProcess::nextJSON() {
    for (;;) {
        auto line = nextLine();
        if (!line)
            return std::nullopt;
        if (line->empty())
            continue;
        auto value = BoundedJSON::parse(*line); // a peer cannot nest its way past the stack
        if (value.is_array())
            throw OCRError::invalidResponse();
        if (!value.is_object())
            throw nlohmann::json::parse_error::create(
                101, 1, "syntax error: a JSON text must be an object or an array", nullptr);
        return value;
    }
}

int CLIProcess::finish() {
    State& s = *state_;
    Child& child = *s.child;
    std::unique_lock lock(child.lock);
    while (!child.reaped) {
        if (s.cancellation->isCancelled())
            throw OCRError::cancelled();
        if (Clock::now() >= s.deadline)
            throw OCRError::timeout();
        child.exited.wait_for(lock, exitPoll);
    }
    return child.status;
}

void CLIProcess::stop() {
    State& s = *state_;
    s.stopped = true;
    closeInput();
    std::shared_ptr<Child> child = s.child;
    {
        std::lock_guard guard(child->lock);
        if (child->reaped)
            return;
        child->stopRequested = true;
        ::kill(-child->pid, SIGTERM);
        if (child->killScheduled)
            return;
        child->killScheduled = true;
    }
    try {
        std::thread([child] {
            std::unique_lock lock(child->lock);
            if (!child->exited.wait_for(lock, killDelay, [&] { return child->reaped; }))
                ::kill(-child->pid, SIGKILL);
        }).detach();
    } catch (...) {
        // Without a thread for the grace period the child is killed at once rather than never.
        child->signalGroup(SIGKILL);
    }
}

bool CLIProcess::waitForExit(double seconds) {
    Child& child = *state_->child;
    std::unique_lock lock(child.lock);
    const auto limit =
        std::chrono::duration<double>(std::isfinite(seconds) ? std::max(0.0, seconds) : 0.0);
    return child.exited.wait_for(lock, limit, [&] { return child.reaped; });
}

std::string CLIProcess::errorText() const {
    State& s = *state_;
    std::unique_lock lock(s.mutex);
    // A child that has just failed may still have its last words in the pipe.
    s.condition.wait_for(lock, errorDrainWait, [&] { return s.stderrFinished; });
    std::string_view bytes = s.errorData;
    if (bytes.size() >= static_cast<size_t>(errorCap))
        bytes.remove_suffix(incompleteTail(bytes));
    return Unicode::isValidUtf8(bytes) ? std::string(bytes) : std::string();
}

std::string CLIProcess::run(const std::string& path, const std::vector<std::string>& arguments,
                            const std::filesystem::path& workspace, double timeout,
                            std::shared_ptr<Cancellation> cancellation,
                            const std::set<int>& allowedExitCodes,
                            const Environment& extraEnvironment, FailureReader failure) {
    auto process = start(path, arguments, workspace, timeout, std::move(cancellation),
                         defaultOutputLimit, extraEnvironment);
    // A child stopped on a cancel or a timeout is waited for, as every owner does, so that it is
    // not still writing into a workspace that the caller deletes next.
    ScopeExit stop([&] {
        process->stop();
        process->waitForExit(exitGrace);
    });

    process->closeInput();
    std::string output;
    while (auto line = process->nextLine()) {
        output += *line;
        output += '\n';
    }
    int status = process->finish();
    if (allowedExitCodes.contains(status))
        return Unicode::isValidUtf8(output) ? output : std::string();
    const std::string name = lastPathComponent(path);
    throw failure ? failure(*process, name) : OCRError::cliFailed(name);
}

int CLIProcess::processIdentifier() const {
    return state_->child ? state_->child->pid : -1;
}

CLIProcess::~CLIProcess() {
    State& s = *state_;
    // The owner is meant to have stopped the child; one it forgot must not run on unowned.
    if (s.child && !s.stopped)
        stop();
    if (s.wake.write) {
        char byte = 1;
        while (::write(s.wake.write.get(), &byte, 1) < 0 && errno == EINTR) {
        }
    }
    if (s.outputReader.joinable())
        s.outputReader.join();
    if (s.errorReader.joinable())
        s.errorReader.join();
}
