#include "platform/linux/DBusReopenChannel.h"

#include "support/QtTestMain.h"

#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using Request = ReopenChannel::Request;

// Runs the poster as a real second process and waits for it to finish.
void postFromAnotherProcess(const QString& claimedUid, const QString& request = "capture") {
    QProcess poster;
    poster.start(KORVANE_REOPEN_POSTER, {claimedUid, request});
    ASSERT_TRUE(poster.waitForFinished(10000));
    ASSERT_EQ(poster.exitCode(), 0);
}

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
