#pragma once

#include <filesystem>
#include <string>

// Where the user's files live. The home directory and login name come from the password
// database; the XDG variables are honoured only when they hold absolute paths.
namespace Environment {

std::filesystem::path homeDirectory();
std::string userName();
std::filesystem::path configHome(); // $XDG_CONFIG_HOME or ~/.config
std::filesystem::path dataHome();   // $XDG_DATA_HOME or ~/.local/share

} // namespace Environment
