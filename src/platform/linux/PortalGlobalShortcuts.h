#pragma once

#include "platform/HotkeyService.h"

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>
#include <string>

class QDBusMessage;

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
    // A session the portal did not create, or a bind that came back refused or without our
    // shortcut (a desktop that cannot tell which application asks binds nothing).
    void observeLateRefusals(std::function<void()> refused) override {
        refused_ = std::move(refused);
    }

    // The portal's trigger text ("CTRL+SHIFT+t") for Carbon modifier bits and the characters the
    // key types; nothing when the key has no single-character name.
    static std::optional<QString> trigger(uint32_t modifiers,
                                          const std::optional<std::string>& characters);

private slots:
    void activated(const QDBusMessage& message);

private:
    class SessionGrab;
    PortalGlobalShortcuts();

    void refused() const {
        if (refused_)
            refused_();
    }

    std::vector<SessionGrab*> grabs_;
    std::function<void()> refused_;
};
