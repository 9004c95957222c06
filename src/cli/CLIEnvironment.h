#pragma once

#include <filesystem>
#include <map>
#include <string>

// The complete environment of every CLI child: seven fixed variables, nothing inherited.
namespace CLIEnvironment {

std::map<std::string, std::string> make(const std::filesystem::path& workspace);

} // namespace CLIEnvironment
