#pragma once

#include "model/PlatformText.h"

#include <string>

// The two permissions the program asks for, with the texts of their alert.
enum class PermissionKind { screenCapture, notifications };

namespace PermissionKinds {

inline std::string title(PermissionKind kind) {
    return kind == PermissionKind::screenCapture ? "画面収録の許可が必要です"
                                                 : "通知が許可されていません";
}

// Two paragraphs with one empty line between them.
inline std::string explanation(PermissionKind kind) {
    if (kind == PermissionKind::screenCapture)
        return "選択した画面の画像から文字を読み取るために、画面収録の許可が必要です。音声の録音や"
               "ア"
               "クセシビリティの許可は必要ありません。\n\n" +
               std::string(platformText(PlatformTextId::screenCaptureExplanationDetail));
    return "通知センターにコピー成功を表示するには、通知の許可が必要です。通知が未許可でも文字のコ"
           "ピーは利用できます。\n\n" +
           std::string(platformText(PlatformTextId::notificationExplanationDetail));
}

inline std::string requestTitle(PermissionKind kind) {
    return kind == PermissionKind::screenCapture ? "画面収録の許可を要求" : "通知の許可を要求";
}

inline bool isGranted(PermissionKind kind, bool screenCapture, bool notifications) {
    return kind == PermissionKind::screenCapture ? screenCapture : notifications;
}

} // namespace PermissionKinds
