#pragma once

#include "platform/HotkeyService.h"

#include <string>

// A Wayland desktop where no program may bind a key (sway and the other wlroots desktops, or any
// desktop without a route of ours): the user binds the combination to our capture command in
// the desktop's own configuration. The combination is kept as the user chose it, and the note
// gives the exact line to add. Presses arrive as a second start, never through `pressed`.
class ManualBinding : public HotkeyService {
public:
    enum class Desktop { sway, other };
    ManualBinding(Desktop desktop, std::string command)
        : desktop_(desktop), command_(std::move(command)) {}

    Result grab(uint32_t keyCode, uint32_t modifiers, std::function<void()> pressed) override;
    std::optional<Note> note(uint32_t keyCode, uint32_t modifiers) const override;

private:
    Desktop desktop_;
    std::string command_;
};
