#pragma once

#include "model/LocalizedError.h"

#include <string>

// A Wayland session offers no way to take a screenshot that this program knows: the message
// names what to install.
class MissingScreenshotTool : public LocalizedError {
public:
    std::string errorDescription() const override { return what(); }
    const char* what() const noexcept override {
        return "Waylandで画面を取り込む手段が見つかりません。wlroots系のデスクトップ（swayなど）"
               "ではgrimとslurpを、GNOMEやKDEではxdg-desktop-portalとデスクトップのポータル"
               "（xdg-desktop-portal-gnomeまたはxdg-desktop-portal-kde）をインストールしてくださ"
               "い。";
    }
};
