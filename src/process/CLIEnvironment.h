#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

// The complete environment of every CLI child: seven fixed variables, nothing inherited.
namespace CLIEnvironment {

// `executable` is the program about to run. On Linux the folders of that path and of the file it
// resolves to lead PATH: a CLI installed by npm under a version manager starts with
// "#!/usr/bin/env node", and npm puts that node beside the CLI's link.
std::map<std::string, std::string> make(const std::filesystem::path& workspace,
                                        const std::filesystem::path& executable = {});

// For tests only: HOME of every environment made afterwards, so that a test can run a real CLI
// against a throwaway home without touching the user's. Process-wide; std::nullopt
// restores the password database's home directory.
void setHomeOverride(std::optional<std::filesystem::path> home);

} // namespace CLIEnvironment
