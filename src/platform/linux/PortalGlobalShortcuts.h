#pragma once

#include "platform/HotkeyService.h"

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>
#include <string>

class QDBusObjectPath;

// Wayland: the desktop portal's GlobalShortcuts, where the desktop implements it (of Debian 12's
// backends only KDE's does). Each grab is a portal session that binds one shortcut with the
// stored combination as its preferred trigger; the desktop may ask the user and lets them pick
// another. The portal answers later, so a grab is handed out at once and a press arrives as the
// session's Activated signal. GUI thread only.
class PortalGlobalShortcuts : public QObject, public HotkeyService {
    Q_OBJECT
public:
    // Nothing when the session bus has no portal with GlobalShortcuts.
    static std::shared_ptr<PortalGlobalShortcuts> forSession();

    Result grab(uint32_t keyCode, uint32_t modifiers, std::function<void()> pressed) override;

    // The portal's trigger text ("CTRL+SHIFT+t") for Carbon modifier bits and the characters the
    // key types; nothing when the key has no single-character name.
    static std::optional<QString> trigger(uint32_t modifiers,
                                          const std::optional<std::string>& characters);

private slots:
    void activated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp,
                   const QVariantMap& options);

private:
    class SessionGrab;
    PortalGlobalShortcuts();

    std::vector<SessionGrab*> grabs_;
};
