#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

// The desktop's system-wide key grabs. A combination is a macOS virtual key code with Carbon
// modifier bits, the stored shortcut format; the service translates it to its own. GUI thread only.
class HotkeyService {
public:
    // A held combination; destroying it gives the combination back to the desktop.
    class Grab {
    public:
        virtual ~Grab() = default;
    };
    // The desktop refused the combination; `status` is its own code (an X error code on X11).
    // `unknownKey`: nobody holds it; this keyboard has no such key. `message`, when there is
    // one, says why in the user's words.
    struct Refusal {
        int32_t status;
        bool unknownKey = false;
        std::string message = {};
    };
    using Result = std::variant<std::unique_ptr<Grab>, Refusal>;

    virtual ~HotkeyService() = default;
    // Asks the desktop and waits for its answer. While the grab lives, every press of the
    // combination runs `pressed` on the GUI thread and reaches no other client. The service must
    // outlive its grabs.
    virtual Result grab(uint32_t keyCode, uint32_t modifiers, std::function<void()> pressed) = 0;

    // A desktop that answers after the grab was handed out (the portal) calls `refused` on the
    // GUI thread when it bound nothing for it after all.
    virtual void observeLateRefusals(std::function<void()> refused) { (void)refused; }

    // The user wants no shortcut at all: a desktop that keeps bindings beyond the program's life
    // removes ours.
    virtual void forget() {}

    // What the user should know about where the combination lives, shown with it in the
    // settings: where the desktop keeps it, or, where no program may bind keys, the step to take
    // and the exact line to add (`line`, offered for copying).
    struct Note {
        std::string text;
        std::string line;
        bool operator==(const Note&) const = default;
    };
    virtual std::optional<Note> note(uint32_t keyCode, uint32_t modifiers) const {
        (void)keyCode;
        (void)modifiers;
        return std::nullopt;
    }
};
