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
        } else if (a == "--languages" || a.starts_with("--languages=")) {
            std::string value;
            if (a == "--languages") {
                if (i + 1 >= args.size())
                    return UsageError{"--languages needs a list such as ja-JP,en-US"};
                value = args[++i];
            } else {
                value = a.substr(std::string("--languages=").size());
            }
            cl.languages = splitList(value);
        } else {
            return UsageError{"unknown option: " + a};
        }
    }
    if (cl.mode == Mode::recognize && cl.files.empty())
        return UsageError{"--recognize needs at least one image file"};
    if (cl.languages && cl.mode != Mode::recognize)
        return UsageError{"--languages only applies to --recognize"};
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
           "  --version                      print the version and exit\n"
           "  --help                         print this help and exit\n";
}
