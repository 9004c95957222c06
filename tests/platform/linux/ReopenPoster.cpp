// A second process of the reopen exchange: posts one request ("capture", "settings" or "quit")
// claiming the uid given on the command line, on the session bus of the environment, as many times
// as the optional third argument says (as a second start does), and exits once the bus has them.
#include "platform/linux/DBusReopenChannel.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QThread>
#include <cstdlib>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3 && argc != 4)
        return 2;
    auto bus = QDBusConnection::sessionBus();
    DBusReopenChannel channel(bus, QString::fromLocal8Bit(argv[1]));
    const std::string_view kind = argv[2];
    for (int i = 0, times = argc == 4 ? std::atoi(argv[3]) : 1; i < times; ++i)
        channel.post(kind == "settings" ? ReopenChannel::Request::settings
                     : kind == "quit"   ? ReopenChannel::Request::quit
                                        : ReopenChannel::Request::capture);
    // A round trip to the daemon: its answer comes after our signal has been taken.
    const bool taken = bus.interface()->isServiceRegistered("org.freedesktop.DBus").value();
    // Connected a while longer, as a second start is: the receiver asks the bus who we are, which
    // the bus can tell only while we are on it.
    QThread::msleep(500);
    return taken ? 0 : 1;
}
