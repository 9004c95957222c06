/*
 * Binds the capture shortcut through the desktop portal and turns the portal's signals into
 * callbacks. A grab runs as a chain of two requests, CreateSession and then BindShortcuts, where
 * the answer to the first starts the second. The owner keeps raw pointers to the live grabs, so
 * that an Activated signal can be matched to one of them by its session path. A step that fails is
 * told through the owner's refusal callback, since grab() has returned by then.
 */
#include "platform/linux/PortalGlobalShortcuts.h"

#include "platform/KeyboardLayout.h"
#include "platform/linux/PortalRequest.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDBusVariant>
#include <algorithm>

namespace {

const QString kService = QString::fromLatin1(PortalRequest::kService);
const QString kPath = QString::fromLatin1(PortalRequest::kPath);
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kShortcutId = QStringLiteral("capture");
// Bounds the reply to a method call, not the user's decision, which comes later as a Response
// signal.
constexpr int kCallTimeoutMs = 5000;

// One entry of BindShortcuts' a(sa{sv}).
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};

// The order of the members makes the wire type (sa{sv}); the reading operator below must keep the
// same order.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

// Whether the bind's answer lists our shortcut.
bool bindsOurs(const QVariant& shortcuts) {
    // An answer without the list gives an invalid variant, which ends here as not bound.
    if (!shortcuts.canConvert<QDBusArgument>())
        return false;
    const auto list = qdbus_cast<QList<PortalShortcut>>(shortcuts.value<QDBusArgument>());
    return std::any_of(list.begin(), list.end(),
                       [](const PortalShortcut& shortcut) { return shortcut.id == kShortcutId; });
}

} // namespace

// Has to stand at global scope, outside the unnamed namespace, and ahead of the code that puts the
// type into a QVariant.
Q_DECLARE_METATYPE(PortalShortcut)

// One portal session with our one shortcut bound in it. Closing it gives the shortcut back.
class PortalGlobalShortcuts::SessionGrab : public QObject, public HotkeyService::Grab {
    Q_OBJECT
public:
    SessionGrab(PortalGlobalShortcuts& owner, std::optional<QString> trigger,
                std::function<void()> pressed)
        : owner_(owner), trigger_(std::move(trigger)), pressed_(std::move(pressed)) {
        // Subscribes before the call is sent, so that a quick answer is not missed.
        const QString handle = listen(&SessionGrab::created);
        auto call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                   QStringLiteral("CreateSession"));
        call << QVariantMap{{QStringLiteral("handle_token"), handle},
                            {QStringLiteral("session_handle_token"), PortalRequest::newToken()}};
        QDBusConnection::sessionBus().asyncCall(call, kCallTimeoutMs);
    }

    ~SessionGrab() override {
        // Ended before anything else is torn down, so that no further answer can reach a
        // half-destroyed grab.
        request_.reset();
        if (!session_.isEmpty())
            QDBusConnection::sessionBus().asyncCall(QDBusMessage::createMethodCall(
                kService, session_, QStringLiteral("org.freedesktop.portal.Session"),
                QStringLiteral("Close")));
        // The owner's list does not own the grabs, so each one takes itself out. The owner must
        // therefore outlive its grabs.
        auto& grabs = owner_.grabs_;
        grabs.erase(std::remove(grabs.begin(), grabs.end(), this), grabs.end());
    }

    // Before the portal has answered, session_ is empty. The check keeps such a grab from matching
    // a signal whose session path could not be read and is empty too.
    bool owns(const QString& session) const { return !session_.isEmpty() && session == session_; }
    void press() const {
        if (pressed_)
            pressed_();
    }

private:
    void created(uint code, const QVariantMap& results) {
        if (code == 0)
            session_ = results.value(QStringLiteral("session_handle")).toString();
        // Covers both a refused request and an answer without a session handle; the chain stops
        // here and nothing is bound.
        if (session_.isEmpty()) {
            owner_.refused();
            return;
        }
        QVariantMap properties{
            {QStringLiteral("description"), QStringLiteral("範囲を選択してコピー")}};
        // Without a trigger the property is left out, and the shortcut is bound with no preference
        // stated.
        if (trigger_)
            properties.insert(QStringLiteral("preferred_trigger"), *trigger_);
        const QString handle = listen(&SessionGrab::bound);
        auto call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                   QStringLiteral("BindShortcuts"));
        call << QVariant::fromValue(QDBusObjectPath(session_))
             << QVariant::fromValue(QList<PortalShortcut>{{kShortcutId, properties}}) << QString()
             << QVariantMap{{QStringLiteral("handle_token"), handle}};
        QDBusConnection::sessionBus().asyncCall(call, kCallTimeoutMs);
    }

    // Success needs no further step: the session is already known, so Activated signals find this
    // grab.
    void bound(uint code, const QVariantMap& results) {
        // Whatever the user chose in the desktop's dialog now runs the capture.
        if (code != 0 || !bindsOurs(results.value(QStringLiteral("shortcuts"))))
            owner_.refused();
    }

    // A new request whose answer `step` takes on the GUI thread; its handle token. The request
    // ends with the grab, or with the next one.
    QString listen(void (SessionGrab::*step)(uint, const QVariantMap&)) {
        // The assignment destroys the former request, which waits for its thread to end. The steps
        // are therefore posted instead of being run in the callback: created() calls listen()
        // again, and on the request's own thread it would wait for itself.
        request_ = std::make_unique<PortalRequest>(
            [this, step](uint32_t code, const QVariantMap& results) {
                // Posted events die with the grab, whose destructor first ends this thread.
                QMetaObject::invokeMethod(
                    this, [this, step, code, results] { (this->*step)(code, results); });
            });
        // A bus that refuses the subscription never answers: the portal's own time-out applies.
        request_->listen();
        // The caller must send this very token as handle_token, since the subscription is on the
        // path built from it.
        return request_->token();
    }

    PortalGlobalShortcuts& owner_;
    std::optional<QString> trigger_;
    std::function<void()> pressed_;
    QString session_;
    std::unique_ptr<PortalRequest> request_;
};

PortalGlobalShortcuts::PortalGlobalShortcuts() {
    // Both the entry and its list need registering before a message can carry them.
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    // The whole message: a slot with the signal's typed arguments is not always accepted by the
    // connection, and then no press would ever arrive.
    QDBusConnection::sessionBus().connect(kService, kPath, kInterface, QStringLiteral("Activated"),
                                          this, SLOT(activated(QDBusMessage)));
}

std::shared_ptr<PortalGlobalShortcuts> PortalGlobalShortcuts::forSession() {
    // Reading the version doubles as the test for the interface. It blocks for at most
    // kCallTimeoutMs.
    if (!PortalRequest::version(kInterface, kCallTimeoutMs))
        return nullptr;
    // The constructor is private, which rules out std::make_shared.
    return std::shared_ptr<PortalGlobalShortcuts>(new PortalGlobalShortcuts());
}

HotkeyService::Result PortalGlobalShortcuts::grab(uint32_t keyCode, uint32_t modifiers,
                                                  std::function<void()> pressed) {
    const KeyboardLayout* layout = KeyboardLayout::current();
    // With no layout, or no characters for the key, the grab still goes ahead, only without a
    // preferred trigger.
    auto characters = layout ? layout->characters(static_cast<uint16_t>(keyCode)) : std::nullopt;
    auto grab =
        std::make_unique<SessionGrab>(*this, trigger(modifiers, characters), std::move(pressed));
    grabs_.push_back(grab.get());
    return std::unique_ptr<HotkeyService::Grab>(std::move(grab));
}

std::optional<QString>
PortalGlobalShortcuts::trigger(uint32_t modifiers, const std::optional<std::string>& characters) {
    if (!characters)
        return std::nullopt;
    const QString key = QString::fromStdString(*characters).toLower();
    // A keysym name of one printable character; others are left to the user's choice.
    if (key.size() != 1 || !key.at(0).isLetterOrNumber() || key.at(0).unicode() > 0x7f)
        return std::nullopt;
    // For modifiers 0x1200 and the character "T" the bits 0x1000 and 0x0200 match, which gives
    // "CTRL+SHIFT+t".
    QStringList parts;
    if (modifiers & 0x1000)
        parts << QStringLiteral("CTRL");
    if (modifiers & 0x0800)
        parts << QStringLiteral("ALT");
    if (modifiers & 0x0200)
        parts << QStringLiteral("SHIFT");
    if (modifiers & 0x0100)
        parts << QStringLiteral("LOGO");
    parts << key;
    return parts.join(QLatin1Char('+'));
}

void PortalGlobalShortcuts::activated(const QDBusMessage& message) {
    // (o session, s shortcut, t timestamp, a{sv} options)
    const auto arguments = message.arguments();
    // The size is checked first because at(1) needs a second argument.
    if (arguments.size() < 2 || arguments.at(1).toString() != kShortcutId)
        return;
    const QString session = arguments.at(0).value<QDBusObjectPath>().path();
    for (SessionGrab* grab : grabs_) {
        if (grab->owns(session)) {
            grab->press();
            // The callback may drop a grab and so change grabs_; returning at once keeps the loop
            // off the changed list.
            return;
        }
    }
}

#include "PortalGlobalShortcuts.moc"
