/*
 * Holds the wordings that differ between macOS and other platforms and picks one by id. A caller
 * passes a PlatformTextId to platformText(), which searches kPlatformTexts and returns the column
 * chosen by the preprocessor. kModifierOrder lists the four modifier ids in display order, so that
 * a shortcut can be written by looking up each in turn.
 */
#pragma once

#include <string_view>

// Texts that name a platform facility. Both forms stay side by side so that a macOS build selects
// its own wording at compile time; everything else is quoted once where it is used.
enum class PlatformTextId {
    localRecognizerName,
    localProcessingFooter,
    notificationFeedbackTitle,
    bannerSuppressedHint,
    notificationsAuthorized,
    loginItemSettingsRetry,
    loginItemApprovalHint,
    shortcutReservedHint,
    screenCapturePermissionRequired,
    openSystemSettings,
    // This and the next text are the second paragraph of PermissionKinds::explanation(), which
    // adds the empty line before them.
    screenCaptureExplanationDetail,
    notificationExplanationDetail,
    alternativeStartHint,
    alternativeStartHintUnset,
    launchBehaviourHint,
    recorderHint,
    statusItemName,
    updatesElsewhere,
    // The non-macOS modifier names carry their own "+", so they can be joined without a separator:
    // "Ctrl+" and "Shift+" before "A" give "Ctrl+Shift+A". Shortcut::displayLabel() drops the last
    // "+" when no key follows.
    modifierControl,
    modifierOption,
    modifierShift,
    modifierCommand,
};

// The views point at string literals, which live as long as the program, so a returned text can be
// kept without copying.
struct PlatformTextEntry {
    PlatformTextId id;
    std::string_view macOS;
    // Used by every build that does not define __APPLE__, not just Linux ones.
    std::string_view linux;
};

// Rows are found by id, so their order is free, but each id needs a row of its own. The compiler
// does not report a missing one, and of two rows with the same id the first wins.
inline constexpr PlatformTextEntry kPlatformTexts[] = {
    {PlatformTextId::localRecognizerName, "Apple Vision", "Tesseract"},
    {PlatformTextId::localProcessingFooter, "画像はMac内で処理し、外部へは送信しません。",
     "画像はこのコンピュータ内で処理し、外部へは送信しません。"},
    {PlatformTextId::notificationFeedbackTitle, "macOSの通知", "デスクトップ通知"},
    {PlatformTextId::bannerSuppressedHint,
     "集中モード中や画面共有・リモート操作中は、macOSがバナーを表示しません。未許可のときはトースト"
     "で知らせます。",
     "通知を止める設定や画面共有の間は、デスクトップがバナーを出さないことがあります。通知を出せな"
     "いときはトーストで知らせます。"},
    {PlatformTextId::notificationsAuthorized,
     "通知は許可済みです。表示方法はmacOSの通知設定で確認できます。",
     "通知は許可済みです。表示方法はデスクトップの通知設定で確認できます。"},
    {PlatformTextId::loginItemSettingsRetry,
     "macOSのログイン項目設定を確認し、再試行してください。",
     "自動起動の設定を確認し、再試行してください。"},
    {PlatformTextId::loginItemApprovalHint, "macOSのログイン項目で許可すると有効になります。",
     "デスクトップの自動起動設定で有効にすると起動します。"},
    {PlatformTextId::shortcutReservedHint, "他のアプリで使用中か、macOSが予約しています。",
     "他のアプリで使用中か、デスクトップが予約しています。"},
    {PlatformTextId::screenCapturePermissionRequired,
     "画面収録の許可が必要です。設定からmacOSの権限画面を開いてください。",
     "画面収録の許可が必要です。設定からデスクトップの権限画面を開いてください。"},
    {PlatformTextId::openSystemSettings, "macOSの設定を開く", "デスクトップの設定を開く"},
    {PlatformTextId::screenCaptureExplanationDetail,
     "システム設定 → プライバシーとセキュリティ → 画面収録（OSによっては「画面とシステムオーディオ"
     "の録音」）でKorvane Tobbinを許可してください。変更後はアプリの再起動が必要な場合があります。",
     "Waylandでは、デスクトップのスクリーンショットの許可でKorvane "
     "Tobbinを許可してください。X11では許可は要りません。"},
    {PlatformTextId::notificationExplanationDetail,
     "未設定なら「通知の許可を要求」を選びます。すでに拒否した場合は、システム設定 → 通知 → "
     "Korvane "
     "Tobbinで「通知を許可」を有効にしてください。",
     "未設定なら「通知の許可を要求」を選びます。通知が出ない場合は、デスクトップの通知設定でKorvane"
     " Tobbinの通知を有効にしてください。"},
    {PlatformTextId::alternativeStartHint, "Dockやメニューバーのアイコンからも開始できます",
     "トレイのアイコンやアプリの再起動からも開始できます"},
    {PlatformTextId::alternativeStartHintUnset,
     "未設定のときは、Dockやメニューバーのアイコンから開始できます。",
     "未設定のときは、トレイのアイコンやアプリの再起動から開始できます。"},
    {PlatformTextId::launchBehaviourHint,
     "Dockに追加したアイコンを押す（起動する）と範囲選択を始めます。Dockの起動中の印は、この画面を"
     "開いている間だけ出ます。ログイン時は何も始めずに常駐します。",
     "アプリ一覧から起動すると範囲選択を始めます。タスクバーの表示は、この画面を開いている間だけ出"
     "ます。ログイン時は何も始めずに常駐します。"},
    {PlatformTextId::recorderHint,
     "⌘または⌃を含むキーの組み合わせを押してください。Escで中止します。",
     "CtrlまたはSuperを含むキーの組み合わせを押してください。Escで中止します。"},
    {PlatformTextId::statusItemName, "メニューバー", "トレイ"},
    {PlatformTextId::updatesElsewhere, "配布版でだけ確かめます",
     "アップデートはパッケージマネージャーで行います"},
    // A shown shortcut is these names, in kModifierOrder, followed by the key's name.
    {PlatformTextId::modifierControl, "⌃", "Ctrl+"},
    {PlatformTextId::modifierOption, "⌥", "Alt+"},
    {PlatformTextId::modifierShift, "⇧", "Shift+"},
    {PlatformTextId::modifierCommand, "⌘", "Super+"},
};

// The order in which the platform writes modifiers: GNOME and KDE put Shift before Alt.
inline constexpr PlatformTextId kModifierOrder[] = {
#ifdef __APPLE__
    PlatformTextId::modifierControl,
    PlatformTextId::modifierOption,
    PlatformTextId::modifierShift,
    PlatformTextId::modifierCommand,
#else
    PlatformTextId::modifierControl,
    PlatformTextId::modifierShift,
    PlatformTextId::modifierOption,
    PlatformTextId::modifierCommand,
#endif
};

// A linear search is enough for a table this small, and being constexpr it can also run at compile
// time.
constexpr std::string_view platformText(PlatformTextId id) {
    for (const auto& entry : kPlatformTexts) {
        if (entry.id == id) {
#ifdef __APPLE__
            return entry.macOS;
#else
            return entry.linux;
#endif
        }
    }
    // An id without a row gives an empty text rather than an error, so a forgotten row shows up as
    // a blank in the interface.
    return {};
}
