/*
 * Turns SIGTERM, SIGINT and SIGHUP into an ordinary call on the GUI thread. The handler writes the
 * signal number into a non-blocking socket pair, and a notifier on the other end reads it and
 * calls quit_. The descriptors are file-wide because a handler receives no object, so only one
 * instance may exist at a time.
 */
#include "app/SignalQuit.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int wakeFds[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

void onSignal(int number) {
    // Async-signal-safe: one byte into the pipe, the GUI thread does the rest.
    const int saved = errno;
    const char byte = static_cast<char>(number);
    [[maybe_unused]] ssize_t n = ::write(wakeFds[0], &byte, 1);
    errno = saved;
}

} // namespace

SignalQuit::SignalQuit(std::function<void()> quit, QObject* parent)
    : SignalQuit(std::function<void(int)>([quit = std::move(quit)](int) {
                     if (quit)
                         quit();
                 }),
                 parent) {}

SignalQuit::SignalQuit(std::function<void(int)> quit, QObject* parent)
    : QObject(parent), quit_(std::move(quit)) {
    // On failure no handler is installed and the signals keep their previous action.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, wakeFds) != 0)
        return;
    notifier_ = new QSocketNotifier(wakeFds[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        int number = 0;
        // Drains the socket, so signals that pile up cause one call with the latest number: bytes
        // 2 then 15 give quit_(15).
        for (ssize_t n; (n = ::read(wakeFds[1], bytes, sizeof bytes)) > 0;)
            number = static_cast<unsigned char>(bytes[n - 1]);
        if (quit_ && number)
            quit_(number);
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : kSignals)
        ::sigaction(number, &action, nullptr);
}

SignalQuit::~SignalQuit() {
    // Default actions come back before the descriptors close, so a later signal can't write to a
    // closed or reused one.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    for (int number : kSignals)
        ::sigaction(number, &action, nullptr);
    delete notifier_;
    for (int& fd : wakeFds) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}
