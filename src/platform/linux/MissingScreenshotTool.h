#pragma once

#include "model/LocalizedError.h"

#include <string>

// A Wayland session offers no way to take a screenshot that this program knows: the message
// names what to install.
class MissingScreenshotTool : public LocalizedError {
public:
    static constexpr const char* kAnyDesktop =
        "Waylandで画面を取り込む手段が見つかりません。wlroots系のデスクトップ（swayなど）"
        "ではgrimとslurpを、GNOMEではgnome-screenshotを、KDEではkde-spectacleをインストールしてく"
        "ださい。";

    explicit MissingScreenshotTool(std::string message = kAnyDesktop)
        : message_(std::move(message)) {}
    std::string errorDescription() const override { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};
