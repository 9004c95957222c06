/*
 * Composes the complete Japanese message of an error once, when it is constructed, from its case
 * and payload. For the CLI cases the payload is the CLI's name, which also selects the guide whose
 * commands are quoted; for invalidLanguage it is a language code, cleaned by shownCode() first.
 */
#include "model/OCRError.h"

#include "model/CLIGuide.h"
#include "model/PlatformText.h"

namespace {

// A language code as the message shows it: it comes from a file or a command line, so control
// characters become "?" and anything longer than a code ever is ends in "…".
std::string shownCode(const std::string& code) {
    // Counted in bytes of the shown text, not in characters.
    constexpr size_t kLongest = 32;
    std::string shown;
    for (size_t i = 0; i < code.size(); ++i) {
        const auto byte = static_cast<unsigned char>(code[i]);
        // The control characters U+0080 to U+009F are two bytes in UTF-8, C2 and then 80 to 9F.
        // The bounds check comes first because C2 may be the last byte.
        const bool c1 = byte == 0xC2 && i + 1 < code.size() &&
                        static_cast<unsigned char>(code[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(code[i + 1]) <= 0x9F;
        // Cuts only before a byte that starts a character, so none is split: eleven three-byte
        // characters are kept whole at 33 bytes. A code of exactly 32 ASCII bytes ends the loop
        // first and gets no "…".
        if (shown.size() >= kLongest && (byte & 0xC0) != 0x80)
            return shown + "…";
        if (byte < 0x20 || byte == 0x7F || c1) {
            shown += '?';
            // Skips the second byte of the pair, so that one control character gives one "?".
            i += c1 ? 1 : 0;
        } else {
            shown += code[i];
        }
    }
    return shown;
}

std::string buildMessage(OCRError::Case c, const std::string& p) {
    using C = OCRError::Case;
    const std::string localName(platformText(PlatformTextId::localRecognizerName));
    // The next step for a CLI we know: its install command, login command, oldest release.
    const CLIGuide* guide = CLIGuide::find(p);
    switch (c) {
    case C::missingCLI:
        return p + "が見つかりません。" +
               (guide ? "「" + std::string(guide->install) + "」でインストールするか、" : "") +
               "設定で実行ファイルの絶対パスを指定してください。";
    case C::unsupportedCLI:
        return p + "のバージョンが対応していません。" +
               (guide ? guide->minimumText() + "以降に更新してください（「" +
                            std::string(guide->install) + "」）。"
                      : "READMEの必要バージョンを確認してください。");
    case C::loginRequired:
        return p + "の契約アカウントでログインしてください" +
               (guide ? "（端末で「" + std::string(guide->login) + "」）" : "") +
               "。アプリは認証情報を取得しません。";
    case C::usageLimit:
        return p + "の利用制限に達しました。時間をおいて再試行するか" + localName +
               "へ切り替えてください。";
    case C::cliFailed:
        return p + "が失敗しました。端末でログイン・接続・契約の利用可否を確認してください。";
    case C::invalidLanguage:
        return localName + "では言語 " + shownCode(p) + " を利用できません。";
    case C::cancelled:
        return "範囲選択をキャンセルしました。";
    case C::permissionDenied:
        return std::string(platformText(PlatformTextId::screenCapturePermissionRequired));
    // Holds because OCRResult::copy() validates the text before it clears the clipboard.
    case C::emptyResult:
        return "文字が見つかりませんでした。クリップボードは変更していません。";
    case C::timeout:
        return "処理がタイムアウトしました。接続・CLIのログイン・利用制限を確認してください。";
    case C::busy:
        return "処理中です。完了またはキャンセル後に再試行してください。";
    case C::invalidImage:
        return "画像を読み取れませんでした。"
               "PNG、JPEG、TIFF、WebP、BMP、PNMの画像を使用してください。";
    case C::outputTooLarge:
        return "CLIの出力が上限を超えたため停止しました。";
    case C::invalidResponse:
        return "CLIから有効なOCR結果を取得できませんでした。";
    case C::clipboardFailed:
        return "クリップボードへのコピーに失敗しました。";
    case C::unavailableModel:
        return "選択したモデルは現在のアカウントで利用できないか、画像入力に対応していません。"
               "モデル一覧を更新して選び直してください。";
    case C::fastUnavailable:
        return "このCLIまたはモデルではFastモードを利用できません。設定でOFFにしてください。";
    case C::fastConsentRequired:
        return "Fastモードを一度OFFにしてからONにすると、Fast設定を適用できます。";
    }
    return {};
}

} // namespace

// Members are initialized in their declaration order, so message_ has to stay declared after case_
// and payload_. It is built from payload_ because the parameter has been moved from by then.
OCRError::OCRError(Case c, std::string payload)
    : case_(c), payload_(std::move(payload)), message_(buildMessage(case_, payload_)) {}
