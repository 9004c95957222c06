/*
 * Holds at most one hotkey grab together with the shortcut it stands for. registerShortcut()
 * replaces both or throws with both untouched, and a press reaches action through pressed() unless
 * suspended is set.
 */
#include "shortcut/GlobalShortcut.h"

#include "shortcut/ShortcutError.h"

GlobalShortcut::GlobalShortcut(std::shared_ptr<HotkeyService> service)
    : service_(std::move(service)) {}

GlobalShortcut::~GlobalShortcut() {
    grab_.reset(); // before the service it belongs to
}

void GlobalShortcut::registerShortcut(const std::optional<Shortcut>& shortcut) {
    if (shortcut == registered_)
        return;
    if (!shortcut) {
        grab_.reset();
        registered_.reset();
        if (service_)
            service_->forget();
        return;
    }
    if (registered_ && registered_->keyCode == shortcut->keyCode &&
        registered_->modifiers == shortcut->modifiers) {
        registered_ = shortcut; // only the label differs: the grab stays as it is
        return;
    }
    if (!service_)
        throw ShortcutError::registration(noHandlerStatus);
    // The callback holds a bare `this`, so the grab must not outlive this object.
    auto result = service_->grab(shortcut->keyCode, shortcut->modifiers, [this] { pressed(); });
    // Thrown before grab_ or registered_ is touched. An unknown key takes precedence over a
    // message that comes with it.
    if (auto* refusal = std::get_if<HotkeyService::Refusal>(&result))
        throw refusal->unknownKey   ? ShortcutError::unknownKey(refusal->status)
        : !refusal->message.empty() ? ShortcutError::described(refusal->status, refusal->message)
                                    : ShortcutError::registration(refusal->status);
    auto& grab = std::get<std::unique_ptr<HotkeyService::Grab>>(result);
    // A null grab counts as a refusal too, or registered_ would be set with nothing behind it.
    if (!grab)
        throw ShortcutError::registration(0);
    grab_ = std::move(grab); // only now is the old combination let go
    registered_ = shortcut;
}

void GlobalShortcut::pressed() {
    if (suspended)
        return;
    if (action)
        action();
}
