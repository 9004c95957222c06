#pragma once

#include "platform/LoginItemService.h"

#include <QString>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The login item as an XDG autostart entry, $XDG_CONFIG_HOME/autostart/io.korvane.Tobbin.desktop,
// whose Exec line starts this executable with --login-item. An entry the desktop has switched off
// (Hidden=true, X-GNOME-Autostart-enabled=false) is waiting for approval; one that cannot be read
// or starts another program is not found.
class XdgAutostartService : public LoginItemService {
public:
    static constexpr const char* fileName = "io.korvane.Tobbin.desktop";

    // Defaults: $XDG_CONFIG_HOME/autostart and defaultExecutable().
    explicit XdgAutostartService(std::optional<std::filesystem::path> autostartDirectory = {},
                                 std::optional<std::string> executable = {});

    LoginItemState state() const override;
    // Writes the entry atomically; std::system_error or std::invalid_argument on failure.
    void registerItem() override;
    // Removes our entry; std::system_error on failure. Someone else's file is left alone.
    void unregisterItem() override;
    void openSettings() override;

    std::filesystem::path entryPath() const { return directory_ / fileName; }

    // $APPIMAGE when it names an absolute path (the mounted image's executable moves on every
    // start), else this process's executable.
    static std::string defaultExecutable();

    // The entry's text for `executable`; std::invalid_argument for a path that is not absolute,
    // holds control characters or is not UTF-8, none of which an Exec line can carry.
    static std::string entryText(const std::string& executable);
    // The arguments of an Exec value as written in the file (key-file escapes, then quoting);
    // nothing when the value is malformed.
    static std::optional<std::vector<std::string>> execArguments(const std::string& value);

    // The desktop's settings program for autostart entries, as program and arguments, when the
    // session's desktop has one on PATH.
    static std::optional<std::vector<QString>>
    startupSettingsCommand(const QString& currentDesktop,
                           const std::function<QString(const QString&)>& findExecutable);

private:
    std::filesystem::path directory_;
    std::string executable_;
};
