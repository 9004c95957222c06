/*
 * Pins the exact wording users see for the listed errors, and how errors compare and are caught.
 * The wording is built from the kind of error and its payload, such as a tool's name or a language
 * code, so a changed name can also change the advice in the message.
 */
#include "model/OCRError.h"

#include <gtest/gtest.h>

TEST(OCRError, EveryCaseHasItsMessage) {
    // Several kinds appear twice because the payload picks the hint. The missing tool codex gets
    // an install command, while the unknown my-codex only gets the advice to set a path; a
    // language gets its apt command only when a package name is passed along.
    const std::pair<OCRError, std::string> cases[] = {
        {OCRError::missingCLI("codex"),
         "codexが見つかりません。「npm install -g "
         "@openai/codex」でインストールするか、設定で実行ファイルの絶対パスを指定してください。"},
        {OCRError::missingCLI("my-codex"),
         "my-codexが見つかりません。設定で実行ファイルの絶対パスを指定してください。"},
        {OCRError::unsupportedCLI("Codex CLI"),
         "Codex CLIのバージョンが対応していません。0.142.5以降に更新してください（「npm install "
         "-g @openai/codex」）。"},
        {OCRError::unsupportedCLI("Claude Code"),
         "Claude Codeのバージョンが対応していません。2.1.112以降に更新してください（「npm "
         "install -g @anthropic-ai/claude-code」）。"},
        {OCRError::loginRequired("Claude Code"),
         "Claude Codeの契約アカウントでログインしてください（端末で「claude auth "
         "login」）。アプリは認証情報を取得しません。"},
        {OCRError::loginRequired("Codex CLI"),
         "Codex CLIの契約アカウントでログインしてください（端末で「codex "
         "login」）。アプリは認証情報を取得しません。"},
        {OCRError::usageLimit("Codex CLI"),
         "Codex "
         "CLIの利用制限に達しました。時間をおいて再試行するかTesseractへ切り替えてください。"},
        {OCRError::cliFailed("Claude Code"),
         "Claude Codeが失敗しました。端末でログイン・接続・契約の利用可否を確認してください。"},
        {OCRError::invalidLanguage("xx-YY"), "Tesseractでは言語 xx-YY を利用できません。"},
        {OCRError::cancelled(), "範囲選択をキャンセルしました。"},
        {OCRError::permissionDenied(),
         "画面収録の許可が必要です。設定からデスクトップの権限画面を開いてください。"},
        {OCRError::emptyResult(), "文字が見つかりませんでした。クリップボードは変更していません。"},
        {OCRError::timeout(),
         "処理がタイムアウトしました。接続・CLIのログイン・利用制限を確認してください。"},
        {OCRError::busy(), "処理中です。完了またはキャンセル後に再試行してください。"},
        {OCRError::invalidImage(),
         "画像を読み取れませんでした。PNG、JPEG、TIFF、WebP、BMP、PNMの画像を使用してください。"},
        {OCRError::invalidLanguage("ko-KR", "tesseract-ocr-kor"),
         "Tesseractでは言語 ko-KR を利用できません。「sudo apt install "
         "tesseract-ocr-kor」で追加できます。"},
        {OCRError::outputTooLarge(), "CLIの出力が上限を超えたため停止しました。"},
        {OCRError::invalidResponse(), "CLIから有効なOCR結果を取得できませんでした。"},
        {OCRError::clipboardFailed(), "クリップボードへのコピーに失敗しました。"},
        {OCRError::unavailableModel(),
         "選択したモデルは現在のアカウントで利用できないか、画像入力に対応していません。モデル一覧"
         "を更新して選び直してください。"},
        {OCRError::fastUnavailable(),
         "このCLIまたはモデルではFastモードを利用できません。設定でOFFにしてください。"},
        {OCRError::fastConsentRequired(),
         "Fastモードを一度OFFにしてからONにすると、Fast設定を適用できます。"},
    };
    for (const auto& [error, message] : cases) {
        EXPECT_EQ(error.errorDescription(), message);
        // what() carries the same text, so code that knows only std::exception shows the same
        // message.
        EXPECT_STREQ(error.what(), message.c_str());
    }
}

TEST(OCRError, EmptyPayloadGivesTheTailAlone) {
    // An empty name matches no known tool, so the login command in brackets is left out. In the
    // language message the two spaces around the empty code remain.
    EXPECT_EQ(OCRError::loginRequired("").errorDescription(),
              "の契約アカウントでログインしてください。アプリは認証情報を取得しません。");
    EXPECT_EQ(OCRError::invalidLanguage("").errorDescription(),
              "Tesseractでは言語  を利用できません。");
}

// A code from a settings file or a command line is shown without its control characters and
// cut to a code's length; the payload keeps it whole.
TEST(OCRError, ALanguageCodeIsShownTamed) {
    // The escape, the line break and U+0085, which takes two bytes, each become one question mark.
    // That makes 8 characters up to the first x, so 24 of them fill the limit of 32 before the
    // ellipsis.
    const auto error = OCRError::invalidLanguage("ja\x1b[2J\n\xC2\x85" + std::string(10000, 'x'));
    EXPECT_EQ(error.errorDescription(),
              "Tesseractでは言語 ja?[2J??" + std::string(24, 'x') + "… を利用できません。");
    // The payload keeps all bytes: 9 before the x's and 10000 of them.
    EXPECT_EQ(error.payload().size(), 10009u);
    // Letters outside ASCII are not control characters and stay as they are.
    EXPECT_EQ(OCRError::invalidLanguage("日本語").errorDescription(),
              "Tesseractでは言語 日本語 を利用できません。");
}

TEST(OCRError, ComparesByCaseAndPayload) {
    EXPECT_EQ(OCRError::cancelled(), OCRError::cancelled());
    EXPECT_NE(OCRError::cancelled(), OCRError::timeout());
    EXPECT_EQ(OCRError::cliFailed("Codex CLI"), OCRError::cliFailed("Codex CLI"));
    EXPECT_NE(OCRError::cliFailed("Codex CLI"), OCRError::cliFailed("Claude Code"));
    // An equal payload is not enough when the kind differs.
    EXPECT_NE(OCRError::cliFailed("Codex CLI"), OCRError::unsupportedCLI("Codex CLI"));
    EXPECT_NE(OCRError::missingCLI("codex"), OCRError::missingCLI("claude"));
}

TEST(OCRError, IsCaughtAsAnyStandardException) {
    try {
        // Caught by reference to the base class, so the message is still the one of the derived
        // error.
        throw OCRError::timeout();
    } catch (const std::exception& e) {
        EXPECT_STREQ(
            e.what(),
            "処理がタイムアウトしました。接続・CLIのログイン・利用制限を確認してください。");
    }
}
