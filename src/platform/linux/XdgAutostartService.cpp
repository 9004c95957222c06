/*
 * Keeps the login item as one desktop entry file in the autostart directory and reports what that
 * file currently means. The file is the only record: state() reads and parses it afresh on every
 * call, and unregisterItem() consults state() before it deletes. Writing goes through entryText()
 * and quotedArgument(), reading through readEntry(), desktopEntryGroup() and execArguments(). The
 * two directions must stay inverse, because state() recognises the entry by comparing the decoded
 * program with executable_.
 */
#include "platform/linux/XdgAutostartService.h"

#include "common/AtomicFile.h"
#include "common/Environment.h"
#include "common/Unicode.h"
#include "platform/linux/ExecutablePath.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr size_t maximumEntrySize = 64 * 1024;

[[noreturn]] void throwErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// The file's bytes; nothing when it is absent. Opened without blocking and read only when it is
// a regular file of sane size, so a FIFO or a huge file put there cannot stall us.
std::optional<std::string> readEntry(const fs::path& path, bool& unreadable) {
    unreadable = false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // Absence is the one failure that leaves unreadable false. A permission error also returns
        // nothing, so a caller must test the flag before it takes an empty result for a missing
        // file.
        if (errno != ENOENT)
            unreadable = true;
        return std::nullopt;
    }
    std::string text;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<size_t>(st.st_size) > maximumEntrySize) {
        unreadable = true;
    } else {
        char buffer[4096];
        ssize_t n;
        // The file can grow after fstat, so the limit is checked again. The check comes before
        // each append, so text can pass the limit by at most 4096 bytes, which is then reported as
        // unreadable.
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() <= maximumEntrySize)
            text.append(buffer, static_cast<size_t>(n));
        unreadable = n < 0 || text.size() > maximumEntrySize;
    }
    ::close(fd);
    return text;
}

// Strips a carriage return at the end only, so that lines of a CRLF file, split at the line feed,
// compare equal to their plain form. A string of blanks alone gives an empty one.
std::string trim(const std::string& s) {
    const auto begin = s.find_first_not_of(" \t");
    if (begin == std::string::npos)
        return {};
    return s.substr(begin, s.find_last_not_of(" \t\r") - begin + 1);
}

// The keys of the [Desktop Entry] group; nothing when the file has no such group.
std::optional<std::map<std::string, std::string>> desktopEntryGroup(const std::string& text) {
    std::map<std::string, std::string> keys;
    bool inGroup = false, sawGroup = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = trim(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            // Another group header switches collection off, so an Exec under a group such as
            // [Desktop Action New] is not taken for the entry's own.
            inGroup = line == "[Desktop Entry]";
            sawGroup = sawGroup || inGroup;
            continue;
        }
        const auto eq = line.find('=');
        if (!inGroup || eq == std::string::npos)
            continue;
        // try_emplace keeps the first of duplicate keys. Only the first '=' splits the line, so
        // Exec=env A=1 gives the key Exec and the value env A=1.
        keys.try_emplace(trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
    }
    if (!sawGroup)
        return std::nullopt;
    return keys;
}

// The loop variable must be unsigned: where char is signed, a UTF-8 byte such as 0xC3 would be
// negative and count as below 0x20.
bool hasControlCharacter(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f)
            return true;
    return false;
}

// One Exec argument, quoted so that no character of it can split it, expand it or name a field
// code; then the key file's own escape of the backslash.
std::string quotedArgument(const std::string& argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        // First layer, the Exec quoting: a$b becomes a\$b, and 50% becomes 50%%, since a single
        // percent sign starts a field code.
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    // Second layer, over the finished first one: each backslash doubles, so a$b, by now a\$b, ends
    // as a\\$b in the file, and one backslash in the path ends as four. execArguments() undoes the
    // layers in the opposite order.
    std::string escaped;
    for (char c : quoted) {
        if (c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

} // namespace

XdgAutostartService::XdgAutostartService(std::optional<fs::path> autostartDirectory,
                                         std::optional<std::string> executable)
    : directory_(autostartDirectory ? *autostartDirectory
                                    : Environment::configHome() / "autostart"),
      executable_(executable ? *executable : defaultExecutable()) {}

std::string XdgAutostartService::defaultExecutable() {
    const char* appImage = std::getenv("APPIMAGE");
    if (appImage && appImage[0] == '/')
        return appImage;
    return ownExecutable().string();
}

std::string XdgAutostartService::entryText(const std::string& executable) {
    // A line feed in the path would end the Exec line and start a new key. quotedArgument() does
    // not escape it, so such a path is refused before any text is built.
    if (executable.empty() || executable[0] != '/' || hasControlCharacter(executable) ||
        !Unicode::isValidUtf8(executable))
        throw std::invalid_argument("the executable path cannot be written to an autostart entry");
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Korvane Tobbin\n"
           "Exec=" +
           quotedArgument(executable) +
           " --login-item\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "X-GNOME-Autostart-enabled=true\n";
}

std::optional<std::vector<std::string>>
XdgAutostartService::execArguments(const std::string& value) {
    // The key file's escapes first.
    std::string unescaped;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            unescaped += value[i];
            continue;
        }
        if (++i == value.size())
            return std::nullopt;
        switch (value[i]) {
        case 's':
            unescaped += ' ';
            break;
        case 'n':
            unescaped += '\n';
            break;
        case 't':
            unescaped += '\t';
            break;
        case 'r':
            unescaped += '\r';
            break;
        case '\\':
            unescaped += '\\';
            break;
        default:
            // An unknown escape keeps its backslash for the quoting pass below, so inside quotes
            // \$ with a single backslash decodes to the same $ as \\$ does.
            unescaped += '\\';
            unescaped += value[i];
            break;
        }
    }
    // Then the Exec quoting and the %% of a literal percent sign.
    std::vector<std::string> arguments;
    std::string current;
    // inArgument is kept apart from current being non-empty so that "" counts as an empty
    // argument. Quotes may open in mid-word: a"b c"d is the single argument ab cd.
    bool inArgument = false, quoted = false;
    for (size_t i = 0; i < unescaped.size(); ++i) {
        const char c = unescaped[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\') {
                if (++i == unescaped.size())
                    return std::nullopt;
                current += unescaped[i];
            } else if (c == '%' && i + 1 < unescaped.size() && unescaped[i + 1] == '%') {
                current += '%';
                ++i;
            } else {
                current += c;
            }
        } else if (c == ' ' || c == '\t') {
            if (inArgument)
                arguments.push_back(std::move(current));
            current.clear();
            inArgument = false;
        } else if (c == '"') {
            quoted = inArgument = true;
        } else if (c == '%' && i + 1 < unescaped.size() && unescaped[i + 1] == '%') {
            current += '%';
            inArgument = true;
            ++i;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (quoted)
        return std::nullopt;
    if (inArgument)
        arguments.push_back(std::move(current));
    return arguments;
}

LoginItemState XdgAutostartService::state() const {
    bool unreadable = false;
    const auto text = readEntry(entryPath(), unreadable);
    if (unreadable)
        return LoginItemState::notFound;
    if (!text)
        return LoginItemState::notRegistered;
    const auto keys = desktopEntryGroup(*text);
    if (!keys || !keys->contains("Exec"))
        return LoginItemState::notFound;
    const auto arguments = execArguments(keys->at("Exec"));
    // Only the program is compared, as an exact string and without resolving links; the arguments
    // after it do not matter. After the executable has moved, the old entry reads as notFound
    // until registerItem() writes a new one.
    if (!arguments || arguments->empty() || arguments->front() != executable_)
        return LoginItemState::notFound;
    const auto value = [&](const char* key) {
        auto it = keys->find(key);
        return it == keys->end() ? std::string() : it->second;
    };
    if (value("Hidden") == "true" || value("X-GNOME-Autostart-enabled") == "false")
        return LoginItemState::requiresApproval;
    return LoginItemState::enabled;
}

void XdgAutostartService::registerItem() {
    // Built first, so that a path that cannot be written throws before the directory is created.
    const std::string text = entryText(executable_);
    fs::create_directories(directory_);
    try {
        AtomicFile::write(entryPath(), text, 0644);
    } catch (const AtomicFile::Failure& failure) {
        throw std::system_error(failure.error, std::generic_category(),
                                "cannot write " + failure.file.string());
    }
}

void XdgAutostartService::unregisterItem() {
    if (!isRegistered(state()))
        return; // not ours to delete
    // The file may vanish between state() and this call; ENOENT then means the goal is already
    // reached.
    if (::unlink(entryPath().c_str()) != 0 && errno != ENOENT)
        throwErrno("cannot remove " + entryPath().string());
}

std::optional<std::vector<QString>> XdgAutostartService::startupSettingsCommand(
    const QString& currentDesktop, const std::function<QString(const QString&)>& findExecutable) {
    struct Known {
        const char* desktop;
        std::vector<QString> command;
    };
    // Order is preference within a desktop: for KDE, systemsettings is tried first, then
    // systemsettings5.
    static const Known known[] = {
        {"KDE", {"systemsettings", "kcm_autostart"}},
        {"KDE", {"systemsettings5", "kcm_autostart"}},
        {"XFCE", {"xfce4-session-settings"}},
        {"MATE", {"mate-session-properties"}},
        {"X-Cinnamon", {"cinnamon-session-properties"}},
        {"LXQt", {"lxqt-config-session"}},
        {"GNOME", {"gnome-session-properties"}},
    };
    // The value can name several desktops, tried from left to right: for ubuntu:GNOME, ubuntu
    // matches no entry and GNOME then decides.
    const auto desktops = currentDesktop.split(':', Qt::SkipEmptyParts);
    for (const auto& desktop : desktops) {
        for (const auto& entry : known) {
            if (desktop.compare(QLatin1String(entry.desktop), Qt::CaseInsensitive) != 0)
                continue;
            const QString program = findExecutable(entry.command.front());
            if (program.isEmpty())
                continue;
            auto command = entry.command;
            command.front() = program;
            return command;
        }
    }
    return std::nullopt;
}

void XdgAutostartService::openSettings() {
    const auto command = startupSettingsCommand(
        qEnvironmentVariable("XDG_CURRENT_DESKTOP"),
        [](const QString& name) { return QStandardPaths::findExecutable(name); });
    // A program that is found but fails to start also falls through to opening the folder.
    if (command && QProcess::startDetached(command->front(),
                                           QStringList(command->begin() + 1, command->end())))
        return;
    std::error_code ec;
    fs::create_directories(directory_, ec); // an absent folder cannot be opened
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(directory_.string())));
}
