#pragma once

#include "model/Shortcut.h"
#include "platform/HotkeyService.h"

#include <functional>
#include <memory>
#include <optional>

// The one system-wide shortcut of the program. A change grabs the new combination before it lets
// go of the old one, so a refused change leaves the previous shortcut working. GUI thread only.
class GlobalShortcut {
public:
    // The status of every registration when there is no hotkey service at all.
    static constexpr int32_t noHandlerStatus = -9874;

    // Without a service (no desktop that grabs keys) every registration fails.
    explicit GlobalShortcut(std::shared_ptr<HotkeyService> service);
    ~GlobalShortcut();
    GlobalShortcut(const GlobalShortcut&) = delete;
    GlobalShortcut& operator=(const GlobalShortcut&) = delete;

    // Makes `shortcut` the registered one, or removes the registration when given nothing.
    // Throws ShortcutError when the desktop refuses; nothing has changed then.
    void registerShortcut(const std::optional<Shortcut>& shortcut);
    const std::optional<Shortcut>& registered() const { return registered_; }

    // Run for each press of the registered combination.
    std::function<void()> action;
    // While set, presses are swallowed: the combination stays grabbed and runs nothing.
    bool suspended = false;

private:
    void pressed();

    std::shared_ptr<HotkeyService> service_;
    std::unique_ptr<HotkeyService::Grab> grab_; // present exactly when registered_ is
    std::optional<Shortcut> registered_;
};
