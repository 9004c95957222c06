// A second process of the reopen exchange: posts one request ("capture", "settings" or "quit")
// claiming the uid given on the command line, on the session bus of the environment, and exits once
// the bus has it.
#include "platform/linux/DBusReopenChannel.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    auto bus = QDBusConnection::sessionBus();
    DBusReopenChannel(bus, QString::fromLocal8Bit(argv[1]))
        .post(std::string_view(argv[2]) == "settings" ? ReopenChannel::Request::settings
              : std::string_view(argv[2]) == "quit"   ? ReopenChannel::Request::quit
                                                      : ReopenChannel::Request::capture);
    // A round trip to the daemon: its answer comes after our signal has been taken.
    return bus.interface()->isServiceRegistered("org.freedesktop.DBus").value() ? 0 : 1;
}
