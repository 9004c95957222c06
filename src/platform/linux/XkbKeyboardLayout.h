#pragma once

#include "platform/KeyboardLayout.h"

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <cstdint>
#include <memory>
#include <xcb/xcb.h>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

// The X server's active keyboard layout through xkbcommon-x11, kept current: the keymap is read
// again when the server announces a new keyboard or keymap, and the active group follows its
// state notifications (a layout switch). GUI thread only.
class XkbKeyboardLayout : public QObject,
                          public KeyboardLayout,
                          private QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // Over the running Qt application's X connection; nothing when Qt does not run on X11 or the
    // server lacks the keyboard extension.
    static std::unique_ptr<XkbKeyboardLayout> forApplication();

    ~XkbKeyboardLayout() override;

    std::optional<std::string> characters(uint16_t keyCode) const override;
    std::optional<uint16_t> virtualKeyCode(uint32_t nativeScanCode) const override;
    void observeChanges(std::function<void()> changed) override;

signals:
    // The keymap or the active group changed: labels shown to the user are out of date.
    void changed();

private:
    XkbKeyboardLayout(xcb_connection_t* connection, int32_t device, uint8_t firstEvent);
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    bool reload();

    xcb_connection_t* connection_;
    int32_t device_;
    uint8_t firstEvent_;
    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* state_ = nullptr;
    QMetaObject::Connection observer_;
};
