// fake-cli: a stand-in for every command-line program the runner drives, scripted by a scenario
// file so that one binary serves every test.
//
//   fake-cli --scenario FILE [ARGS...]
//   fake-cli FILE [ARGS...]
//
// The second form is what the kernel runs for an executable scenario whose first line is
// "#!<path of fake-cli>", so such a file is a fake CLI at a path of its own, to be passed where a
// program expects the path of a real CLI (see FakeScenario.h).
//
// One step per line, run in order; blank lines and lines starting with '#' are skipped. TEXT is
// the rest of the line after one space, with the escapes \n \r \t \\ and \xHH.
//
//   out TEXT           TEXT and a line feed on standard output
//   err TEXT           TEXT and a line feed on standard error
//   raw TEXT           TEXT alone on standard output (no line feed)
//   raw-err TEXT       TEXT alone on standard error
//   flood N [LEN]      N bytes on standard output, as lines of LEN bytes including the line feed
//                      (without LEN, or LEN 0: no line feeds at all)
//   flood-err N [LEN]  the same on standard error
//   sleep MS           waits MS milliseconds
//   hang               waits forever
//   ignore-term        ignores SIGTERM from now on
//   heed-term          ends on SIGTERM again (a grandchild forked before keeps ignoring it)
//   close-stdout       closes standard output and carries on
//   echo               copies standard-input lines to standard output until end of input
//   drain              reads standard input to its end
//   drain-if TEXT      the same, only when the last standard-input line read contains TEXT
//   close-stdin        closes standard input and carries on (the writer then gets EPIPE)
//   expect TEXT        reads standard-input lines until one contains TEXT (exit 3 at end of input);
//                      when that line is a JSON object with an "id", the id is remembered
//   reply TEXT         like out, with each {{id}} replaced by the remembered id as JSON (null when
//                      none), e.g.  reply {"id":{{id}},"result":{}}
//   save FILE          appends the last standard-input line read, and a line feed, to FILE
//   save-args FILE     appends its arguments after the scenario to FILE as one JSON array line
//   exit N             exits with status N; the end of the scenario exits with 0
//   signal N           ends itself with signal N
//   env                NAME=VALUE of every environment variable, sorted, one per line
//   fds                the numbers of its open file descriptors, ascending, one per line
//   args               its arguments after the scenario, one per line
//   cwd                its working directory
//   signals            the SigBlk and SigIgn lines of /proc/self/status
//   grandchild MS      forks a process that holds the standard streams for MS ms; prints its pid
//   write PATH TEXT    creates PATH (and its missing parent directories) holding exactly TEXT
//   sparse PATH N      creates PATH (and its parents) as a file of N bytes, none of them written
//   symlink PATH DEST  creates PATH (and its parents) as a symbolic link to DEST
//   fifo PATH          creates PATH (and its parents) as a FIFO
//   exec PATH          replaces itself with PATH, passing on its arguments after the scenario
//
// In PATH, {{arg:N}} stands for the Nth argument (from 1) and {{after:FLAG}} for the argument
// that follows FLAG, e.g.  write {{after:--out}}/v2/ThreadStartParams.json {"type":"object"}
//
// Sections let one fake path answer several invocations, as a real CLI does: a line "[A B ...]"
// starts a section for arguments that begin with A B ...; "[*]" matches any arguments. Steps
// before the first section run every time; then only the first matching section runs. With
// sections but none matching, the fake exits with status 2.
//
//   out shared preamble
//   [--version]
//   out codex-cli 0.50.0
//   [app-server generate-json-schema]
//   write {{after:--out}}/v2/TurnStartParams.json {}
//   [*]
//   expect initialize
//   reply {"id":{{id}},"result":{}}
//
// A malformed scenario exits with status 2 and a message on standard error.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

[[noreturn]] void fail(int status, const std::string& message) {
    std::string text = "fake-cli: " + message + "\n";
    [[maybe_unused]] auto n = ::write(STDERR_FILENO, text.data(), text.size());
    ::_exit(status);
}

void writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ::_exit(4); // the reader is gone
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void writeAll(int fd, const std::string& text) {
    writeAll(fd, text.data(), text.size());
}

std::string unescaped(const std::string& text) {
    std::string result;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            result += text[i];
            continue;
        }
        char c = text[++i];
        if (c == 'n')
            result += '\n';
        else if (c == 'r')
            result += '\r';
        else if (c == 't')
            result += '\t';
        else if (c == 'x' && i + 2 < text.size() &&
                 std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                 std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            result += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else
            result += c;
    }
    return result;
}

// Line reader on the raw descriptor, so nothing is buffered past what a step consumed.
class Input {
public:
    std::optional<std::string> line() {
        for (;;) {
            auto newline = buffer_.find('\n');
            if (newline != std::string::npos) {
                std::string result = buffer_.substr(0, newline);
                buffer_.erase(0, newline + 1);
                return result;
            }
            char chunk[65536];
            ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                if (buffer_.empty())
                    return std::nullopt;
                return std::exchange(buffer_, {});
            }
            buffer_.append(chunk, static_cast<size_t>(n));
        }
    }

private:
    std::string buffer_;
};

void flood(int fd, long long total, long long lineLength) {
    std::string block(64 * 1024, 'x');
    long long position = 0;
    while (position < total) {
        size_t size = static_cast<size_t>(std::min<long long>(block.size(), total - position));
        for (size_t i = 0; i < size; ++i)
            block[i] = lineLength > 0 &&
                               (position + static_cast<long long>(i)) % lineLength == lineLength - 1
                           ? '\n'
                           : 'x';
        writeAll(fd, block.data(), size);
        position += static_cast<long long>(size);
    }
}

void listDescriptors() {
    DIR* directory = ::opendir("/proc/self/fd");
    if (!directory)
        fail(2, "cannot list /proc/self/fd");
    std::vector<int> fds;
    while (auto* entry = ::readdir(directory)) {
        if (entry->d_name[0] == '.')
            continue;
        int fd = std::atoi(entry->d_name);
        if (fd != ::dirfd(directory))
            fds.push_back(fd);
    }
    ::closedir(directory);
    std::sort(fds.begin(), fds.end());
    std::string text;
    for (int fd : fds)
        text += std::to_string(fd) + "\n";
    writeAll(STDOUT_FILENO, text);
}

long long number(const std::string& text, const std::string& step) {
    try {
        size_t used = 0;
        long long value = std::stoll(text, &used);
        if (used == text.size())
            return value;
    } catch (const std::exception&) {
    }
    fail(2, "not a number in step: " + step);
}

std::string substituted(std::string text, const std::vector<std::string>& arguments) {
    for (size_t open; (open = text.find("{{")) != std::string::npos;) {
        auto close = text.find("}}", open);
        if (close == std::string::npos)
            fail(2, "unclosed placeholder in " + text);
        std::string name = text.substr(open + 2, close - open - 2);
        std::string value;
        if (name.rfind("arg:", 0) == 0) {
            auto index = number(name.substr(4), text);
            if (index < 1 || index > static_cast<long long>(arguments.size()))
                fail(2, "no argument " + name.substr(4));
            value = arguments[static_cast<size_t>(index - 1)];
        } else if (name.rfind("after:", 0) == 0) {
            auto flag = std::find(arguments.begin(), arguments.end(), name.substr(6));
            if (flag == arguments.end() || flag + 1 == arguments.end())
                fail(2, "no argument after " + name.substr(6));
            value = *(flag + 1);
        } else
            fail(2, "unknown placeholder {{" + name + "}}");
        text.replace(open, close + 2 - open, value);
    }
    return text;
}

// The preamble and the first section whose words begin the arguments.
std::vector<std::string> selectSteps(std::istream& file,
                                     const std::vector<std::string>& arguments) {
    std::vector<std::string> steps;
    bool sawSection = false;
    bool chosen = false; // a section has matched
    bool inside = true;  // the lines read now run
    for (std::string line; std::getline(file, line);) {
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            std::istringstream header(line.substr(1, line.size() - 2));
            std::vector<std::string> words{std::istream_iterator<std::string>(header), {}};
            bool matches = words == std::vector<std::string>{"*"} ||
                           (words.size() <= arguments.size() &&
                            std::equal(words.begin(), words.end(), arguments.begin()));
            inside = !chosen && matches;
            chosen = chosen || matches;
            sawSection = true;
            continue;
        }
        if (inside)
            steps.push_back(line);
    }
    if (sawSection && !chosen)
        fail(2, "no section for these arguments");
    return steps;
}

} // namespace

int main(int argc, char** argv) {
    int first = 1;
    if (argc > 1 && std::string(argv[1]) == "--scenario")
        first = 2;
    if (argc <= first)
        fail(2, "usage: fake-cli [--scenario] FILE [ARGS...]");
    // Read at once and closed, so that the scenario's descriptor does not show up in "fds".
    std::stringstream file;
    {
        std::ifstream in(argv[first]);
        if (!(in >> file.rdbuf()))
            fail(2, std::string("cannot read scenario ") + argv[first]);
    }
    std::vector<std::string> arguments(argv + first + 1, argv + argc);

    Input input;
    std::string lastLine;
    std::string lastId = "null";
    for (const std::string& step : selectSteps(file, arguments)) {
        if (step.empty() || step[0] == '#')
            continue;
        auto space = step.find(' ');
        std::string verb = step.substr(0, space);
        std::string argument = space == std::string::npos ? "" : step.substr(space + 1);
        std::string text = unescaped(argument);

        if (verb == "out")
            writeAll(STDOUT_FILENO, text + "\n");
        else if (verb == "err")
            writeAll(STDERR_FILENO, text + "\n");
        else if (verb == "raw")
            writeAll(STDOUT_FILENO, text);
        else if (verb == "raw-err")
            writeAll(STDERR_FILENO, text);
        else if (verb == "flood" || verb == "flood-err") {
            std::istringstream words(argument);
            std::string total;
            std::string length = "0";
            words >> total >> length;
            flood(verb == "flood" ? STDOUT_FILENO : STDERR_FILENO, number(total, step),
                  number(length, step));
        } else if (verb == "sleep")
            std::this_thread::sleep_for(std::chrono::milliseconds(number(argument, step)));
        else if (verb == "hang")
            for (;;)
                ::pause();
        else if (verb == "ignore-term")
            std::signal(SIGTERM, SIG_IGN);
        else if (verb == "heed-term")
            std::signal(SIGTERM, SIG_DFL);
        else if (verb == "close-stdout")
            ::close(STDOUT_FILENO);
        else if (verb == "echo") {
            while (auto line = input.line())
                writeAll(STDOUT_FILENO, *line + "\n");
        } else if (verb == "drain") {
            while (input.line()) {
            }
        } else if (verb == "drain-if") {
            if (lastLine.find(text) != std::string::npos)
                while (input.line()) {
                }
        } else if (verb == "close-stdin") {
            ::close(STDIN_FILENO);
        } else if (verb == "expect") {
            for (;;) {
                auto line = input.line();
                if (!line)
                    fail(3, "end of input while expecting " + text);
                lastLine = *line;
                if (line->find(text) == std::string::npos)
                    continue;
                auto message = nlohmann::json::parse(*line, nullptr, false);
                if (message.is_object() && message.contains("id"))
                    lastId = message["id"].dump();
                break;
            }
        } else if (verb == "reply") {
            for (size_t at; (at = text.find("{{id}}")) != std::string::npos;)
                text.replace(at, 6, lastId);
            writeAll(STDOUT_FILENO, text + "\n");
        } else if (verb == "save") {
            std::ofstream(argument, std::ios::app) << lastLine << '\n';
        } else if (verb == "save-args") {
            std::ofstream(argument, std::ios::app) << nlohmann::json(arguments).dump() << '\n';
        } else if (verb == "exit")
            ::_exit(static_cast<int>(number(argument, step)));
        else if (verb == "signal") {
            int signal = static_cast<int>(number(argument, step));
            std::signal(signal, SIG_DFL);
            ::raise(signal);
            fail(2, "survived signal " + argument);
        } else if (verb == "env") {
            std::vector<std::string> variables;
            for (char** e = environ; *e; ++e)
                variables.emplace_back(*e);
            std::sort(variables.begin(), variables.end());
            for (const auto& variable : variables)
                writeAll(STDOUT_FILENO, variable + "\n");
        } else if (verb == "fds")
            listDescriptors();
        else if (verb == "args") {
            for (const auto& a : arguments)
                writeAll(STDOUT_FILENO, a + "\n");
        } else if (verb == "cwd") {
            char buffer[4096];
            if (!::getcwd(buffer, sizeof buffer))
                fail(2, "getcwd failed");
            writeAll(STDOUT_FILENO, std::string(buffer) + "\n");
        } else if (verb == "signals") {
            std::ifstream status("/proc/self/status");
            for (std::string line; std::getline(status, line);)
                if (line.rfind("SigBlk:", 0) == 0 || line.rfind("SigIgn:", 0) == 0)
                    writeAll(STDOUT_FILENO, line + "\n");
        } else if (verb == "write") {
            auto space = argument.find(' ');
            std::filesystem::path path = substituted(argument.substr(0, space), arguments);
            std::error_code ignored;
            std::filesystem::create_directories(path.parent_path(), ignored);
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << (space == std::string::npos ? "" : unescaped(argument.substr(space + 1)));
            if (!out.flush())
                fail(2, "cannot write " + path.string());
        } else if (verb == "sparse" || verb == "symlink" || verb == "fifo") {
            std::istringstream words(argument);
            std::string pathText, operand;
            words >> pathText >> operand;
            const std::filesystem::path path = substituted(pathText, arguments);
            std::error_code ignored;
            std::filesystem::create_directories(path.parent_path(), ignored);
            std::filesystem::remove(path, ignored);
            bool made = false;
            if (verb == "sparse") {
                std::ofstream(path, std::ios::binary).close();
                made = ::truncate(path.c_str(), static_cast<off_t>(number(operand, step))) == 0;
            } else if (verb == "symlink") {
                made = ::symlink(operand.c_str(), path.c_str()) == 0;
            } else {
                made = ::mkfifo(path.c_str(), 0600) == 0;
            }
            if (!made)
                fail(2, "cannot make " + path.string() + ": " + std::strerror(errno));
        } else if (verb == "exec") {
            std::vector<char*> argv{const_cast<char*>(argument.c_str())};
            for (auto& a : arguments)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argument.c_str(), argv.data());
            fail(2, "cannot run " + argument + ": " + std::strerror(errno));
        } else if (verb == "grandchild") {
            auto milliseconds = number(argument, step);
            pid_t pid = ::fork();
            if (pid < 0)
                fail(2, "fork failed");
            if (pid == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
                ::_exit(0);
            }
            writeAll(STDOUT_FILENO, std::to_string(pid) + "\n");
        } else
            fail(2, "unknown step: " + step);
    }
    return 0;
}
