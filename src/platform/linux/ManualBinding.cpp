/*
 * Registers nothing with the desktop: a grab is an empty token, and the note carries the text the
 * user has to add by hand, a config line on sway and the bare command elsewhere.
 */
#include "platform/linux/ManualBinding.h"

#include "platform/linux/ShortcutNames.h"

namespace {

class Kept : public HotkeyService::Grab {};

} // namespace

HotkeyService::Result ManualBinding::grab(uint32_t keyCode, uint32_t modifiers,
                                          std::function<void()> /*pressed*/) {
    // Only sway's note has to spell the key, so a key without a keysym name is refused there;
    // other desktops take any key code.
    if (desktop_ == Desktop::sway && !ShortcutNames::keysymName(static_cast<uint16_t>(keyCode)))
        return Refusal{.status = 0, .unknownKey = true};
    (void)modifiers;
    return std::make_unique<Kept>();
}

std::optional<HotkeyService::Note> ManualBinding::note(uint32_t keyCode, uint32_t modifiers) const {
    if (desktop_ == Desktop::sway) {
        const auto line =
            ShortcutNames::swayBinding(static_cast<uint16_t>(keyCode), modifiers, command_);
        if (!line)
            return std::nullopt;
        return Note{"swayではアプリがキーを登録できません。~/.config/sway/config に次の行を追加"
                    "し、swaymsg reload で読み込んでください。",
                    *line};
    }
    return Note{"このデスクトップではアプリがキーを登録できません。デスクトップのキーボード設定で、"
                "このキーの組み合わせに次のコマンドを割り当ててください。",
                command_};
}
