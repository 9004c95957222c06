#include "app/CommandLine.h"

namespace {

std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> items;
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos)
            comma = text.size();
        if (comma > start)
            items.push_back(text.substr(start, comma - start));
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
        if (i + 1 >= args.size())
            return std::optional<std::string>();
        return std::optional<std::string>(args[++i]);
    }
    if (a.starts_with(name + "="))
        return std::optional<std::string>(a.substr(name.size() + 1));
    return std::nullopt;
}

} // namespace

std::variant<CommandLine, CommandLine::UsageError>
CommandLine::parse(const std::vector<std::string>& args) {
    CommandLine cl;
    bool modeSet = false;
    auto setMode = [&](Mode m, const std::string& flag) -> std::optional<UsageError> {
        if (modeSet && cl.mode != m)
            return UsageError{flag + " cannot be combined with another mode"};
        cl.mode = m;
        modeSet = true;
        return std::nullopt;
    };
    bool filesOnly = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (filesOnly || (cl.mode == Mode::recognize && !a.starts_with("--"))) {
            if (cl.mode != Mode::recognize)
                return UsageError{"unexpected argument: " + a};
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
        } else if (a == "--login-item") {
            cl.loginItem = true;
        } else if (a == "--recognize") {
            if (auto e = setMode(Mode::recognize, a))
                return *e;
        } else if (a == "--check") {
            if (auto e = setMode(Mode::check, a))
                return *e;
        } else if (auto value = optionValue(args, i, "--languages")) {
            if (!*value)
                return UsageError{"--languages needs a list such as ja-JP,en-US"};
            cl.languages = splitList(**value);
        } else if (auto value = optionValue(args, i, "--backend")) {
            const auto backend = *value ? fromRawValue<OCRBackend>(**value) : std::nullopt;
            if (!backend)
                return UsageError{"--backend needs one of vision, codex, claude"};
            cl.backend = backend;
        } else if (auto value = optionValue(args, i, "--cli-path")) {
            if (!*value || (*value)->empty())
                return UsageError{"--cli-path needs the path of the CLI's executable"};
            cl.cliPath = **value;
        } else {
            return UsageError{"unknown option: " + a};
        }
    }
    if (cl.mode == Mode::recognize && cl.files.empty())
        return UsageError{"--recognize needs at least one image file"};
    if (cl.languages && cl.mode != Mode::recognize)
        return UsageError{"--languages only applies to --recognize"};
    if ((cl.backend || cl.cliPath) && cl.mode != Mode::check)
        return UsageError{"--backend and --cli-path only apply to --check"};
    if (cl.cliPath && cl.backend == OCRBackend::vision)
        return UsageError{"--cli-path does not apply to the vision backend"};
    if (cl.loginItem && cl.mode != Mode::resident)
        return UsageError{"--login-item only applies to the resident start"};
    return cl;
}

std::string CommandLine::usage(const std::string& program) {
    return "Usage: " + program +
           " [OPTION]\n"
           "Turns a region of the screen into text on the clipboard.\n"
           "\n"
           "Without an option the program starts in the tray, or asks the running instance\n"
           "to start a capture.\n"
           "\n"
           "  --capture                      ask the running instance to start a capture\n"
           "  --login-item                   start in the tray without capturing (autostart)\n"
           "  --recognize FILE...            print the text of PNG files and exit\n"
           "  --languages ja-JP,en-US        recognition languages for --recognize\n"
           "                                 (default: the languages in the settings)\n"
           "  --check                        check whether the recognition backend can be used,\n"
           "                                 print its progress and result, and exit\n"
           "                                 (status 0 when it can, 1 when it cannot)\n"
           "  --backend vision|codex|claude  the backend for --check (default: the settings)\n"
           "  --cli-path PATH                the CLI's executable for --check\n"
           "                                 (default: the path in the settings)\n"
           "  --version                      print the version and exit\n"
           "  --help                         print this help and exit\n";
}
