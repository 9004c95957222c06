#pragma once

#include "model/LocalizedError.h"
#include "model/PlatformText.h"

#include <cstdint>
#include <string>

// The desktop refused the global shortcut; the status is the desktop's own code.
class ShortcutError : public LocalizedError {
public:
    static ShortcutError registration(int32_t status) {
        return ShortcutError(status,
                             std::string(platformText(PlatformTextId::shortcutReservedHint)));
    }
    // The keyboard has no such key: nobody else holds it, so the reservation hint would mislead.
    static ShortcutError unknownKey(int32_t status) {
        return ShortcutError(status, "このキーボードにないキーです。");
    }
    // The desktop said why in its own words.
    static ShortcutError described(int32_t status, std::string message) {
        ShortcutError error(status, {});
        error.message_ = std::move(message);
        return error;
    }

    int32_t status() const { return status_; }
    std::string errorDescription() const override { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }
    bool operator==(const ShortcutError& other) const { return status_ == other.status_; }

private:
    ShortcutError(int32_t status, const std::string& reason)
        : status_(status), message_("ショートカットを登録できません（" + std::to_string(status) +
                                    "）。" + reason + "別のキーを選んでください。") {}

    int32_t status_;
    std::string message_;
};
