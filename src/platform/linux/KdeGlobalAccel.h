#pragma once

#include "platform/HotkeyService.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QDBusMessage;

// KDE Plasma on Wayland: KDE's global shortcut service on the session bus (org.kde.kglobalaccel,
// served by KWin itself in Plasma 5.27), registered as KDE's own programs do: a component of ours
// with one action that captures. The portal binds nothing for a program KDE cannot tell by its
// application id (one not started from the launcher); this service needs no id. Presses arrive
// as the component's globalShortcutPressed signal. GUI thread only.
class KdeGlobalAccel : public QObject, public HotkeyService {
    Q_OBJECT
public:
    static constexpr const char* kService = "org.kde.kglobalaccel";

    // Nothing when the session bus has no such service.
    static std::shared_ptr<KdeGlobalAccel> forSession();

    // Sets our action's shortcut; refused, with a message, when KDE keeps another one for it
    // (another component holds the combination) or the key has no name KDE knows.
    Result grab(uint32_t keyCode, uint32_t modifiers, std::function<void()> pressed) override;
    // Takes our action's shortcut away.
    void forget() override;

    // The key as KDE stores it (Qt's key code with modifier bits); nothing for a key without one.
    static std::optional<int> qtKey(uint32_t keyCode, uint32_t modifiers);

private slots:
    void shortcutPressed(const QString& component, const QString& action, qlonglong timestamp);

private:
    class ActionGrab;
    KdeGlobalAccel() = default;
    QStringList actionId() const;
    bool listen();

    std::function<void()> pressed_;
    uint64_t generation_ = 0;
    QString componentPath_;
};
