#include "platform/linux/QtPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <xcb/xcb.h>

extern char** environ;

namespace {

constexpr auto kHandOverLimit = std::chrono::seconds(3);

bool clipboardManagerRuns(xcb_connection_t* connection) {
    static constexpr char name[] = "CLIPBOARD_MANAGER";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, sizeof name - 1, name), nullptr);
    if (!atom)
        return false;
    const xcb_atom_t manager = atom->atom;
    std::free(atom);
    if (manager == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, manager), nullptr);
    const bool runs = owner && owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    return runs;
}

// Starts `server` in a session of its own (it must outlive us), writes `text` to its standard
// input and waits for the foreground process to end: the server forks to serve in the
// background. Its output goes nowhere: our caller's pipe (`… | cat`) would otherwise stay open
// until another client takes the clipboard. Everything is bounded: a server that does not read
// or does not end is stopped with all it started.
void startServer(const std::string& server, const QByteArray& text) {
    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    char* argv[] = {const_cast<char*>(server.c_str()), const_cast<char*>("-selection"),
                    const_cast<char*>("clipboard"), const_cast<char*>("-in"), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, server.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(input[0]);
    if (spawned != 0) {
        ::close(input[1]);
        return;
    }

    const auto deadline = std::chrono::steady_clock::now() + kHandOverLimit;
    auto left = [&] {
        return std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                          deadline - std::chrono::steady_clock::now())
                                          .count());
    };
    ::fcntl(input[1], F_SETFL, O_NONBLOCK);
    qsizetype written = 0;
    while (written < text.size() && left() > 0) {
        pollfd fd{input[1], POLLOUT, 0};
        if (::poll(&fd, 1, static_cast<int>(left())) <= 0 && errno != EINTR)
            break;
        const ssize_t n = ::write(input[1], text.constData() + written,
                                  static_cast<size_t>(text.size() - written));
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
        if (n > 0)
            written += n;
    }
    ::close(input[1]);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (left() == 0) {
            // Its own session leads a group of the same ID, which the unreaped pid still holds.
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

QClipboard* clipboard() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance())
               ? QGuiApplication::clipboard()
               : nullptr;
}

} // namespace

QtPasteboard::QtPasteboard(std::string server) : server_(std::move(server)) {}

void QtPasteboard::clearContents() {
    if (auto* board = clipboard())
        board->clear(QClipboard::Clipboard);
}

bool QtPasteboard::setString(const std::string& text) {
    auto* board = clipboard();
    if (!board)
        return false;
    // The read-back catches a clipboard that did not take the text (a Wayland compositor refuses
    // a program without focus; the Wayland route uses wl-copy for that reason).
    const QString value = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    board->setText(value, QClipboard::Clipboard);
    return board->text(QClipboard::Clipboard) == value;
}

void QtPasteboard::handOverOnExit() {
    auto* board = clipboard();
    if (!board || !board->ownsClipboard())
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || clipboardManagerRuns(x11->connection()))
        return;
    const QByteArray text = board->text(QClipboard::Clipboard).toUtf8();
    if (!text.isEmpty())
        startServer(server_, text);
}
