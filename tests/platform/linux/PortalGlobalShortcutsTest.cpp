/*
 * Checks the trigger text made from a stored combination, then plays the desktop portal against
 * the real client on a session bus. The fake portal has its own bus connection and thread; it
 * answers a call with a request path and follows up with a Response signal carrying the code and
 * shortcuts chosen by the case. Since grab returns before that exchange is over, each case then
 * runs the event loop until a refusal is counted or a simulated press arrives. A case must fill in
 * the portal's public fields before it calls grab, because the handler reads them without a lock.
 */
#include "platform/linux/PortalGlobalShortcuts.h"

#include "support/QtTestMain.h"
#include "support/TestSession.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>
#include <mutex>

namespace {

// The preferred trigger the portal is offered for a stored combination: the shortcut
// specification's modifier names and the key's keysym name.
TEST(PortalGlobalShortcutsTest, PreferredTriggerNamesModifiersAndKey) {
    struct Case {
        uint32_t modifiers;
        std::optional<std::string> characters;
        std::optional<QString> trigger;
    };
    // The order of the names is fixed and does not follow the bits: 0x0100 | 0x0800 comes out as
    // ALT before LOGO. A capital T becomes t, with the shift carried by its own name.
    const Case cases[] = {
        {0x1000 | 0x0200, "T", QStringLiteral("CTRL+SHIFT+t")},
        {0x0100 | 0x0800, "1", QStringLiteral("ALT+LOGO+1")},
        {0x1000, "ß", std::nullopt},          // no ASCII keysym name of one character
        {0x1000, "\t", std::nullopt},         // not a printable key
        {0x1000, std::nullopt, std::nullopt}, // the layout cannot name the key
    };
    for (const auto& c : cases)
        EXPECT_EQ(PortalGlobalShortcuts::trigger(c.modifiers, c.characters), c.trigger)
            << c.characters.value_or("(none)");
}

// The portal's side of the exchange, on a connection and a thread of its own (the client's first
// call blocks the test's thread): answers CreateSession and BindShortcuts with the codes and
// shortcuts a case gives, and can press the shortcut.
struct BoundShortcut {
    QString id;
    QVariantMap properties;
};

// Marshals one (string, map) structure, the element type of the portal's shortcuts list. The order
// of the two fields is the wire format, so it must match the reading operator below.
QDBusArgument& operator<<(QDBusArgument& argument, const BoundShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, BoundShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

} // namespace

// The macro specialises a Qt template and so must stand at global scope, which is why the unnamed
// namespace is closed before it and reopened after.
Q_DECLARE_METATYPE(BoundShortcut)

namespace {

class FakeShortcutsPortal : public QDBusVirtualObject {
public:
    // Set before the client calls.
    uint createCode = 0;
    uint bindCode = 0;
    QList<BoundShortcut> bound;

    // The order matters: the types are registered before any reply carries them, the object moves
    // to its running thread before it is exported, so handleMessage runs there, and the service
    // name is claimed last, when the path already answers.
    explicit FakeShortcutsPortal(const QString& address)
        : bus_(QDBusConnection::connectToBus(address, QStringLiteral("fake-portal"))) {
        qDBusRegisterMetaType<BoundShortcut>();
        qDBusRegisterMetaType<QList<BoundShortcut>>();
        thread_.start();
        moveToThread(&thread_);
        bus_.registerVirtualObject(kPath, this);
        registered_ = bus_.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    // Calls are cut off before the thread stops, and the wait is needed because destroying a
    // running QThread aborts. Freeing the connection name lets the next case open a new connection
    // under it.
    ~FakeShortcutsPortal() override {
        bus_.unregisterObject(kPath);
        bus_.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
        thread_.quit();
        thread_.wait();
    }
    bool registered() const { return registered_; }
    QString session() const {
        std::lock_guard guard(lock_);
        return session_;
    }

    // Needs a non-empty session(), as an empty string is no valid object path. The id "capture" is
    // the one that the bound case lists.
    void press() {
        auto signal = QDBusMessage::createSignal(
            kPath, QStringLiteral("org.freedesktop.portal.GlobalShortcuts"),
            QStringLiteral("Activated"));
        signal << QVariant::fromValue(QDBusObjectPath(session())) << QStringLiteral("capture")
               << qulonglong(1) << QVariantMap();
        bus_.send(signal);
    }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString member = message.member();
        // Answered first because the last argument of a property read is a name, not the options
        // map that the code below expects.
        if (member == QStringLiteral("Get")) {
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(1)))));
            return true;
        }
        const auto arguments = message.arguments();
        if (arguments.isEmpty())
            return false;
        const QVariantMap options = qdbus_cast<QVariantMap>(arguments.last());
        // The client can predict the request path from its own bus name and token: sender ":1.42"
        // with token "abc" gives ".../request/1_42/abc".
        QString sender = message.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                    .arg(sender, options.value("handle_token").toString());
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        auto response = QDBusMessage::createSignal(
            request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        if (member == QStringLiteral("CreateSession")) {
            std::lock_guard guard(lock_);
            // Stored even when createCode reports failure, so a non-empty session() shows only
            // that the call arrived.
            session_ = QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                           .arg(sender, options.value("session_handle_token").toString());
            response << createCode << QVariantMap{{QStringLiteral("session_handle"), session_}};
        } else if (member == QStringLiteral("BindShortcuts")) {
            response << bindCode
                     << QVariantMap{{QStringLiteral("shortcuts"), QVariant::fromValue(bound)}};
        } else {
            return true;
        }
        connection.send(response);
        return true;
    }

private:
    inline static const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
    QThread thread_;
    QDBusConnection bus_;
    bool registered_ = false;
    mutable std::mutex lock_;
    QString session_;
};

// A grab is handed out before the portal has answered; when the portal then binds nothing (a
// desktop that cannot tell which program asks answers with no shortcuts), the refusal is reported
// instead of a shortcut that silently does nothing.
TEST(PortalGlobalShortcutsTest, ABindWithoutOurShortcutIsReportedAsRefused) {
    struct Case {
        const char* name;
        uint createCode, bindCode;
        bool listsOurs;
        bool refused;
    };
    // The last row would list our shortcut, so its refusal can come only from the failed
    // CreateSession.
    const Case cases[] = {
        {"bound", 0, 0, true, false},
        {"bound nothing", 0, 0, false, true},
        {"dialog cancelled", 0, 1, false, true},
        {"no session", 2, 0, true, true},
    };
    for (const auto& c : cases) {
        FakeShortcutsPortal portal(QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")));
        ASSERT_TRUE(portal.registered());
        portal.createCode = c.createCode;
        portal.bindCode = c.bindCode;
        if (c.listsOurs)
            portal.bound = {{QStringLiteral("capture"), {}}};
        auto service = PortalGlobalShortcuts::forSession();
        ASSERT_TRUE(service) << c.name;
        int refusals = 0, presses = 0;
        service->observeLateRefusals([&] { ++refusals; });
        auto result = service->grab(17, 0x1000, [&] { ++presses; });
        // Holds for the refused rows too: the refusal arrives later, through the observer.
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<HotkeyService::Grab>>(result));
        if (c.refused) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return refusals == 1; }, 5000)) << c.name;
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !portal.session().isEmpty(); }, 5000));
            // The bind's answer has come once a press gets through.
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    // Pressed anew at each poll, since a press sent before the bind is complete
                    // may be lost; hence presses may exceed one.
                    portal.press();
                    return presses > 0;
                },
                5000))
                << c.name;
            EXPECT_EQ(refusals, 0) << c.name;
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    return runQtTests(argc, argv, QtApplicationKind::core,
                      TestSession::Options{.display = false, .bus = true});
}
