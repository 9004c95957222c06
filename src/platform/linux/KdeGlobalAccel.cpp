/*
 * Binds the shortcut through blocking D-Bus calls and receives presses as a signal. grab turns the
 * stored key into Qt's code, registers the action, asks for the key, checks what KDE actually
 * assigned, and then makes sure the signal is connected. The callback lives in the service object,
 * while the returned grab only controls how long it stays there. A generation counter keeps an old
 * grab from clearing the callback of a newer one.
 */
#include "platform/linux/KdeGlobalAccel.h"

#include "platform/linux/ShortcutNames.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <map>

namespace {

const QString kPath = QStringLiteral("/kglobalaccel");
const QString kInterface = QStringLiteral("org.kde.KGlobalAccel");
const QString kComponent = QStringLiteral("io.korvane.Tobbin");
constexpr int kCallTimeoutMs = 5000;
// KGlobalAccel's flags: the action exists now; take the given keys, not those KDE kept.
constexpr uint kSetPresent = 2, kNoAutoloading = 4;
// KDE keeps its own shortcut for the action: another component holds the combination.
constexpr int32_t kTakenStatus = 10;

// Blocks the calling thread until the reply or the timeout of 5 seconds. A failure comes back as
// an error message, which QDBusReply then reports as invalid.
QDBusMessage call(const QString& path, const QString& interface, const QString& method,
                  const QVariantList& arguments) {
    auto message = QDBusMessage::createMethodCall(QString::fromLatin1(KdeGlobalAccel::kService),
                                                  path, interface, method);
    message.setArguments(arguments);
    return QDBusConnection::sessionBus().call(message, QDBus::Block, kCallTimeoutMs);
}

// Carbon's modifier bits, the stored format.
constexpr uint32_t kCommand = 0x0100, kShift = 0x0200, kOption = 0x0800, kControl = 0x1000;

} // namespace

// Our action's shortcut while it is the current one; presses go to its owner.
class KdeGlobalAccel::ActionGrab : public HotkeyService::Grab {
public:
    // With grab 1 alive, a new grab makes the generation 2 and replaces the callback; when grab 1
    // is destroyed afterwards, 1 differs from 2 and the new callback stays.
    ActionGrab(KdeGlobalAccel& owner, std::function<void()> pressed) : owner_(owner) {
        owner_.pressed_ = std::move(pressed);
        generation_ = ++owner_.generation_;
    }
    ~ActionGrab() override {
        // A newer grab of the same action has taken over the presses.
        if (owner_.generation_ == generation_)
            owner_.pressed_ = nullptr;
    }

private:
    // A plain reference, so the service must outlive its grabs.
    KdeGlobalAccel& owner_;
    uint64_t generation_;
};

std::shared_ptr<KdeGlobalAccel> KdeGlobalAccel::forSession() {
    auto* bus = QDBusConnection::sessionBus().interface();
    if (!bus || !bus->isServiceRegistered(QString::fromLatin1(kService)))
        return nullptr;
    return std::shared_ptr<KdeGlobalAccel>(new KdeGlobalAccel());
}

// Component and action by their unique names, then the same two as shown to the user. The unique
// names must stay equal to those compared in shortcutPressed, or presses are ignored.
QStringList KdeGlobalAccel::actionId() const {
    return {kComponent, QStringLiteral("capture"), QStringLiteral("Korvane Tobbin"),
            QStringLiteral("範囲を選択してコピー")};
}

std::optional<int> KdeGlobalAccel::qtKey(uint32_t keyCode, uint32_t modifiers) {
    const auto name = ShortcutNames::keysymName(static_cast<uint16_t>(keyCode));
    if (!name)
        return std::nullopt;
    // The names are compared with case, as X11 spells its keysyms: "Prior" and "Next" are Page Up
    // and Page Down.
    static const std::map<std::string, int> kNamed = {
        {"space", Qt::Key_Space},
        {"Escape", Qt::Key_Escape},
        {"Return", Qt::Key_Return},
        {"Tab", Qt::Key_Tab},
        {"BackSpace", Qt::Key_Backspace},
        {"Delete", Qt::Key_Delete},
        {"Insert", Qt::Key_Insert},
        {"Home", Qt::Key_Home},
        {"End", Qt::Key_End},
        {"Prior", Qt::Key_PageUp},
        {"Next", Qt::Key_PageDown},
        {"Left", Qt::Key_Left},
        {"Up", Qt::Key_Up},
        {"Right", Qt::Key_Right},
        {"Down", Qt::Key_Down},
        {"Print", Qt::Key_Print},
        {"minus", Qt::Key_Minus},
        {"equal", Qt::Key_Equal},
        {"comma", Qt::Key_Comma},
        {"period", Qt::Key_Period},
        {"slash", Qt::Key_Slash},
        {"semicolon", Qt::Key_Semicolon},
        {"apostrophe", Qt::Key_Apostrophe},
        {"grave", Qt::Key_QuoteLeft},
        {"bracketleft", Qt::Key_BracketLeft},
        {"bracketright", Qt::Key_BracketRight},
        {"backslash", Qt::Key_Backslash},
    };
    // Letters, digits and function keys are consecutive in Qt's codes, so an offset is enough: "c"
    // is Key_A + 2, and "F12" is Key_F1 + 12 - 1. A lower-case "f" is the letter, as the function
    // keys need a capital F and a digit.
    int key = 0;
    if (name->size() == 1 && (*name)[0] >= 'a' && (*name)[0] <= 'z')
        key = Qt::Key_A + ((*name)[0] - 'a');
    else if (name->size() == 1 && (*name)[0] >= '0' && (*name)[0] <= '9')
        key = Qt::Key_0 + ((*name)[0] - '0');
    else if (name->size() >= 2 && name->size() <= 3 && (*name)[0] == 'F' &&
             std::isdigit(static_cast<unsigned char>((*name)[1])))
        key = Qt::Key_F1 + std::stoi(name->substr(1)) - 1;
    else if (auto it = kNamed.find(*name); it != kNamed.end())
        key = it->second;
    else
        return std::nullopt;
    // The modifier bits lie above the key codes, so they can be joined in one int: 0x0300 with "c"
    // gives Key_C with SHIFT and META. Command becomes META, the Super or Windows key on Linux.
    if (modifiers & kShift)
        key |= Qt::SHIFT;
    if (modifiers & kControl)
        key |= Qt::CTRL;
    if (modifiers & kOption)
        key |= Qt::ALT;
    if (modifiers & kCommand)
        key |= Qt::META;
    return key;
}

HotkeyService::Result KdeGlobalAccel::grab(uint32_t keyCode, uint32_t modifiers,
                                           std::function<void()> pressed) {
    const auto key = qtKey(keyCode, modifiers);
    if (!key)
        return Refusal{.status = 0, .unknownKey = true};
    // The action has to be registered before a shortcut can be set for it. The reply is not
    // examined here; the outcome is judged by the setShortcut reply.
    call(kPath, kInterface, QStringLiteral("doRegister"), {actionId()});
    // The answer lists the keys now in force for the action, which need not be those asked for.
    // Without kNoAutoloading KDE would prefer a shortcut it had saved earlier to the new one.
    const QDBusReply<QList<int>> set =
        call(kPath, kInterface, QStringLiteral("setShortcut"),
             {actionId(), QVariant::fromValue(QList<int>{*key}), kSetPresent | kNoAutoloading});
    if (!set.isValid())
        return Refusal{.status = -1,
                       .message = "KDEのショートカットの設定に接続できません（" +
                                  set.error().message().left(200).toStdString() + "）。"};
    // The whole list is compared, so an empty answer counts as taken just as a different key does.
    if (set.value() != QList<int>{*key})
        return Refusal{.status = kTakenStatus,
                       .message =
                           "このキーの組み合わせはKDEのほかのショートカットで使われています。"
                           "別のキーを選んでください。"};
    // Comes after registration, because getComponent can only find a component that KDE already
    // knows.
    if (!listen())
        return Refusal{.status = -1};
    return std::make_unique<ActionGrab>(*this, std::move(pressed));
}

void KdeGlobalAccel::forget() {
    // An empty key list leaves the action registered but without a shortcut. The callback and the
    // signal connection are untouched; they belong to the grab and to listen.
    call(kPath, kInterface, QStringLiteral("setShortcut"),
         {actionId(), QVariant::fromValue(QList<int>{}), kSetPresent | kNoAutoloading});
}

bool KdeGlobalAccel::listen() {
    // A path is stored only once connected, so later grabs reuse the one connection.
    if (!componentPath_.isEmpty())
        return true;
    const QDBusReply<QDBusObjectPath> component =
        call(kPath, kInterface, QStringLiteral("getComponent"), {kComponent});
    if (!component.isValid())
        return false;
    const QString path = component.value().path();
    // The slot is found by its signature text at run time, so a change to shortcutPressed's
    // parameters must be made here as well.
    if (!QDBusConnection::sessionBus().connect(QString::fromLatin1(kService), path,
                                               QStringLiteral("org.kde.kglobalaccel.Component"),
                                               QStringLiteral("globalShortcutPressed"), this,
                                               SLOT(shortcutPressed(QString, QString, qlonglong))))
        return false;
    // Set last, so that after a failure the next grab tries the whole lookup again.
    componentPath_ = path;
    return true;
}

void KdeGlobalAccel::shortcutPressed(const QString& component, const QString& action,
                                     qlonglong /*timestamp*/) {
    // The signal serves every action of the component, hence the check of both names. With no grab
    // alive the callback is empty, and the press is dropped.
    if (component == kComponent && action == QStringLiteral("capture") && pressed_)
        pressed_();
}
