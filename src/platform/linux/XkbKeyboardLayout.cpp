/*
 * Tells which character a key types in the X server's active layout by keeping an xkbcommon keymap
 * and state in step with the server. forApplication() checks the preconditions, constructs the
 * object, which selects XKB events and installs itself as a native event filter, and loads the
 * first keymap through reload(). From then on nativeEventFilter() either reloads both or updates
 * the state, and emits changed() when the answers may differ. characters() and virtualKeyCode()
 * translate key codes by way of evdev codes.
 */
#include "platform/linux/XkbKeyboardLayout.h"

#include "platform/linux/EvdevKeyCodes.h"
#include "platform/linux/ShortcutNames.h"

#include <QCoreApplication>
#include <QGuiApplication>
#define explicit explicit_ // xcb/xkb.h names a struct member `explicit`
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

std::unique_ptr<XkbKeyboardLayout> XkbKeyboardLayout::forApplication() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return nullptr;
    uint8_t firstEvent = 0;
    if (!xkb_x11_setup_xkb_extension(
            connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
            XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &firstEvent, nullptr))
        return nullptr;
    const int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
    if (device < 0)
        return nullptr;
    std::unique_ptr<XkbKeyboardLayout> layout(
        new XkbKeyboardLayout(connection, device, firstEvent));
    // The constructor has installed the event filter by now; on failure the unique_ptr destroys
    // the object, which takes the filter out again.
    if (!layout->reload())
        return nullptr;
    return layout;
}

XkbKeyboardLayout::XkbKeyboardLayout(xcb_connection_t* connection, int32_t device,
                                     uint8_t firstEvent)
    : connection_(connection), device_(device), firstEvent_(firstEvent),
      context_(xkb_context_new(XKB_CONTEXT_NO_FLAGS)) {
    // Adds to whatever Qt selected on the same connection; the three events Qt needs too.
    const uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY |
                            XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
    const uint16_t mapParts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                              XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS |
                              XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_KEY_BEHAVIORS |
                              XCB_XKB_MAP_PART_VIRTUAL_MODS | XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
    // The 0 is the mask of events to deselect, so this call takes none away. mapParts appears
    // twice, as the parts affected and as their new values.
    xcb_xkb_select_events(connection_, static_cast<xcb_xkb_device_spec_t>(device_), events, 0,
                          events, mapParts, mapParts, nullptr);
    xcb_flush(connection_);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

XkbKeyboardLayout::~XkbKeyboardLayout() {
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    // Without this the global pointer would outlive the object.
    if (KeyboardLayout::current() == this)
        KeyboardLayout::setCurrent(nullptr);
    xkb_state_unref(state_);
    xkb_keymap_unref(keymap_);
    xkb_context_unref(context_);
}

bool XkbKeyboardLayout::reload() {
    if (!context_)
        return false;
    // The new keymap and state are both built before either old one is released, so a failure at
    // any step leaves the previous pair usable. They are replaced together because a state belongs
    // to the keymap it was made from.
    xkb_keymap* keymap =
        xkb_x11_keymap_new_from_device(context_, connection_, device_, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap)
        return false; // keep the old one: a label from it beats none
    xkb_state* state = xkb_x11_state_new_from_device(keymap, connection_, device_);
    if (!state) {
        xkb_keymap_unref(keymap);
        return false;
    }
    xkb_state_unref(state_);
    xkb_keymap_unref(keymap_);
    keymap_ = keymap;
    state_ = state;
    return true;
}

std::optional<std::string> XkbKeyboardLayout::characters(uint16_t keyCode) const {
    const auto evdev = EvdevKeyCodes::evdevFromMac(keyCode);
    if (!evdev || !keymap_ || !state_)
        return std::nullopt;
    const xkb_keycode_t key = *evdev + EvdevKeyCodes::xkbOffset;
    if (key < xkb_keymap_min_keycode(keymap_) || key > xkb_keymap_max_keycode(keymap_))
        return std::nullopt;
    // The first level of the active group: what the key types without modifiers.
    const xkb_layout_index_t group = xkb_state_key_get_layout(state_, key);
    if (group == XKB_LAYOUT_INVALID)
        return std::nullopt;
    const xkb_keysym_t* syms = nullptr;
    const int count = xkb_keymap_key_get_syms_by_level(keymap_, key, group, 0, &syms);
    // A key with no symbol or with several at this level has no single label.
    if (count != 1)
        return std::nullopt;
    return ShortcutNames::keysymText(syms[0]);
}

std::optional<uint16_t> XkbKeyboardLayout::virtualKeyCode(uint32_t nativeScanCode) const {
    // XKB keycodes sit xkbOffset above the evdev codes, so a smaller scan code has no evdev
    // counterpart.
    if (nativeScanCode < EvdevKeyCodes::xkbOffset)
        return std::nullopt;
    return EvdevKeyCodes::macFromEvdev(nativeScanCode - EvdevKeyCodes::xkbOffset);
}

bool XkbKeyboardLayout::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t")
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    // The top bit marks an event sent by another client and is masked off. The extension has a
    // single event number for all its kinds, which are told apart below.
    if ((event->response_type & 0x7f) != firstEvent_)
        return false;
    // Every XKB event carries its own kind in the byte after the type.
    const uint8_t kind = reinterpret_cast<const uint8_t*>(event)[1];
    switch (kind) {
    case XCB_XKB_NEW_KEYBOARD_NOTIFY:
    case XCB_XKB_MAP_NOTIFY:
        if (reload())
            emit changed();
        break;
    case XCB_XKB_STATE_NOTIFY: {
        auto* state = reinterpret_cast<xcb_xkb_state_notify_event_t*>(event);
        if (state->deviceID != device_ || !state_)
            break;
        // A modifier press also arrives as a state notification. Comparing the effective group
        // before and after keeps it silent: Shift leaves group 0 at 0, while a layout switch from
        // 0 to 1 emits changed().
        const xkb_layout_index_t before =
            xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE);
        xkb_state_update_mask(state_, state->baseMods, state->latchedMods, state->lockedMods,
                              static_cast<xkb_layout_index_t>(state->baseGroup),
                              static_cast<xkb_layout_index_t>(state->latchedGroup),
                              state->lockedGroup);
        if (xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE) != before)
            emit changed();
        break;
    }
    default:
        break;
    }
    return false; // Qt keeps its own keyboard up to date from the same events
}

void XkbKeyboardLayout::observeChanges(std::function<void()> changed) {
    // There is one observer at a time: the earlier one is dropped first, and an empty function
    // just removes it.
    disconnect(observer_);
    if (changed)
        observer_ = connect(this, &XkbKeyboardLayout::changed, this, std::move(changed));
}
