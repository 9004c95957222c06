#include "platform/linux/DBusReopenChannel.h"

#include "support/QtTestMain.h"

#include <QProcess>
#include <QTemporaryFile>
#include <QTest>
#include <grp.h>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>

namespace {

using Request = ReopenChannel::Request;

// Runs the poster as a real second process and waits for it to finish. `asUser`: the uid it
// runs as (we must be root), on the bus at `bus`.
void postFromAnotherProcess(const QString& claimedUid, const QString& request = "capture",
                            int times = 1, std::optional<uid_t> asUser = std::nullopt,
                            const QString& bus = {}) {
    QProcess poster;
    if (!bus.isEmpty()) {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DBUS_SESSION_BUS_ADDRESS", bus);
        poster.setProcessEnvironment(environment);
    }
    if (asUser)
        poster.setChildProcessModifier([uid = *asUser] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)
                ::_exit(125);
        });
    poster.start(KORVANE_REOPEN_POSTER, {claimedUid, request, QString::number(times)});
    // Our event loop runs meanwhile: the receiver asks the bus about the poster while it is on it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return poster.state() == QProcess::NotRunning; }, 10000));
    ASSERT_EQ(poster.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(poster.exitCode(), 0);
}

// A bus that any user may join, as a system-wide daemon configured for it would be.
class SharedBus {
public:
    SharedBus() {
        config_.open();
        config_.write(
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:abstract=korvane-shared-bus-" +
            QByteArray::number(::getpid()) +
            "</listen>"
            "<auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
            "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
            "<allow own=\"*\"/></policy></busconfig>\n");
        config_.flush();
        daemon_.start("dbus-daemon",
                      {"--config-file=" + config_.fileName(), "--nofork", "--print-address"});
        if (daemon_.waitForReadyRead(10000))
            address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~SharedBus() {
        daemon_.kill();
        daemon_.waitForFinished(5000);
    }
    const QString& address() const { return address_; }

private:
    QTemporaryFile config_;
    QProcess daemon_;
    QString address_;
};

const QString me = DBusReopenChannel::currentUserIdentifier();

TEST(DBusReopenChannelTest, RequestsFromAnotherProcessOfThisUserReachTheObserverAsSent) {
    DBusReopenChannel channel;
    std::vector<Request> requests;
    channel.observe([&](Request request) { requests.push_back(request); });
    // One at a time: Qt holds back what the default bus receives before the event loop first
    // runs and may then deliver a later sender's signal ahead of it, so the order of separate
    // processes is not ours to promise; what each one asked for is.
    std::vector<Request> sent;
    for (const auto& [argument, request] :
         {std::pair{"capture", Request::capture}, std::pair{"settings", Request::settings},
          std::pair{"quit", Request::quit}, std::pair{"capture", Request::capture}}) {
        postFromAnotherProcess(me, argument);
        sent.push_back(request);
        ASSERT_TRUE(QTest::qWaitFor([&] { return requests.size() == sent.size(); }, 5000));
    }
    EXPECT_EQ(requests, sent);
}

TEST(DBusReopenChannelTest, ForeignUidArgumentIsIgnored) {
    DBusReopenChannel channel;
    int reopens = 0;
    channel.observe([&](Request) { ++reopens; });
    postFromAnotherProcess("4242", "settings");
    postFromAnotherProcess("4242");
    postFromAnotherProcess(me);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reopens >= 1; }, 5000));
    // Proving an absence takes a bounded look: nothing further may turn up.
    EXPECT_FALSE(QTest::qWaitFor([&] { return reopens > 1; }, 300));
}

// A second start posts three times in case one is lost; a capture that ends at once (Escape)
// must not be started again by the later posts. Another start is another request.
TEST(DBusReopenChannelTest, RepeatsOfOneStartAreOneRequest) {
    DBusReopenChannel channel;
    int reopens = 0;
    channel.observe([&](Request) { ++reopens; });
    postFromAnotherProcess(me, "capture", 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reopens >= 1; }, 5000));
    EXPECT_FALSE(QTest::qWaitFor([&] { return reopens > 1; }, 300));
    postFromAnotherProcess(me, "capture", 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reopens >= 2; }, 5000));
    EXPECT_FALSE(QTest::qWaitFor([&] { return reopens > 2; }, 300));
}

// On a bus that other users share, the uid a signal claims is the sender's to choose: the bus is
// asked who sent it.
TEST(DBusReopenChannelTest, AnotherUserClaimingOurUidIsIgnored) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to post as another user";
    SharedBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    auto connection = QDBusConnection::connectToBus(bus.address(), "korvane-shared");
    ASSERT_TRUE(connection.isConnected());
    {
        DBusReopenChannel channel(connection);
        int reopens = 0;
        channel.observe([&](Request) { ++reopens; });
        postFromAnotherProcess(me, "capture", 1, 65534, bus.address());
        postFromAnotherProcess(me, "settings", 1, 65534, bus.address());
        EXPECT_FALSE(QTest::qWaitFor([&] { return reopens > 0; }, 500));
        postFromAnotherProcess(me, "capture", 1, std::nullopt, bus.address());
        EXPECT_TRUE(QTest::qWaitFor([&] { return reopens == 1; }, 5000));
    }
    QDBusConnection::disconnectFromBus("korvane-shared");
}

TEST(DBusReopenChannelTest, PostedSignalsReachAnotherChannelAndStopWhenObservingStops) {
    DBusReopenChannel receiver;
    DBusReopenChannel sender;
    int reopens = 0;
    receiver.observe([&](Request) { ++reopens; });
    sender.post(Request::capture);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reopens == 1; }, 5000));

    receiver.observe({});
    DBusReopenChannel witness;
    int witnessed = 0;
    witness.observe([&](Request) { ++witnessed; });
    sender.post(Request::settings);
    ASSERT_TRUE(QTest::qWaitFor([&] { return witnessed == 1; }, 5000));
    EXPECT_EQ(reopens, 1);
}

} // namespace

int main(int argc, char** argv) {
    return runQtTests(argc, argv, QtApplicationKind::core,
                      TestSession::Options{.display = false, .bus = true});
}
