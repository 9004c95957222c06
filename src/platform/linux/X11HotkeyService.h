#pragma once

#include "platform/HotkeyService.h"

#include <QAbstractNativeEventFilter>
#include <vector>
#include <xcb/xcb.h>

// Key grabs on the X11 root window. Each combination is grabbed once for every NumLock and
// CapsLock state, all checked synchronously, so that a combination another client holds is
// refused whole (BadAccess) and nothing of it stays grabbed. Presses arrive through Qt's native
// event filter on Qt's own connection.
class X11HotkeyService : public HotkeyService, private QAbstractNativeEventFilter {
public:
    // The connection of the running Qt application; nothing when Qt does not run on X11.
    static std::shared_ptr<X11HotkeyService> forApplication();

    X11HotkeyService(xcb_connection_t* connection, xcb_window_t root);
    ~X11HotkeyService() override;

    Result grab(uint32_t keyCode, uint32_t modifiers, std::function<void()> pressed) override;

    // The X modifier mask of Carbon bits: Control, Option→Mod1, Shift, Command→Mod4.
    static uint16_t xModifiers(uint32_t carbon);

private:
    class KeyGrab;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    uint16_t numLockMask() const;

    xcb_connection_t* connection_;
    xcb_window_t root_;
    std::vector<KeyGrab*> grabs_;
};
