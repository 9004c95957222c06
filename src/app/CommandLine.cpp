/*
 * Turns the program's arguments into one CommandLine value, or into a UsageError with the message
 * to show, and composes the help text. A single pass reads the arguments from left to right, with
 * small helpers for option values, comma lists and seconds. The mode found so far affects what
 * follows: plain words count as image files only once --recognize has been seen. Rules that tie an
 * option to a mode wait until the pass is over. Value options that were not given leave their
 * optional fields empty, so that a caller can tell them from given ones.
 */
#include "app/CommandLine.h"

#include "model/LanguageChoice.h"
#include "model/PlatformText.h"

namespace {

// Empty pieces are dropped and spaces are kept: "ja-JP,,en-US," gives ja-JP and en-US, and an
// empty text gives an empty list.
std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> items;
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos)
            comma = text.size();
        if (comma > start)
            items.push_back(text.substr(start, comma - start));
        // After the last piece comma equals text.size(), so this moves start one past the end,
        // which is what ends the loop.
        start = comma + 1;
    }
    return items;
}

// The value of `--name VALUE` or `--name=VALUE` at args[i] (advancing i past it): nothing when
// args[i] is another option, an empty optional inside when the value is missing.
std::optional<std::optional<std::string>> optionValue(const std::vector<std::string>& args,
                                                      size_t& i, const std::string& name) {
    const std::string& a = args[i];
    if (a == name) {
        // The next argument is taken whatever it looks like: "--backend --check" reads "--check"
        // as the value. Only the end of the arguments counts as a missing value.
        if (i + 1 >= args.size())
            return std::optional<std::string>();
        return std::optional<std::string>(args[++i]);
    }
    // "--name=" yields an empty string, not a missing value, so a caller that needs some text must
    // test for both.
    if (a.starts_with(name + "="))
        return std::optional<std::string>(a.substr(name.size() + 1));
    return std::nullopt;
}

// A whole number of seconds from 1 to a day; nothing for anything else.
std::optional<double> secondsIn(const std::string& text) {
    // At most five digits pass, so std::stoi below can neither throw nor overflow. Leading zeros
    // use up that length: "00060" is 60, while "000060" is refused.
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const int seconds = std::stoi(text);
    return seconds >= 1 && seconds <= 86400 ? std::optional<double>(seconds) : std::nullopt;
}

} // namespace

// The first error ends the parse. A repeated value option replaces the earlier value, whereas
// files add up in the order given.
std::variant<CommandLine, CommandLine::UsageError>
CommandLine::parse(const std::vector<std::string>& args) {
    CommandLine cl;
    bool modeSet = false;
    auto setMode = [&](Mode m, const std::string& flag) -> std::optional<UsageError> {
        // The same flag may be repeated. modeSet is needed because mode already starts as
        // resident, and without it the first mode flag would count as a conflict.
        if (modeSet && cl.mode != m)
            return UsageError{flag + " はほかの動作と同時に指定できません。"};
        cl.mode = m;
        modeSet = true;
        return std::nullopt;
    };
    bool filesOnly = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Only a leading "--" marks an option here, so after --recognize even "-h" is a file name.
        // Values such as the "ja" in "--languages ja" never get here, because optionValue has
        // already moved i past them.
        if (filesOnly || (cl.mode == Mode::recognize && !a.starts_with("--"))) {
            // Reached when "--" came before any --recognize; a --recognize placed after "--" is
            // refused here too.
            if (cl.mode != Mode::recognize)
                return UsageError{"余分な引数があります: " + a};
            cl.files.push_back(a);
        } else if (a == "--") {
            filesOnly = true;
        } else if (a == "--help" || a == "-h") {
            if (auto e = setMode(Mode::help, a))
                return *e;
        } else if (a == "--version") {
            if (auto e = setMode(Mode::version, a))
                return *e;
        } else if (a == "--capture") {
            if (auto e = setMode(Mode::capture, a))
                return *e;
        } else if (a == "--settings") {
            if (auto e = setMode(Mode::settings, a))
                return *e;
        } else if (a == "--quit") {
            if (auto e = setMode(Mode::quit, a))
                return *e;
        } else if (a == "--login-item") {
            // A flag rather than a mode, so a combination with a mode flag is caught by the last
            // check below, with its own message.
            cl.loginItem = true;
        } else if (a == "--recognize") {
            if (auto e = setMode(Mode::recognize, a))
                return *e;
        } else if (a == "--check") {
            if (auto e = setMode(Mode::check, a))
                return *e;
        } else if (auto value = optionValue(args, i, "--languages")) {
            if (!*value)
                return UsageError{
                    "--languages には ja や ja-JP,en-US のような言語を指定してください。"};
            cl.languages = LanguageChoice::fromCommandLine(splitList(**value));
        } else if (auto value = optionValue(args, i, "--time-limit")) {
            cl.timeLimit = *value ? secondsIn(**value) : std::nullopt;
            // A missing value and an unusable one, such as "0" or "86401", both arrive here as an
            // empty optional.
            if (!cl.timeLimit)
                return UsageError{"--time-limit には1〜86400の秒数を指定してください。"};
        } else if (auto value = optionValue(args, i, "--backend")) {
            // The local recogniser is Tesseract here: its own name is accepted too.
            const auto backend = !*value                  ? std::nullopt
                                 : **value == "tesseract" ? std::optional(OCRBackend::vision)
                                                          : fromRawValue<OCRBackend>(**value);
            if (!backend)
                return UsageError{"--backend には tesseract（vision）、codex、claude "
                                  "のいずれかを指定してください。"};
            cl.backend = backend;
        } else if (auto value = optionValue(args, i, "--cli-path")) {
            if (!*value || (*value)->empty())
                return UsageError{"--cli-path にはCLIの実行ファイルのパスを指定してください。"};
            cl.cliPath = **value;
        } else {
            return UsageError{"不明なオプションです: " + a};
        }
    }
    // These checks follow the loop because options may come in any order: in "--languages ja
    // --recognize a.png" the mode is still resident when the languages are read.
    if (cl.mode == Mode::recognize && cl.files.empty())
        return UsageError{"--recognize には画像ファイルを1つ以上指定してください。"};
    if (cl.languages && cl.mode != Mode::recognize)
        return UsageError{"--languages は --recognize と一緒にだけ指定できます。"};
    if (cl.timeLimit && cl.mode != Mode::recognize)
        return UsageError{"--time-limit は --recognize と一緒にだけ指定できます。"};
    if ((cl.backend || cl.cliPath) && cl.mode != Mode::check)
        return UsageError{"--backend と --cli-path は --check と一緒にだけ指定できます。"};
    // Catches only a vision backend named on the command line. When it comes from the stored
    // settings, runCheckCommand refuses the path with the same text.
    if (cl.cliPath && cl.backend == OCRBackend::vision)
        return UsageError{kCLIPathWithVision};
    if (cl.loginItem && cl.mode != Mode::resident)
        return UsageError{"--login-item は常駐の起動にだけ指定できます。"};
    return cl;
}

// The defaults quoted in this text are not set by parse, so a changed default has to be changed
// here as well.
std::string CommandLine::usage(const std::string& program) {
    return "使い方: " + program +
           " [オプション]\n"
           "画面の範囲の文字を認識してクリップボードにコピーします。\n"
           "\n"
           "オプションなしで起動すると" +
           std::string(platformText(PlatformTextId::statusItemName)) +
           "に常駐し、範囲選択を始めます。すでに\n"
           "実行中なら、実行中のアプリに範囲選択を始めさせます。\n"
           "\n"
           "  --capture                      実行中のアプリに範囲選択を始めさせる\n"
           "  --settings                     実行中のアプリの設定画面を開く（実行中でなければ\n"
           "                                 常駐して開く）\n"
           "  --quit                         "
           "実行中のアプリを終了する（実行中でなければ何もしない）\n"
           "  --login-item                   範囲選択を始めずに常駐する（自動起動用）\n"
           "  --recognize ファイル...        画像ファイルの文字を表示して終了する\n"
           "                                 （PNG、JPEG、TIFF、WebP、BMP、PNM）\n"
           "  --languages 言語               --recognize の認識言語（既定: 設定の言語）\n"
           "                                 ja、en、zh-Hans、zh-Hant、ko は設定画面と同じ\n"
           "                                 組み合わせ（ja は日本語と英語）、または\n"
           "                                 ja-JP,en-US のような言語コードの一覧\n"
           "  --time-limit 秒                --recognize の1ファイルあたりの制限時間\n"
           "                                 （既定: 60）\n"
           "  --check                        認識方法が使えるかを確認し、経過と結果を表示して\n"
           "                                 終了する（使えるとき終了ステータス 0、使えない\n"
           "                                 とき 1）\n"
           "  --backend tesseract|codex|claude\n"
           "                                 --check で確認する認識方法（既定: 設定。vision は\n"
           "                                 tesseract と同じ）\n"
           "  --cli-path パス                --check で使うCLIの実行ファイル（既定: 設定）\n"
           "  --version                      バージョンを表示して終了する\n"
           "  --help                         この説明を表示して終了する\n";
}
