/*
 * Takes key combinations on the root window and turns their presses into callbacks. grab()
 * translates the key and modifiers, requests a passive grab for each lock-state variant and
 * returns a KeyGrab that owns them. The KeyGrab enters itself in grabs_, which nativeEventFilter()
 * searches for key events on the root window; a matching press queues the callback on the
 * application's event loop. grabs_ has no lock, so grabbing, releasing and filtering belong on one
 * thread.
 */
#include "platform/linux/X11HotkeyService.h"

#include "platform/linux/EvdevKeyCodes.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>

namespace {

constexpr int32_t kBadValue = 2; // what the server says to a keycode it does not have
constexpr uint32_t kNumLockKeysym = 0xff7f;
// CapsLock's bit is left out, and so are the pointer button bits that an event's state also
// carries.
constexpr uint16_t kModifierBits = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 |
                                   XCB_MOD_MASK_2 | XCB_MOD_MASK_3 | XCB_MOD_MASK_4 |
                                   XCB_MOD_MASK_5;

// xcb allocates replies and errors with malloc and leaves them to the caller, so they need free
// rather than delete.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T> using Reply = std::unique_ptr<T, FreeDeleter>;

} // namespace

// Owns the grabbed variants of one combination: its lifetime is the grab's lifetime. It keeps a
// reference to the service and its destructor uses the service's list and connection, so the
// service must outlive it.
class X11HotkeyService::KeyGrab : public HotkeyService::Grab {
public:
    KeyGrab(X11HotkeyService& service, xcb_keycode_t key, uint16_t modifiers, uint16_t ignored,
            std::vector<uint16_t> variants, std::function<void()> pressed)
        : service_(service), key_(key), modifiers_(modifiers), ignored_(ignored),
          variants_(std::move(variants)), pressed_(std::move(pressed)) {
        service_.grabs_.push_back(this);
    }
    ~KeyGrab() override {
        std::erase(service_.grabs_, this);
        for (uint16_t variant : variants_)
            xcb_ungrab_key(service_.connection_, key_, service_.root_, variant);
        // The ungrab requests only sit in xcb's output buffer until flushed; without this the keys
        // could stay taken until some later traffic.
        xcb_flush(service_.connection_);
    }

    bool matches(xcb_keycode_t key, uint16_t state) const {
        // With Control grabbed and NumLock on Mod2, a state of 0x114 (Control, NumLock, a held
        // button) reduces to 0x04 and matches. Adding Shift gives 0x05, which does not.
        return key == key_ && (state & kModifierBits & ~ignored_) == modifiers_;
    }
    // Runs the action from the event loop, not from inside Qt's event filter: the action may
    // open a modal alert. A grab released meanwhile runs nothing.
    void press() const {
        // The queued call captures a copy of the callback and a weak pointer, not this object, so
        // it can run after the grab is destroyed without touching freed memory.
        QMetaObject::invokeMethod(
            qApp,
            [alive = std::weak_ptr<const bool>(alive_), pressed = pressed_] {
                if (alive.lock() && pressed)
                    pressed();
            },
            Qt::QueuedConnection);
    }

private:
    X11HotkeyService& service_;
    xcb_keycode_t key_;
    uint16_t modifiers_;
    uint16_t ignored_;
    std::vector<uint16_t> variants_;
    std::function<void()> pressed_;
    // Carries no information in its value: it expires with the grab, which is how a queued press
    // learns that it is too late.
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

std::shared_ptr<X11HotkeyService> X11HotkeyService::forApplication() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return nullptr;
    // Takes the first screen of the setup, so grabs are placed on that screen's root alone.
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    return screen ? std::make_shared<X11HotkeyService>(connection, screen->root) : nullptr;
}

X11HotkeyService::X11HotkeyService(xcb_connection_t* connection, xcb_window_t root)
    : connection_(connection), root_(root) {
    // The application object must already exist when the service is built.
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11HotkeyService::~X11HotkeyService() {
    // The application may be gone before the service at shutdown; then there is no filter list
    // left to leave.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

// Carbon bits 0x1200 (Control and Shift) become 0x05. Bits outside the four tested are dropped.
uint16_t X11HotkeyService::xModifiers(uint32_t carbon) {
    uint16_t mask = 0;
    if (carbon & 0x1000)
        mask |= XCB_MOD_MASK_CONTROL;
    if (carbon & 0x0800)
        mask |= XCB_MOD_MASK_1;
    if (carbon & 0x0200)
        mask |= XCB_MOD_MASK_SHIFT;
    if (carbon & 0x0100)
        mask |= XCB_MOD_MASK_4;
    return mask;
}

// NumLock sits on whichever modifier the keymap puts it; Mod2 almost everywhere.
uint16_t X11HotkeyService::numLockMask() const {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const uint8_t first = setup->min_keycode;
    // Keycodes 8 to 255 give a count of 248. Keycodes are 8 bits wide and start at 8 or above, so
    // the count fits the request's one-byte field.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    Reply<xcb_get_keyboard_mapping_reply_t> keyboard(xcb_get_keyboard_mapping_reply(
        connection_, xcb_get_keyboard_mapping(connection_, first, static_cast<uint8_t>(count)),
        nullptr));
    Reply<xcb_get_modifier_mapping_reply_t> modifiers(xcb_get_modifier_mapping_reply(
        connection_, xcb_get_modifier_mapping(connection_), nullptr));
    if (!keyboard || !modifiers)
        return XCB_MOD_MASK_2;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(keyboard.get());
    const int symsLength = xcb_get_keyboard_mapping_keysyms_length(keyboard.get());
    const int perKey = keyboard->keysyms_per_keycode;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(modifiers.get());
    const int perModifier = modifiers->keycodes_per_modifier;
    for (int mod = 0; mod < 8; ++mod) {
        for (int i = 0; i < perModifier; ++i) {
            // The reply is a flat table with perModifier slots for each of the eight modifiers.
            // Unused slots hold 0, which the check against the first keycode skips.
            const xcb_keycode_t code = codes[mod * perModifier + i];
            if (code < first || perKey == 0)
                continue;
            // Keysyms are stored in runs of perKey: code 77 with first 8 and perKey 7 starts at
            // index 483.
            const int base = (code - first) * perKey;
            for (int j = 0; j < perKey && base + j < symsLength; ++j) {
                // A hit under modifier index 4 returns 1 << 4, which is 0x10 or Mod2.
                if (syms[base + j] == kNumLockKeysym)
                    return static_cast<uint16_t>(1u << mod);
            }
        }
    }
    return XCB_MOD_MASK_2;
}

HotkeyService::Result X11HotkeyService::grab(uint32_t keyCode, uint32_t modifiers,
                                             std::function<void()> pressed) {
    const auto evdev = EvdevKeyCodes::evdevFromMac(keyCode);
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    // Checked before the cast below: a key without an evdev code, or one outside the server's
    // keycode range, is refused without a request being sent.
    if (!evdev || *evdev + EvdevKeyCodes::xkbOffset > setup->max_keycode ||
        *evdev + EvdevKeyCodes::xkbOffset < setup->min_keycode)
        return Refusal{kBadValue, true};
    const auto key = static_cast<xcb_keycode_t>(*evdev + EvdevKeyCodes::xkbOffset);
    const uint16_t mask = xModifiers(modifiers);
    const uint16_t numLock = numLockMask();
    const uint16_t ignored = numLock | XCB_MOD_MASK_LOCK;

    std::vector<uint16_t> variants;
    // The server matches modifiers exactly, so lock states need their own grabs. Control with
    // NumLock on Mod2 gives 0x04, 0x06, 0x14 and 0x16; equal masks are requested once.
    for (uint16_t extra : {uint16_t(0), uint16_t(XCB_MOD_MASK_LOCK), numLock,
                           uint16_t(numLock | XCB_MOD_MASK_LOCK)}) {
        const uint16_t variant = mask | extra;
        if (std::find(variants.begin(), variants.end(), variant) == variants.end())
            variants.push_back(variant);
    }
    // All requests go out before any is checked, which avoids waiting on the server after each
    // one. Cookies and variants share their indices.
    std::vector<xcb_void_cookie_t> cookies;
    for (uint16_t variant : variants)
        cookies.push_back(xcb_grab_key_checked(connection_, 1, root_, variant, key,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    int32_t refusal = 0;
    std::vector<uint16_t> held;
    for (size_t i = 0; i < cookies.size(); ++i) {
        // Null means that the grab succeeded. The first error code is the one reported; variants
        // that succeeded are noted so they can be undone.
        Reply<xcb_generic_error_t> error(xcb_request_check(connection_, cookies[i]));
        if (error && refusal == 0)
            refusal = error->error_code;
        else if (!error)
            held.push_back(variants[i]);
    }
    if (refusal != 0) {
        // All or nothing: a half-held combination would work only with some lock states.
        for (uint16_t variant : held)
            xcb_ungrab_key(connection_, key, root_, variant);
        // A round trip: the combination is free for its holder's next request once we return.
        std::free(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        return Refusal{refusal};
    }
    return std::make_unique<KeyGrab>(*this, key, mask, ignored, std::move(variants),
                                     std::move(pressed));
}

bool X11HotkeyService::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || grabs_.empty())
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    // The top bit marks events sent by another client and is masked off to leave the plain type.
    const uint8_t type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    // Press and release events have the same layout in xcb, so one cast serves both.
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
    // Grabbed keys are reported on the root window; key events for other windows are left to Qt.
    if (key->event != root_)
        return false;
    const auto it = std::find_if(grabs_.begin(), grabs_.end(), [&](const KeyGrab* g) {
        return g->matches(key->detail, key->state);
    });
    if (it == grabs_.end())
        return false;
    if (type == XCB_KEY_PRESS) {
        // The passive grab holds the whole keyboard until the key is released; give it back at
        // once so that the selection tool started by the press can take it.
        xcb_ungrab_keyboard(connection_, key->time);
        xcb_flush(connection_);
        (*it)->press();
    }
    // A matching release is swallowed as well, without running the action, so Qt does not see half
    // of a key stroke.
    return true;
}
