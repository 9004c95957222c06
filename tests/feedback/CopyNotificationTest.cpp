/*
 * Drives CopyNotification through a FreedesktopNotificationCenter against a fake notification
 * server on the session bus, and checks its text-building functions directly. Answers come through
 * callbacks, so the tests spin the Qt event loop until one arrives and then read what the server
 * recorded. A test that wants a server creates it before delivering and asserts that it
 * registered; one test leaves it out to see how an unreachable service is reported. main()
 * therefore asks for a session with a bus but no display.
 */
#include "feedback/CopyNotification.h"

#include "model/OCRSettings.h"
#include "platform/linux/FreedesktopNotificationCenter.h"
#include "support/FakeNotificationServer.h"
#include "support/QtTestMain.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

using Delivery = CopyNotification::Delivery;

QString busAddress() {
    return qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
}

// Settings that differ from the defaults only in the two fields that matter here. With preview off
// the notification tells the character count, with preview on it shows the copied text.
OCRSettings withFeedback(CopyFeedback feedback, bool preview = false) {
    OCRSettings settings;
    settings.copyFeedback = feedback;
    settings.notificationPreview = preview;
    return settings;
}

class CopyNotificationTest : public ::testing::Test {
protected:
    // Declared before notification, because members are initialised in declaration order and the
    // next one takes this pointer.
    std::shared_ptr<FreedesktopNotificationCenter> center =
        std::make_shared<FreedesktopNotificationCenter>();
    CopyNotification notification{center};

    // Delivers and waits for the one completion.
    Delivery deliver(const QString& text, const OCRSettings& settings) {
        // A vector rather than a single value, so that a second callback seen by the end of the
        // wait shows up in the size check. If nothing arrives within five seconds the expectation
        // has already failed the test, and the disabled returned below is only a filler.
        std::vector<Delivery> outcomes;
        notification.deliver(text, settings, [&](Delivery d) { outcomes.push_back(d); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return !outcomes.empty(); }, 5000));
        EXPECT_EQ(outcomes.size(), 1u);
        return outcomes.empty() ? Delivery::disabled : outcomes.front();
    }
};

TEST_F(CopyNotificationTest, OtherFeedbackAnswersDisabledAtOnceWithoutAskingTheServer) {
    FakeNotificationServer server(busAddress());
    ASSERT_TRUE(server.registered());
    for (auto feedback : {CopyFeedback::toast, CopyFeedback::none}) {
        std::optional<Delivery> outcome;
        // The outcome is read right after the call with no event loop run in between, so the
        // callback has to come before deliver() returns.
        notification.deliver("x", withFeedback(feedback), [&](Delivery d) { outcome = d; });
        EXPECT_EQ(outcome, Delivery::disabled);
    }
    // Neither setting made the client ask the server for its capabilities.
    EXPECT_EQ(server.capabilityQueries, 0);
}

TEST_F(CopyNotificationTest, DeliveredNotificationReplacesAndWithdrawsThePreviousOne) {
    FakeNotificationServer server(busAddress());
    ASSERT_TRUE(server.registered());
    // Preview is off, so the body for "abc" gives its length, 3, and not the text.
    EXPECT_EQ(deliver("abc", withFeedback(CopyFeedback::notification)), Delivery::delivered);
    ASSERT_EQ(server.notifications.size(), 1u);
    const auto& first = server.notifications[0];
    EXPECT_EQ(first.summary, "コピーしました");
    EXPECT_EQ(first.body, "テキストをコピーしました（3文字）。");
    // In the desktop notification protocol a replaces id of 0 means a new notification, and
    // urgency 1 is normal.
    EXPECT_EQ(first.replacesId, 0u);
    EXPECT_EQ(first.hints.value("urgency").toInt(), 1);
    EXPECT_TRUE(first.hints.value("suppress-sound").toBool());
    EXPECT_TRUE(server.closed.empty());

    // The same CopyNotification remembers the id of its last notification. The first one got id 1,
    // so this delivery names 1 as the one to replace and also closes 1, while nothing had been
    // closed after the first delivery.
    EXPECT_EQ(deliver("defg", withFeedback(CopyFeedback::notification, true)), Delivery::delivered);
    ASSERT_EQ(server.notifications.size(), 2u);
    EXPECT_EQ(server.notifications[1].body, "defg");
    EXPECT_EQ(server.notifications[1].replacesId, 1u);
    EXPECT_EQ(server.closed, std::vector<uint>{1});
}

TEST_F(CopyNotificationTest, QuickSecondCopySupersedesTheFirst) {
    FakeNotificationServer server(busAddress());
    ASSERT_TRUE(server.registered());
    std::vector<Delivery> first, second;
    // Both calls are made before the event loop runs, so the first is still in flight when the
    // second starts. It is answered with disabled instead of being dropped, and its text never
    // reaches the server. The vectors also show that neither callback ran twice.
    notification.deliver("one", withFeedback(CopyFeedback::notification),
                         [&](Delivery d) { first.push_back(d); });
    notification.deliver("two", withFeedback(CopyFeedback::notification, true),
                         [&](Delivery d) { second.push_back(d); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !first.empty() && !second.empty(); }, 5000));
    EXPECT_EQ(first, std::vector<Delivery>{Delivery::disabled});
    EXPECT_EQ(second, std::vector<Delivery>{Delivery::delivered});
    ASSERT_EQ(server.notifications.size(), 1u);
    EXPECT_EQ(server.notifications[0].body, "two");
}

TEST_F(CopyNotificationTest, CancellingSupersedesADeliveryInFlight) {
    FakeNotificationServer server(busAddress());
    ASSERT_TRUE(server.registered());
    std::optional<Delivery> outcome;
    notification.deliver("one", withFeedback(CopyFeedback::notification),
                         [&](Delivery d) { outcome = d; });
    // Cancelling does not swallow the callback: a caller waiting for the outcome still gets one,
    // disabled, and no notification is sent.
    notification.cancelPendingDelivery();
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 5000));
    EXPECT_EQ(outcome, Delivery::disabled);
    EXPECT_TRUE(server.notifications.empty());
}

TEST_F(CopyNotificationTest, NoServerMeansPermissionMissingAndNotDetermined) {
    // No server is created in this test, so nobody answers on the bus. The same condition shows up
    // in three ways: a delivery reports permissionMissing, the status is notDetermined, and a
    // request is answered with false.
    EXPECT_EQ(deliver("abc", withFeedback(CopyFeedback::notification)),
              Delivery::permissionMissing);
    std::optional<NotificationAuthorization> status;
    notification.permissionStatus([&](NotificationAuthorization s) { status = s; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return status.has_value(); }, 5000));
    EXPECT_EQ(status, NotificationAuthorization::notDetermined);
    // Empty means not answered yet, which a plain bool could not tell from a refusal.
    std::optional<bool> granted;
    notification.request([&](bool g) { granted = g; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return granted.has_value(); }, 5000));
    EXPECT_EQ(granted, false);
}

TEST_F(CopyNotificationTest, ReachableServerIsAuthorized) {
    FakeNotificationServer server(busAddress());
    ASSERT_TRUE(server.registered());
    std::optional<bool> granted;
    notification.request([&](bool g) { granted = g; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return granted.has_value(); }, 5000));
    EXPECT_EQ(granted, true);
}

TEST_F(CopyNotificationTest, RefusedNotificationFails) {
    FakeNotificationServer server(busAddress());
    ASSERT_TRUE(server.registered());
    // The server is reachable but turns the notification down, so the outcome is failed and not
    // permissionMissing.
    server.setRefusesNotify(true);
    EXPECT_EQ(deliver("abc", withFeedback(CopyFeedback::notification)), Delivery::failed);
}

// A server with body-markup would render the copied text as markup (links, images, tags).
TEST_F(CopyNotificationTest, PreviewIsNeverReadAsMarkup) {
    // Contains each of the characters that the first server's body has to carry escaped: angle
    // brackets, quotes and an ampersand.
    const QString text = "<a href=\"file:///etc\">x</a> & <img src=\"/tmp/y.png\"/>";
    {
        // The capabilities decide the escaping. This server announces body-markup, so the text
        // arrives as entities; the one after the block announces only body and must get the text
        // unchanged, or users would read the entities themselves. Both deliveries go through the
        // same CopyNotification, so what it learnt from the first server must not be applied to
        // the second.
        FakeNotificationServer server(busAddress(), {"body", "body-markup"});
        ASSERT_TRUE(server.registered());
        EXPECT_EQ(deliver(text, withFeedback(CopyFeedback::notification, true)),
                  Delivery::delivered);
        ASSERT_EQ(server.notifications.size(), 1u);
        EXPECT_EQ(server.notifications[0].body, "&lt;a href=&quot;file:///etc&quot;&gt;x&lt;/a&gt; "
                                                "&amp; &lt;img src=&quot;/tmp/y.png&quot;/&gt;");
    }
    FakeNotificationServer plain(busAddress(), {"body"});
    ASSERT_TRUE(plain.registered());
    EXPECT_EQ(deliver(text, withFeedback(CopyFeedback::notification, true)), Delivery::delivered);
    ASSERT_EQ(plain.notifications.size(), 1u);
    EXPECT_EQ(plain.notifications[0].body, text);
}

TEST(CopyNotificationContentTest, PreviewCutsAt160CharactersAndCountsWhatReadersSee) {
    const QString text = QString("あ").repeated(200);
    // 200 characters are cut to the first 160, with no ellipsis added. The message without a
    // preview still counts the whole text, 200.
    EXPECT_EQ(CopyNotification::successRequest(text, true).body,
              QString("あ").repeated(160).toStdString());
    const auto hidden = CopyNotification::successRequest(text, false);
    EXPECT_EQ(hidden.body, "テキストをコピーしました（200文字）。");
    EXPECT_EQ(hidden.identifier, "korvane.copy.success");
    EXPECT_EQ(hidden.title, "コピーしました");

    // A flag, a family emoji and an accented letter are one character each.
    const QString clusters = QString::fromUtf8("🇯🇵👨‍👩‍👧e\u0301");
    // Counting UTF-16 units would give 14: four for the flag, eight for the family with its two
    // joiners, two for the letter and its accent.
    EXPECT_EQ(CopyNotification::characterCount(clusters), 3);
    // The cut at 160 falls after 53 whole repeats, 159 characters, and one more flag. Counting in
    // code units would cut much earlier.
    const QString longClusters = clusters.repeated(60); // 180 characters
    const auto preview =
        QString::fromStdString(CopyNotification::successRequest(longClusters, true).body);
    EXPECT_EQ(CopyNotification::characterCount(preview), 160);
    // The preview is an unaltered beginning of the text.
    EXPECT_TRUE(longClusters.startsWith(preview));
}

TEST(CopyNotificationContentTest, FallbackOnlyForFailuresWithNotificationsOn) {
    for (auto delivery :
         {Delivery::disabled, Delivery::delivered, Delivery::permissionMissing, Delivery::failed}) {
        // A disabled delivery is no failure, so it asks for no fallback even with notifications
        // on; with them off no outcome does.
        const bool failure =
            delivery == Delivery::permissionMissing || delivery == Delivery::failed;
        EXPECT_EQ(CopyNotification::shouldShowFallback(delivery, true), failure);
        EXPECT_FALSE(CopyNotification::shouldShowFallback(delivery, false));
    }
}

} // namespace

int main(int argc, char** argv) {
    return runQtTests(argc, argv, QtApplicationKind::core,
                      TestSession::Options{.display = false, .bus = true});
}
